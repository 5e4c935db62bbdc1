// The value slider: a slider part, a value field and a stepper sharing one value, inside a thin
// frame. The slider and stepper cover the visible range `Min`..`Max`; with an allowed range the
// field also takes values beyond it (its text turns blue as the cue) and a right click opens the
// range editor. A drag shows live and acts once, ControlTiming::kClickWindowMs after the release; a
// double click restores the dialog's default at once; the stepper acts kStepperDelayMs after its
// last change; an applied field value acts at once.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "control_family.h"
#include "value_field.h"

class MyStepperQm3;
class MySliderQm3;

namespace SliderMath {
// The tick marks of a visible range: one per whole value, snapping to them, when 2 <= trunc(max -
// min) <= 19; ten free marks otherwise.
struct Ticks {
    int count;
    bool snaps;
};
Ticks ticksFor(float min, float max);
// v moved to the nearest of `count` evenly spread marks over min..max.
double snapToTick(double v, double min, double max, int count);
// The value under pixel x of a track that spans x0..x1 (clamped to the ends), and back.
double valueAt(double x, double x0, double x1, double min, double max);
double positionOf(double value, double x0, double x1, double min, double max);
// The value clamped to lo..hi.
float clampValue(float v, float lo, float hi);
}  // namespace SliderMath

// The slider part: a horizontal track with tick marks above it and a round knob. It takes the
// keyboard focus (arrows step by one, Page keys by a tenth of the range, Home/End go to the ends;
// each acts at once). While the mouse is held (`isScrolled`) it reports each move; after the
// release its click window runs.
class MySliderSmallQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MySliderSmallQm3(QWidget* parent = nullptr);

    void setRange(double min, double max);
    void setValue(double value);  // clamped (and snapped when ticks snap); update(); valueChanged
    double value() const { return value_; }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    void setNumberOfTickMarks(int count);
    int numberOfTickMarks() const { return ticks_; }
    void setAllowsTickMarkValuesOnly(bool snaps);
    bool allowsTickMarkValuesOnly() const { return snaps_; }
    bool isScrolled() const { return clickWindow_.isTracking(); }
    const ClickWindow& clickWindow() const { return clickWindow_; }

    // The track's ends in this widget's pixels.
    double trackLeft() const;
    double trackRight() const;

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);
    // The part's action: every move while held, each key step, and the end of the click window.
    void sliderChanged();
    // A second click: the owner restores its default.
    void resetRequested();
    void rightClicked(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void CheckDoubleClick();
    void moveTo(double x);

    double min_ = 0.0, max_ = 100.0, value_ = 0.0;
    int ticks_ = 10;
    bool snaps_ = false;
    bool hovered_ = false;
    ClickWindow clickWindow_;
};

// The slider's value field; its owner is the slider (not owned).
class MyTextFieldQm3 : public ValueField {
    Q_OBJECT
public:
    explicit MyTextFieldQm3(QWidget* parent = nullptr);
    void setOwner(MySliderQm3* owner) { iOwner = owner; }
    float iValue() const { return iValue_; }
    void setValue(float value) { iValue_ = value; }  // the last read value only

    void Apply() override;
    QString restoredText() const override;

protected:
    void editingEndedOtherwise() override;

private:
    float iValue_ = 0.0f;
    QPointer<MySliderQm3> iOwner;
};

class MySliderQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MySliderQm3(QWidget* parent = nullptr);

    // The visible range of the slider part and the stepper, and its tick marks.
    void SetRange(float min, float max);
    // The wider typed-in range; widened to hold the visible range; the field's text turns blue.
    void SetAllowedRange(float min, float max);
    void setIsInteger(bool integer);
    bool isInteger() const { return isInteger_; }
    // From the program: clamps, may widen the visible range (with an allowed range), shows the
    // value in every part; emits valueChanged when the stored value changed.
    void SetValue(float value);
    // Clamps, stores and returns the value; touches no part.
    float ApplyValue(float value);
    float Value() const { return Value_; }
    QString StringValue(float value) const { return FormatValue(value, isInteger_); }
    float Min() const { return Min_; }
    float Max() const { return Max_; }
    float allowedMin() const { return iAllowedMin; }
    float allowedMax() const { return iAllowedMax; }

    // Enables or disables the three parts; the caption turns black or grey.
    void SetEnable(bool enabled) { setEnabled(enabled); }
    // The dialog's double-click default, then the action.
    void Reset();
    void linkCaption(QLabel* caption);
    // Right click: the range editor (only with an allowed range); on OK the new range and value,
    // then the action.
    void openRangeEditor();
    bool sendAction() {
        emit actionSent();
        return true;
    }
    // True while the stepper delay runs.
    bool isRecentlyClicked() const { return stepperTimer_.isPending(); }

    MySliderSmallQm3* iSlider() const { return iSlider_; }
    MyTextFieldQm3* iText() const { return iText_; }
    MyStepperQm3* iStepper() const { return iStepper_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged(float value);
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class MyTextFieldQm3;
    void SliderChanged();
    void StepperChanged();
    void TextFieldChanged();
    void CheckStepperTimer();
    void storeValue(float value);
    void showInParts(float value);
    void layoutParts();
    void colourCaption();

    float Min_ = 0.0f, Max_ = 100.0f, Value_ = 0.0f;
    bool iUseRange = false;
    float iAllowedMin = 0.0f, iAllowedMax = 0.0f;
    bool isInteger_ = false;
    MySliderSmallQm3* iSlider_;
    MyTextFieldQm3* iText_;
    MyStepperQm3* iStepper_;
    QPointer<QLabel> iCaption;
    DeferredAction stepperTimer_;
};
