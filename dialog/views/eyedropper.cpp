#include "eyedropper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "dialog/dialog_bridge.h"

Eyedropper::Eyedropper(std::unique_ptr<OpenGLScreenReaderQm3> reader, QVector<QPointer<QWidget>> noPickWidgets,
                       Ink ink, QCursor cursor, QWidget* window)
    : QObject(window),
      reader_(std::move(reader)),
      noPick_(std::move(noPickWidgets)),
      ink_(std::move(ink)),
      cursor_(std::move(cursor)),
      window_(window) {}

Eyedropper::~Eyedropper() {
    // Torn down mid-run (the window goes first, so Hide has already ended a normal run): give
    // back what is process-wide, touching nothing that may be gone.
    if (!running_) return;
    qApp->removeEventFilter(this);
    if (cursorSet_) QGuiApplication::restoreOverrideCursor();
}

void Eyedropper::start() {
    if (running_) return;
    before_ = ink_.colour();
    sampled_ = before_;
    running_ = true;
    qApp->installEventFilter(this);
    QGuiApplication::setOverrideCursor(cursor_);
    cursorSet_ = true;
    // The pointer is followed outside the window too; without a real display there is nothing
    // to grab.
    grabbed_ = window_ && HasInteractiveDisplay();
    if (grabbed_) {
        window_->grabMouse();
        window_->grabKeyboard();
    }
}

void Eyedropper::abandon() {
    if (running_) finish(false);
}

bool Eyedropper::overNoPickArea(QPoint global) const {
    for (const QPointer<QWidget>& w : noPick_) {
        if (!w || !w->isVisible()) continue;
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global)) return true;
    }
    return false;
}

void Eyedropper::moved(QPoint global) {
    if (overNoPickArea(global)) {
        QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
        return;
    }
    QGuiApplication::changeOverrideCursor(cursor_);
    uint8_t r, g, b;
    if (reader_ && reader_->colorAt(global, r, g, b)) sampled_ = TPalItem{r, g, b, 0};
    ink_.show(sampled_);
}

void Eyedropper::released(QPoint global) {
    if (overNoPickArea(global)) {
        finish(false);
        return;
    }
    // The colour shown since the last movement is the one picked.
    ink_.store(ink_.colour());
    finish(true);
}

void Eyedropper::finish(bool stored) {
    running_ = false;
    qApp->removeEventFilter(this);
    if (cursorSet_) {
        QGuiApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    if (grabbed_ && window_) {
        grabbed_ = false;
        window_->releaseKeyboard();
        window_->releaseMouse();
    }
    if (!stored) ink_.show(before_);
    emit finished(stored);
}

bool Eyedropper::eventFilter(QObject* watched, QEvent* event) {
    if (!running_) return false;
    if (watched == window_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        finish(false);
        return false;
    }
    // Events reach a window first and then its widget; taking them at whichever comes first
    // handles each one once.
    if (!watched->isWidgetType() && !qobject_cast<QWindow*>(watched)) return false;
    switch (event->type()) {
        case QEvent::MouseMove: moved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()); return true;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) released(mouse->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) finish(false);
            return true;
        default: return false;
    }
}
