/*
 * Implements the slider's math, the slider part, its value field and the composite that keeps all
 * three on one stored value, Value_. Each part reports to the composite: the slider part through
 * SliderChanged, the stepper through StepperChanged and the field through Apply. The composite
 * clamps the value with ApplyValue, stores it with storeValue and pushes the result into the other
 * two parts. Program calls go through SetValue, which may first widen the visible range when an
 * allowed range is set. Actions leave through sendAction: at once for key steps, field entries,
 * resets and range edits, and through stepperTimer_ for the stepper.
 */
#include "my_slider.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "control_style.h"
#include "dialog/dialog_wrappers.h"
#include "dialog/y_up.h"
#include "my_stepper.h"
#include "range_editor.h"

namespace SliderMath {

Ticks ticksFor(float min, float max) {
    const double n = std::trunc(double(max) - double(min));
    // Back to ten free marks outside 2..19, so a range once narrowed and widened again by the range
    // editor does not keep snapping to a handful of values.
    if (n >= 2 && n <= 19) return {int(n) + 1, true};
    return {10, false};
}

// With fewer than two marks or an empty range, v comes back unchanged. For 0..10 with 11 marks the
// step is 1, so v = 3.6 rounds to 4.
double snapToTick(double v, double min, double max, int count) {
    if (count < 2 || max <= min) return v;
    const double step = (max - min) / (count - 1);
    return min + std::round((v - min) / step) * step;
}

// A track of zero or negative width gives min. For x0 = 8, x1 = 108 and x = 58, t is 0.5, so a
// 0..100 range gives 50.
double valueAt(double x, double x0, double x1, double min, double max) {
    if (x1 <= x0) return min;
    const double t = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
    return min + t * (max - min);
}

// This is the inverse of valueAt. An empty range puts the knob at the left end, and values outside
// the range pin it to an end.
double positionOf(double value, double x0, double x1, double min, double max) {
    if (max <= min) return x0;
    const double t = std::clamp((value - min) / (max - min), 0.0, 1.0);
    return x0 + t * (x1 - x0);
}

// When lo is above hi the result is always lo.
float clampValue(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace SliderMath

// --- the slider part ---

MySliderSmallQm3::MySliderSmallQm3(QWidget* parent)
    : QWidget(parent), clickWindow_([this] { CheckDoubleClick(); }) {
    // Strong focus lets the arrow, Page, Home and End keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
}

// A max below min collapses the range to min. The current value is set again so it is re-clamped
// and re-snapped. update() comes first because setValue returns without repainting when the value
// does not move.
void MySliderSmallQm3::setRange(double min, double max) {
    min_ = min;
    max_ = std::max(min, max);
    update();
    setValue(value_);
}

// If the value is equal after clamping and snapping, setValue returns with no repaint and no
// signal. Callers that must act anyway emit sliderChanged themselves.
void MySliderSmallQm3::setValue(double value) {
    double v = std::clamp(value, min_, max_);
    if (snaps_) v = SliderMath::snapToTick(v, min_, max_, ticks_);
    if (v == value_) return;
    value_ = v;
    update();
    emit valueChanged(value_);
}

// Negative counts become zero, and paintEvent draws marks only for two or more.
void MySliderSmallQm3::setNumberOfTickMarks(int count) {
    ticks_ = std::max(0, count);
    update();
}

// Setting the value again moves it onto a mark as soon as snapping is switched on.
void MySliderSmallQm3::setAllowsTickMarkValuesOnly(bool snaps) {
    snaps_ = snaps;
    setValue(value_);
}

// The ends are inset by half a knob plus one pixel, so a knob at either end stays inside the
// widget.
double MySliderSmallQm3::trackLeft() const { return ControlStyle::kSliderKnob / 2.0 + 1.0; }

double MySliderSmallQm3::trackRight() const { return width() - ControlStyle::kSliderKnob / 2.0 - 1.0; }

QSize MySliderSmallQm3::sizeHint() const { return {160, ControlStyle::kFieldHeight}; }

// sliderChanged is emitted even when setValue left the value as it was.
void MySliderSmallQm3::moveTo(double x) {
    setValue(SliderMath::valueAt(x, trackLeft(), trackRight(), min_, max_));
    emit sliderChanged();
}

// When the click window's callback runs, this emits sliderChanged; the composite stores and sends
// the value once the part is no longer held.
void MySliderSmallQm3::CheckDoubleClick() { emit sliderChanged(); }

// A right click or Meta-click only reports its screen position and does not move the knob. A press
// the click window accepts jumps the knob to the pointer.
void MySliderSmallQm3::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier))) {
        emit rightClicked(event->globalPosition().toPoint());
        return;
    }
    if (clickWindow_.press(event)) moveTo(event->position().x());
}

void MySliderSmallQm3::mouseMoveEvent(QMouseEvent* event) {
    if (clickWindow_.isTracking()) moveTo(event->position().x());
}

void MySliderSmallQm3::mouseReleaseEvent(QMouseEvent* event) {
    // The repaint drops the pressed look of the knob.
    if (clickWindow_.release(event)) update();
}

// A Meta double click counts as a second Meta-click, which opens the range editor again. Otherwise
// the click window decides whether the dialog's default is restored.
void MySliderSmallQm3::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->modifiers() & Qt::MetaModifier) return mousePressEvent(event);
    if (clickWindow_.doubleClick(event)) emit resetRequested();
}

// For 0..100, PageUp from 40 gives 50 and Home gives 0. Keys not listed here go to the base class.
void MySliderSmallQm3::keyPressEvent(QKeyEvent* event) {
    const double page = (max_ - min_) / 10.0;
    double target = value_;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: target -= 1.0; break;
        case Qt::Key_Right:
        case Qt::Key_Up: target += 1.0; break;
        case Qt::Key_PageDown: target -= page; break;
        case Qt::Key_PageUp: target += page; break;
        case Qt::Key_Home: target = min_; break;
        case Qt::Key_End: target = max_; break;
        default: return QWidget::keyPressEvent(event);
    }
    // With snapping on, Page keys still move a tenth of the range, and setValue then snaps the
    // result to the nearest mark.
    if (snaps_) {
        // One mark at a time, whatever the marks' spacing.
        const double step = (max_ - min_) / std::max(1, ticks_ - 1);
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) target = value_ - step;
        if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) target = value_ + step;
    }
    setValue(target);
    emit sliderChanged();  // not tracking: acts at once
}

// A disabled slider takes no hover emphasis.
void MySliderSmallQm3::enterEvent(QEnterEvent* event) {
    if (!isEnabled()) return QWidget::enterEvent(event);
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void MySliderSmallQm3::leaveEvent(QEvent* event) {
    if (!isEnabled()) return QWidget::leaveEvent(event);
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void MySliderSmallQm3::paintEvent(QPaintEvent*) {
    using namespace ControlStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = isEnabled();
    const double x0 = trackLeft(), x1 = trackRight();
    // The track sits near the bottom edge, leaving room for the tick marks above it.
    const double trackY = height() - kSliderKnob / 2.0 - 2.0;

    // Tick marks above the track.
    painter.setPen(QPen(color(enabled ? kTick : kTrack), 1.0));
    if (ticks_ >= 2) {
        for (int i = 0; i < ticks_; ++i) {
            // Rounding and then adding half a pixel keeps each one-pixel mark sharp.
            const double x = std::round(x0 + (x1 - x0) * i / (ticks_ - 1)) + 0.5;
            painter.drawLine(QPointF(x, trackY - kSliderKnob / 2.0 - 4), QPointF(x, trackY - kSliderKnob / 2.0 - 1));
        }
    }

    // The track, filled up to the knob.
    const double knobX = SliderMath::positionOf(value_, x0, x1, min_, max_);
    const QRectF track(x0, trackY - kSliderTrackHeight / 2.0, x1 - x0, kSliderTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(kTrack));
    painter.drawRoundedRect(track, 2, 2);
    painter.setBrush(color(enabled ? kAccent : kTextDisabled));
    // The filled part runs from the left end to the knob's centre, so it has zero width at the
    // minimum.
    painter.drawRoundedRect(QRectF(x0, track.top(), knobX - x0, track.height()), 2, 2);

    // The knob: white with a fine ring, the accent ring while held or focused.
    const QRectF knob(knobX - kSliderKnob / 2.0, trackY - kSliderKnob / 2.0, kSliderKnob, kSliderKnob);
    if (enabled) {
        // The faint shadow sits one pixel below the knob and is drawn only when the slider is
        // enabled.
        painter.setBrush(QColor(0, 0, 0, 28));
        painter.drawEllipse(knob.translated(0, 1));
    }
    const bool emphasised = enabled && (clickWindow_.isTracking() || hasFocus() || hovered_);
    painter.setPen(QPen(color(emphasised ? kAccent : kControlBorderHover), emphasised ? 1.6 : 1.0));
    painter.setBrush(color(clickWindow_.isTracking() ? kSurfacePressed : (enabled ? kSurface : kSurfaceDisabled)));
    painter.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- the value field ---

MyTextFieldQm3::MyTextFieldQm3(QWidget* parent) : ValueField(parent) {}

// With an owner, the restored text is the stored value formatted; without one it is the current
// text.
QString MyTextFieldQm3::restoredText() const { return iOwner ? iOwner->StringValue(iOwner->Value()) : text(); }

// For visible range 0..100 with no allowed range, typing 150 stores 100 and rewrites the text as
// 100. With an allowed range of -500..500, typing 300 stores 300 while the slider and stepper
// clamp to their end at 100. A value equal to the stored one returns before any action.
void MyTextFieldQm3::Apply() {
    const std::optional<float> typed = ParseTypedNumber(text());
    if (!typed) {
        restore();  // refused: never stored
        return;
    }
    const float v = *typed;
    iValue_ = v;
    if (!iOwner || v == iOwner->Value()) return;
    const float r = iOwner->ApplyValue(v);
    if (r != v) setText(iOwner->StringValue(iOwner->Value()));
    // The slider and stepper sit at their ends for a value beyond the visible range, which stays.
    iOwner->iSlider()->setValue(r);
    iOwner->iStepper()->setValue(r);
    iOwner->sendAction();
}

// The field's text is rewritten from the stored value, which drops any unapplied typing.
void MyTextFieldQm3::editingEndedOtherwise() {
    if (iOwner) iOwner->TextFieldChanged();
}

// --- the composite ---

MySliderQm3::MySliderQm3(QWidget* parent)
    : QWidget(parent),
      iSlider_(new MySliderSmallQm3(this)),
      iText_(new MyTextFieldQm3(this)),
      iStepper_(new MyStepperQm3(this)),
      stepperTimer_([this] { CheckStepperTimer(); }, nullptr) {
    // The defaults are a 0..100 range with ten free marks and a stepper that stops at its ends.
    // Keyboard focus is handed to the slider part.
    iSlider_->setRange(0, 100);
    iSlider_->setNumberOfTickMarks(10);
    iStepper_->setRange(0, 100);
    iStepper_->setIncrement(1);
    iStepper_->setValueWraps(false);
    iText_->setOwner(this);
    iText_->setText(StringValue(Value_));
    setFocusProxy(iSlider_);

    connect(iSlider_, &MySliderSmallQm3::sliderChanged, this, &MySliderQm3::SliderChanged);
    connect(iSlider_, &MySliderSmallQm3::resetRequested, this, &MySliderQm3::Reset);
    connect(iSlider_, &MySliderSmallQm3::rightClicked, this, &MySliderQm3::openRangeEditor);
    connect(iStepper_, &MyStepperQm3::stepperChanged, this, &MySliderQm3::StepperChanged);
    connect(iStepper_, &MyStepperQm3::rightClicked, this, &MySliderQm3::openRangeEditor);
    layoutParts();
}

QSize MySliderQm3::sizeHint() const { return {200, 54}; }

QSize MySliderQm3::minimumSizeHint() const { return {80, 54}; }

// The field is w - 29 wide from x = 7, so it ends at w - 22. The stepper starts at w - 20, leaving
// a 2-pixel gap. std::max keeps widths from going negative on very narrow widgets.
void MySliderQm3::layoutParts() {
    const int w = width(), h = height();
    iSlider_->setGeometry(rectFromYUp(6, 1, std::max(0, w - 12), 22, h));
    iText_->setGeometry(rectFromYUp(7, h - 29, std::max(0, w - 29), 22, h));
    iStepper_->setGeometry(rectFromYUp(w - 20, h - 29, ControlStyle::kStepperWidth, 22, h));
}

void MySliderQm3::resizeEvent(QResizeEvent*) { layoutParts(); }

// The stored value is not clamped here. The tick layout follows ticksFor, so 0..10 gives 11
// snapping marks.
void MySliderQm3::SetRange(float min, float max) {
    Max_ = max;
    Min_ = min;
    iSlider_->setRange(min, max);
    iStepper_->setRange(min, max);
    const SliderMath::Ticks ticks = SliderMath::ticksFor(min, max);
    iSlider_->setNumberOfTickMarks(ticks.count);
    iSlider_->setAllowsTickMarkValuesOnly(ticks.snaps);
    update();
}

// The allowed range always covers the visible one. For visible 0..100, an allowed 10..50 becomes
// 0..100.
void MySliderQm3::SetAllowedRange(float min, float max) {
    iUseRange = true;
    iAllowedMin = std::min(min, Min_);
    iAllowedMax = std::max(max, Max_);
    QPalette p = iText_->palette();
    p.setColor(QPalette::Active, QPalette::Text, ControlStyle::color(ControlStyle::kAllowedRangeText));
    p.setColor(QPalette::Inactive, QPalette::Text, ControlStyle::color(ControlStyle::kAllowedRangeText));
    iText_->setPalette(p);
}

void MySliderQm3::setIsInteger(bool integer) {
    if (isInteger_ == integer) return;
    isInteger_ = integer;
    iText_->setText(StringValue(Value_));
}

// This is the only place valueChanged is emitted, and only when the stored value really changes.
void MySliderQm3::storeValue(float value) {
    if (value == Value_) return;
    Value_ = value;
    update();
    emit valueChanged(Value_);
}

float MySliderQm3::ApplyValue(float value) {
    const float r = iUseRange ? SliderMath::clampValue(value, iAllowedMin, iAllowedMax)
                              : SliderMath::clampValue(value, Min_, Max_);
    storeValue(r);
    return r;
}

void MySliderQm3::showInParts(float value) {
    iSlider_->setValue(value);
    iStepper_->setValue(value);
    iText_->setText(StringValue(value));
}

// For visible 0..100 and allowed -500..500, a value of 250 widens the range to 0..250. A value of
// 900 widens it only to 500, and 500 is what gets stored.
void MySliderQm3::SetValue(float value) {
    if (iUseRange) {
        float max = Max_, min = Min_;
        if (value > max) max = value;
        max = std::min(max, iAllowedMax);
        if (value < min) min = value;
        min = std::max(min, iAllowedMin);
        if (max != Max_ || min != Min_) SetRange(min, max);
    }
    showInParts(ApplyValue(value));
}

void MySliderQm3::Reset() {
    SetValue(GetDefaultValue(this));
    sendAction();
}

void MySliderQm3::linkCaption(QLabel* caption) {
    iCaption = caption;
    colourCaption();
}

void MySliderQm3::colourCaption() {
    if (!iCaption) return;
    QPalette p = iCaption->palette();
    p.setColor(QPalette::WindowText, ControlStyle::color(isEnabled() ? ControlStyle::kText : ControlStyle::kTextDisabled));
    iCaption->setPalette(p);
}

// Every enable change recolours the linked caption.
void MySliderQm3::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) colourCaption();
    QWidget::changeEvent(event);
}

// The field and stepper follow every move. While the knob is held nothing is stored or sent.
void MySliderQm3::SliderChanged() {
    const float v = float(iSlider_->value());
    iText_->setText(StringValue(v));
    iStepper_->setValue(v);
    if (iSlider_->isScrolled()) return;  // live display only while held
    storeValue(v);
    sendAction();
}

// repaint() paints the slider and field at once, so each repeated step shows immediately.
void MySliderQm3::StepperChanged() {
    const float r = ApplyValue(float(iStepper_->value()));
    iSlider_->setValue(r);
    iText_->setText(StringValue(r));
    iSlider_->repaint();
    iText_->repaint();
    if (iStepper_->isScrolled()) return;
    // Restarting the timer means a run of quick steps sends a single action, kStepperDelayMs after
    // the last release.
    stepperTimer_.start(ControlTiming::kStepperDelayMs);  // replaces a pending one
}

void MySliderQm3::CheckStepperTimer() { sendAction(); }

void MySliderQm3::TextFieldChanged() { iText_->setText(StringValue(Value_)); }

void MySliderQm3::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier))) {
        openRangeEditor();
        return;
    }
    QWidget::mousePressEvent(event);
}

// ShowRangeDlg edits value, min and max in place and returns false on cancel. If clipping to the
// allowed range leaves min not below max, the old visible range stays. SetValue may then widen it
// again to hold the value.
void MySliderQm3::openRangeEditor() {
    if (!iUseRange || !isEnabled()) return;
    float value = Value_, min = Min_, max = Max_;
    if (!ShowRangeDlg(isInteger_, value, min, max, iAllowedMin, iAllowedMax, this)) return;
    // The editor may leave a visible end just outside the allowed range (a minimum one below a
    // maximum typed near the allowed minimum); the slider never offers what may not be stored.
    min = std::max(min, iAllowedMin);
    max = std::min(max, iAllowedMax);
    if (min < max) SetRange(min, max);
    SetValue(value);
    sendAction();
}

void MySliderQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The frame is inset by half the pen width so the whole stroke stays inside the widget.
    const qreal half = ControlStyle::kFrameWidth / 2;
    painter.setPen(QPen(ControlStyle::color(ControlStyle::kBorder), ControlStyle::kFrameWidth));
    painter.setBrush(ControlStyle::color(ControlStyle::kPanel));
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), ControlStyle::kFrameRadius,
                            ControlStyle::kFrameRadius);
}
