/*
 * Draws a round dial whose handle the pointer drags, with a number field and a stepper in the
 * middle, and keeps all three on one value. iValue_ splits into whole turns Digree_ and an angle
 * AlphaW_ within a turn: ApplyValue derives both from a value, while MoveBlick derives the value
 * from the pointer's angle and counts a turn each time the handle crosses the top. The field's
 * Apply and the stepper's stepperChanged both feed in through ApplyValue; each path updates the
 * other controls and ends in sendAction, at once or after the stepper delay. Presses, drags,
 * releases and double clicks go through clickWindow_, which decides when the handle moves and when
 * a double click resets to the default.
 */
#include "my_rotor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "control_style.h"
#include "dialog/dialog_wrappers.h"
#include "dialog/y_up.h"
#include "my_stepper.h"

namespace {
constexpr double kDegrees = 57.29579143313326;
constexpr double kPi = 3.141592;
}  // namespace

namespace RotorMath {

// Measures clockwise from straight up in the widget's y-down frame after clamping the point into
// it. Example in a 100 by 100 dial: (50, 0) gives 0, (100, 50) 90, (50, 100) 180, (0, 50) 270 and
// (0, 0) 315.
double pointerAngle(double px, double py, int W, int H) {
    px = std::clamp(px, 0.0, double(W));
    py = std::clamp(py, 0.0, double(H));
    // Integer halves: a 101-pixel width puts the centre at 50.
    const double cx = W / 2, cy = H / 2;
    // Handled apart because the division below would be by zero.
    if (py == cy) return px >= cx ? 90.0 : 270.0;
    double a = -std::atan((px - cx) / (py - cy)) * kDegrees;
    if (py <= cy) {
        if (px < cx) a += 360.0;
    } else {
        a += 180.0;
    }
    return a == 0.0 ? 0.0 : a;  // straight up is 0, not -0
}

// The radius is half the shorter side less 20, in whole pixels. The height is worked out upward as
// H / 2 + rho * cos, passed through pointFromYUp, so angle 0 lies above the centre. Example: a 120
// by 120 dial at angle 90 puts the handle at x 110.
QPointF handleCentre(double angle, int W, int H) {
    const int d = std::min(W, H) - 20;
    const int rho = d / 2;
    const double theta = angle * kPi / 180.0;
    const int hx = int(std::trunc(W / 2 + rho * std::sin(theta)));
    const QPoint centre = pointFromYUp(0, int(std::trunc(H / 2 + rho * std::cos(theta))), H);
    return QPointF(hx, centre.y());
}

// A jump from above 300 to below 90 counts as crossing the top forward, and the reverse as
// backward; moves that stay between 90 and 300 never change the count. Example: 350 then 10 adds a
// turn.
int countTurns(int turns, double previous, double a) {
    // A typed angle may leave the count at an end of its range; it stays there rather than wrap.
    if (previous > 300.0 && a < 90.0) return turns < std::numeric_limits<int>::max() ? turns + 1 : turns;
    if (previous < 90.0 && a > 300.0) return turns > std::numeric_limits<int>::min() ? turns - 1 : turns;
    return turns;
}

}  // namespace RotorMath

// --- the value field ---

MyRotorTextFieldQm3::MyRotorTextFieldQm3(QWidget* parent) : ValueField(parent) {}

QString MyRotorTextFieldQm3::restoredText() const { return iOwner ? iOwner->StringValue(iOwner->iValue()) : text(); }

void MyRotorTextFieldQm3::Apply() {
    // Text that does not parse brings back the dial's own value.
    const std::optional<float> typed = ParseTypedNumber(text());
    if (!typed) {
        restore();
        return;
    }
    iValue_ = *typed;
    // Typing the current value sends nothing.
    if (!iOwner || iValue_ == iOwner->iValue()) return;
    iOwner->ApplyValue(iValue_);
    // The stepper gets only the angle within the turn.
    iOwner->iStepper()->setValue(iOwner->AlphaW());
    iOwner->sendAction();
}

// The dial's value, which the dialog may have kept within its range, not the number typed.
void MyRotorTextFieldQm3::editingEndedOtherwise() { restore(); }

// --- the dial ---

MyRotorQm3::MyRotorQm3(QWidget* parent)
    : QWidget(parent),
      background_(ControlStyle::kPadBackground),
      iText_(new MyRotorTextFieldQm3(this)),
      iStepper_(new MyRotorStepperQm3(this)),
      clickWindow_([this] { CheckDoubleClick(); }),
      stepperTimer_([this] { CheckStepperTimer(); }, nullptr) {
    // Links the field to this dial so its Apply can reach it.
    iText_->setOwner(this);
    iText_->setAlignment(Qt::AlignCenter);
    iText_->setTextMargins(2, 0, 2, 0);
    iText_->setText(StringValue(iValue_));
    iStepper_->setIncrement(1);
    iStepper_->setRange(0, 360);
    // The stepper wraps at the ends of its 0..360 range.
    iStepper_->setValueWraps(true);
    connect(iStepper_, &MyStepperQm3::stepperChanged, this, &MyRotorQm3::StepperChanged);
}

QSize MyRotorQm3::sizeHint() const { return {120, 120}; }

void MyRotorQm3::resizeEvent(QResizeEvent*) {
    const int W = width(), H = height();
    using namespace RotorMath;
    // Field and stepper are centred as one group, 22 pixels high, with rectangles given in y-up
    // terms through rectFromYUp.
    const int x = (W - (kFieldWidth + kFieldGap + ControlStyle::kStepperWidth)) / 2, y = (H - 22) / 2;
    iText_->setGeometry(rectFromYUp(x, y, kFieldWidth, 22, H));
    iStepper_->setGeometry(rectFromYUp(x + kFieldWidth + kFieldGap, y, ControlStyle::kStepperWidth, 22, H));
}

float MyRotorQm3::ApplyValue(float value) {
    const bool changed = value != iValue_;
    iValue_ = value;
    // Turns are cut toward zero and clamped to the int range: 725 gives 2 turns and 5 degrees, and
    // -30 gives 0 turns and -30 degrees.
    Digree_ = int32_t(std::clamp(std::trunc(double(value) / 360.0), -2147483648.0, 2147483647.0));
    AlphaW_ = float(double(value) - Digree_ * 360.0);
    // The turns and angle are always recomputed; only a real change repaints and emits.
    if (changed) {
        update();
        emit valueChanged(iValue_);
    }
    return value;
}

void MyRotorQm3::SetValue(float value) {
    ApplyValue(value);
    iText_->setText(StringValue(value));
    iStepper_->setValue(AlphaW_);
}

void MyRotorQm3::SetBackgroundColor(int red, int green, int blue) {
    // Each component is clamped to 0..255.
    background_ = qRgb(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
    update();
}

void MyRotorQm3::SetDrawBorder(bool draw) {
    iDrawBorder = draw;
    update();
}

void MyRotorQm3::MoveBlick(double x, double y) {
    const double a = RotorMath::pointerAngle(x, y, width(), height());
    // The turn count is worked out from the old angle before AlphaW_ is overwritten.
    Digree_ = RotorMath::countTurns(Digree_, AlphaW_, a);
    AlphaW_ = float(a);
    // Example: 1 turn and an angle of 10 give 370.
    const float value = float(a + 360.0 * Digree_);
    const bool changed = value != iValue_;
    iValue_ = value;
    iText_->setText(StringValue(iValue_));
    iStepper_->setValue(AlphaW_);
    if (!changed) return;
    update();
    emit valueChanged(iValue_);
}

void MyRotorQm3::StepperChanged() {
    // The stepper runs 0..360, so its value starts the turns afresh.
    ApplyValue(float(iStepper_->value()));
    iText_->setText(StringValue(iValue_));
    // When the stepper reports isScrolled, no timer starts; otherwise the action follows after
    // ControlTiming::kStepperDelayMs.
    if (iStepper_->isScrolled()) return;
    stepperTimer_.start(ControlTiming::kStepperDelayMs);
}

void MyRotorQm3::CheckStepperTimer() { sendAction(); }

void MyRotorQm3::CheckDoubleClick() { sendAction(); }

void MyRotorQm3::mousePressEvent(QMouseEvent* event) { clickWindow_.press(event); }

void MyRotorQm3::mouseMoveEvent(QMouseEvent* event) {
    // The handle follows the pointer only while clickWindow_ is tracking.
    if (clickWindow_.isTracking()) MoveBlick(event->position().x(), event->position().y());
}

void MyRotorQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (clickWindow_.release(event)) MoveBlick(event->position().x(), event->position().y());
}

void MyRotorQm3::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!clickWindow_.doubleClick(event)) return;
    // SetValue also updates the field and the stepper before the action goes out.
    SetValue(GetDefaultValue(this));
    sendAction();
}

void MyRotorQm3::paintEvent(QPaintEvent*) {
    using namespace ControlStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int W = width(), H = height();
    if (iDrawBorder) {
        const qreal half = kFrameWidth / 2;
        painter.setPen(QPen(color(kBorder), kFrameWidth));
        painter.setBrush(QColor(background_));
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kFrameRadius, kFrameRadius);
    } else {
        painter.fillRect(rect(), QColor(background_));
    }
    const int d = std::min(W, H) - 20;
    // The ring lies 10 pixels inside each edge of the shorter side; with no room left only the
    // background is drawn.
    if (d <= 0) return;
    const QColor ink = isEnabled() ? QColor::fromRgbF(0.35f, 0.35f, 0.5f) : QColor::fromRgbF(0.75f, 0.75f, 0.75f);
    const QRectF ring((W - d) / 2.0, (H - d) / 2.0, d, d);
    painter.setPen(QPen(ink, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    // The handle on the ring: a small circle with a cross, clockwise from the top.
    const QPointF centre = RotorMath::handleCentre(iValue_, W, H);
    const double hx = centre.x(), hy = centre.y();
    QPainterPath handle;
    handle.moveTo(hx, hy - 5);
    handle.lineTo(hx, hy + 5);
    handle.moveTo(hx - 5, hy);
    handle.lineTo(hx + 5, hy);
    // The path adds the circle's outline to the cross; the circle is first filled with translucent
    // white, then the path is drawn with no brush.
    handle.addEllipse(QRectF(hx - 5, hy - 5, 10, 10));
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QRectF(hx - 5, hy - 5, 10, 10));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(handle);
}
