#include "value_field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "control_style.h"

namespace {
bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
}  // namespace

ValueField::ValueField(QWidget* parent) : QLineEdit(parent) {
    setFont(ControlStyle::smallFont());
    setFrame(false);
    setTextMargins(4, 0, 3, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, ControlStyle::color(ControlStyle::kText));
    p.setColor(QPalette::Disabled, QPalette::Text, ControlStyle::color(ControlStyle::kTextDisabled));
    p.setColor(QPalette::Highlight, ControlStyle::color(ControlStyle::kAccentSoft));
    p.setColor(QPalette::HighlightedText, ControlStyle::color(ControlStyle::kText));
    setPalette(p);
}

void ValueField::restore() { setText(restoredText()); }

void ValueField::abandonEdit() {
    restore();
    abandoning_ = true;
    clearFocus();
    abandoning_ = false;
}

void ValueField::keyPressEvent(QKeyEvent* event) {
    // Return applies and Escape abandons an edit, both at their release; with nothing pending they
    // go on to the window.
    if (isReturn(event->key()) || event->key() == Qt::Key_Escape) {
        if (hasPendingEdit())
            event->accept();
        else
            event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ValueField::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return QLineEdit::keyReleaseEvent(event);
    if (isReturn(event->key())) {
        Apply();
        // The field shows what it keeps, in its own format ("22.5" as "22.50"): no edit is left
        // pending, so the next Return reaches the window's default button.
        restore();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        restore();
        event->accept();
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}

void ValueField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu or another window taking the keyboard does not end the edit.
    if (abandoning_ || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    Apply();
    editingEndedOtherwise();
}

void ValueField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool focused = hasFocus();
        QColor border = ControlStyle::color(focused ? ControlStyle::kAccent : ControlStyle::kControlBorder);
        painter.setPen(QPen(border, focused ? 1.5 : 1.0));
        painter.setBrush(ControlStyle::color(isEnabled() ? ControlStyle::kSurface : ControlStyle::kSurfaceDisabled));
        painter.drawRoundedRect(r, ControlStyle::kCornerRadius, ControlStyle::kCornerRadius);
    }
    QLineEdit::paintEvent(event);
}
