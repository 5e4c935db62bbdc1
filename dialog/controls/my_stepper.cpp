/*
 * Implements the stepper's step rule and its press-and-hold behaviour. A left press picks up or
 * down from the half under the pointer, steps once and starts repeat_ with the first delay. Each
 * timeout switches the timer to the shorter repeat interval and steps again, until the release or
 * a disable ends the hold. stepperChanged is emitted after each step and once more at the release,
 * with isScrolled_ already false.
 */
#include "my_stepper.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "control_style.h"

namespace StepperMath {

// Wrapping jumps to the other end and drops any remainder. For 0..100 with increment 1, 99.5 goes
// to 100 (over max) and then to 0 when wrapping, not 0.5.
double step(double value, double increment, double min, double max, bool wraps) {
    const double next = value + increment;
    if (next > max) return wraps ? min : max;
    if (next < min) return wraps ? max : min;
    return next;
}

}  // namespace StepperMath

MyStepperQm3::MyStepperQm3(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    repeat_.setSingleShot(false);
    // The first timeout arrives after kStepperFirstRepeatMs, and each one after that uses
    // kStepperRepeatMs.
    connect(&repeat_, &QTimer::timeout, this, [this] {
        repeat_.setInterval(ControlStyle::kStepperRepeatMs);
        stepOnce();
    });
}

// A max below min collapses the range to min.
void MyStepperQm3::setRange(double min, double max) {
    min_ = min;
    max_ = std::max(min, max);
    setValue(value_);
}

void MyStepperQm3::setValue(double value) {
    const double clamped = std::clamp(value, min_, max_);
    if (clamped == value_) return;
    value_ = clamped;
    update();
    emit valueChanged(value_);
}

QSize MyStepperQm3::sizeHint() const { return {ControlStyle::kStepperWidth, ControlStyle::kFieldHeight}; }

void MyStepperQm3::stepOnce() {
    // With no arrow held, a stray timeout does nothing.
    if (heldDirection_ == 0) return;
    setValue(StepperMath::step(value_, heldDirection_ * increment_, min_, max_, wraps_));
    emit stepperChanged();
}

void MyStepperQm3::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier))) {
        emit rightClicked(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // The upper half steps up and the lower half steps down.
    heldDirection_ = event->position().y() < height() / 2.0 ? +1 : -1;
    isScrolled_ = true;
    update();
    stepOnce();
    repeat_.start(ControlStyle::kStepperFirstRepeatMs);
}

void MyStepperQm3::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click is one more step, like any click.
    mousePressEvent(event);
}

void MyStepperQm3::mouseReleaseEvent(QMouseEvent* event) {
    // Only a hold begun by a left press is ended here. The final stepperChanged arrives with
    // isScrolled() false.
    if (event->button() != Qt::LeftButton || !isScrolled_) return;
    repeat_.stop();
    heldDirection_ = 0;
    isScrolled_ = false;
    update();
    emit stepperChanged();
}

void MyStepperQm3::changeEvent(QEvent* event) {
    // Disabling during a hold stops the repeat and clears the hold with no further stepperChanged.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && isScrolled_) {
        repeat_.stop();
        heldDirection_ = 0;
        isScrolled_ = false;
    }
    QWidget::changeEvent(event);
}

void MyStepperQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    painter.setPen(QPen(ControlStyle::color(ControlStyle::kControlBorder), 1.0));
    painter.setBrush(ControlStyle::color(enabled ? ControlStyle::kSurface : ControlStyle::kSurfaceDisabled));
    painter.drawRoundedRect(r, ControlStyle::kCornerRadius - 1, ControlStyle::kCornerRadius - 1);
    const QRectF upper(r.left(), r.top(), r.width(), r.height() / 2), lower(r.left(), r.center().y(), r.width(), r.height() / 2);
    // The held half is shaded, inset one pixel from the frame and the middle line.
    if (heldDirection_ != 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ControlStyle::color(ControlStyle::kSurfacePressed));
        painter.drawRect((heldDirection_ > 0 ? upper : lower).adjusted(1, heldDirection_ > 0 ? 1 : 0, -1, heldDirection_ > 0 ? 0 : -1));
    }
    painter.setPen(QPen(ControlStyle::color(ControlStyle::kSeparator), 1.0));
    painter.drawLine(QPointF(r.left() + 2, r.center().y()), QPointF(r.right() - 2, r.center().y()));
    const QColor arrow = ControlStyle::color(enabled ? ControlStyle::kTextSecondary : ControlStyle::kTextDisabled);
    ControlStyle::drawArrow(painter, upper.adjusted(0, 1, 0, 0), true, arrow);
    ControlStyle::drawArrow(painter, lower.adjusted(0, 0, 0, -1), false, arrow);
}
