/*
 * Draws and drives the dialog's button in two looks: a rounded push button with a centred caption,
 * and a small check box with its text to the right. A left press marks the button down and
 * repaints at once. The release that follows, wherever the pointer is, clears that state and calls
 * click(), whose clicked() signal the constructor routes to sendAction(). Hover is tracked only
 * while enabled and only changes colours. sizeHint() and paintEvent() share the same
 * box-plus-8-pixel text offset, so a change to one needs the other.
 */
#include "my_check_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "control_style.h"

MyCheckBoxQm3::MyCheckBoxQm3(QWidget* parent, Look look) : QAbstractButton(parent), look_(Look::PushButton) {
    // Like the platform's buttons, a click does not take the keyboard from a field being edited
    // (so Cancel can abandon that edit); Tab still reaches it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setFont(ControlStyle::regularFont());
    // look_ starts as PushButton so that setLook(), which returns early when the look is
    // unchanged, still applies the check box's checkable state and small font; a PushButton
    // request keeps the regular font set above and the non-checkable default.
    setLook(look);
    connect(this, &QAbstractButton::clicked, this, [this] { sendAction(); });
}

void MyCheckBoxQm3::setLook(Look look) {
    if (look_ == look) return;
    look_ = look;
    // Only the check box toggles on click(); the push button stays unchecked.
    setCheckable(look == Look::CheckBox);
    setFont(look == Look::CheckBox ? ControlStyle::smallFont() : ControlStyle::regularFont());
    updateGeometry();
    update();
}

void MyCheckBoxQm3::setMyCaption(const QString& caption) {
    MyCaption_ = caption;
    updateGeometry();
    update();
}

void MyCheckBoxQm3::setAligmentCorrect(float shift) {
    AligmentCorrect = shift;
    update();
}

QSize MyCheckBoxQm3::sizeHint() const {
    const QFontMetrics metrics(font());
    // Push button: caption width plus 28, at least 72 wide, 26 high; a caption 60 pixels wide
    // gives 88 x 26.
    if (look_ == Look::PushButton)
        return {std::max(72, metrics.horizontalAdvance(MyCaption_) + 28), 26};
    // Check box: the box, an 8-pixel gap, the text and 2 more; the height is the box plus 4 or the
    // text line plus 4, whichever is larger.
    return {ControlStyle::kCheckBoxSize + 8 + metrics.horizontalAdvance(text()) + 2,
            std::max(ControlStyle::kCheckBoxSize + 4, metrics.height() + 4)};
}

void MyCheckBoxQm3::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setDown(true);
    // repaint() draws the pressed state synchronously instead of waiting for the event loop.
    repaint();
    event->accept();
}

void MyCheckBoxQm3::mouseMoveEvent(QMouseEvent* event) {
    // The press stays down wherever the pointer goes; the release acts anyway.
    event->accept();
}

void MyCheckBoxQm3::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no press seen here (isDown() false) does nothing.
    if (event->button() != Qt::LeftButton || !isDown()) return;
    setDown(false);
    // click(): the state flips (check box), then clicked() carries the action out.
    click();
    repaint();
    event->accept();
}

// Every point counts as on the button, so the base class never treats the pointer as having left
// it.
bool MyCheckBoxQm3::hitButton(const QPoint&) const { return true; }

void MyCheckBoxQm3::enterEvent(QEnterEvent* event) {
    if (!isEnabled()) return QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MyCheckBoxQm3::leaveEvent(QEvent* event) {
    if (!isEnabled()) return QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MyCheckBoxQm3::paintEvent(QPaintEvent*) {
    using namespace ControlStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = isEnabled();
    const QColor textColor = color(enabled ? kText : kTextDisabled);
    painter.setFont(font());

    if (look_ == Look::PushButton) {
        drawBezel(painter, QRectF(rect()).adjusted(0, 0, 0, -1), isDown(), hovered_, enabled);
        if (hasFocus()) {
            painter.setPen(QPen(color(kAccent), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The focus ring sits 1.5 pixels inside the bezel, with corners one pixel less
            // rounded.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -2.5), kCornerRadius - 1, kCornerRadius - 1);
        }
        if (!MyCaption_.isEmpty()) {
            painter.setPen(textColor);
            // The shift moves both edges of the text rectangle, so the caption is recentred
            // AligmentCorrect pixels over without losing width.
            painter.drawText(QRectF(rect()).adjusted(AligmentCorrect, 0, AligmentCorrect, -1), Qt::AlignCenter, MyCaption_);
        }
        return;
    }

    // Check box: a rounded square, filled with the accent and a tick when on.
    const qreal s = kCheckBoxSize;
    // The half-pixel offsets put the 1-pixel border on pixel centres; the box is centred
    // vertically in the widget.
    const QRectF box(1.5, (height() - s) / 2.0 + 0.5, s - 1, s - 1);
    const bool on = isChecked();
    QColor fill = color(on ? kAccent : kSurface), border = color(on ? kAccent : kControlBorderHover);
    // Precedence: pressed colours replace the fill, disabled colours replace both fill and border,
    // and hover only recolours the border of an unchecked box.
    if (isDown()) fill = on ? color(kAccentPressed) : color(kSurfacePressed);
    if (!enabled) {
        fill = on ? color(kTextDisabled) : color(kSurfaceDisabled);
        border = on ? color(kTextDisabled) : color(kControlBorder);
    } else if (hovered_ && !on) {
        border = color(kAccent);
    }
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    if (on) {
        QPainterPath tick;
        // The tick's points are fractions of the box size, so the mark scales with kCheckBoxSize.
        tick.moveTo(box.left() + s * 0.24, box.top() + s * 0.52);
        tick.lineTo(box.left() + s * 0.43, box.top() + s * 0.70);
        tick.lineTo(box.left() + s * 0.76, box.top() + s * 0.30);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    if (hasFocus()) {
        painter.setPen(QPen(color(kAccentSoft), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 4, 4);
    }
    painter.setPen(textColor);
    // The text starts at s + 8, the same offset sizeHint() reserves.
    painter.drawText(QRectF(s + 8, 0, width() - s - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
