#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>

#include "dialog_help.h"
#include "dialog_main.h"

MyMainWindowQm3::MyMainWindowQm3(dialogmainQm3* owner) : owner_(owner) {
    setWindowTitle(QStringLiteral("QuillmarkIII"));
    setSizeGripEnabled(false);
    setMinimumSize(dialogmainQm3::windowWillResize(QSize(0, 0)));
    // The shortcuts act whatever widget of the window has the focus, before that widget sees
    // the key: the application's filter sees every key event first.
    qApp->installEventFilter(this);
}

MyMainWindowQm3::~MyMainWindowQm3() { qApp->removeEventFilter(this); }

int MyMainWindowQm3::helpTopicForPage(int page) {
    if (page < 0) return 777;
    return page <= 2 ? 777 + page : 0;
}

void MyMainWindowQm3::done(int code) {
    if (owner_) owner_->finishRun(code);
    QDialog::done(code);
}

void MyMainWindowQm3::reject() {
    if (owner_) owner_->cancelPressed(owner_->iCancelBtn);
}

void MyMainWindowQm3::closeEvent(QCloseEvent* event) {
    // Closing ends the run as a Cancel; there is no third outcome.
    if (isVisible() && owner_) owner_->windowWillClose();
    event->accept();
}

void MyMainWindowQm3::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!owner_) return;
    owner_->windowWillStartLiveResize();
    owner_->windowDidResize();
}

bool MyMainWindowQm3::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !isVisible()) return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool MyMainWindowQm3::handleKey(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    const bool f1 = key == Qt::Key_F1;
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claim the window's keys, so that no shortcut of a child takes them first.
            if (!command && !f1) return false;
            event->accept();
            return true;
        case QEvent::KeyPress:
            // A key-down with Ctrl acts at once (and is not passed on), as does holding it; the =
            // key is always consumed, and F1 waits for its release.
            if (command && owner_) zoomKey(key);
            return command || f1 || key == Qt::Key_Equal;
        default:
            if (f1 && !event->isAutoRepeat()) {
                const int page = owner_ && owner_->iTabView ? owner_->iTabView->currentIndex() : -1;
                ShowHelp(helpTopicForPage(page));
                return true;
            }
            return command;
    }
}

void MyMainWindowQm3::zoomKey(int key) {
    switch (key) {
        case Qt::Key_0:
            owner_->FitPressed();
            break;
        case Qt::Key_1:
            owner_->NoZoomPressed();
            break;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            if (owner_->iPlusBtn && owner_->iPlusBtn->isEnabled()) owner_->PlusPressed();
            break;
        case Qt::Key_Minus:
            if (owner_->iMinusBtn && owner_->iMinusBtn->isEnabled()) owner_->MinusPressed();
            break;
        default:
            break;
    }
}
