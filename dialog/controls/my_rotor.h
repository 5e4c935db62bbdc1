// The angle dial: a ring with a handle, the angle measured clockwise from the top, any number of
// turns (`Digree`), with its own value field and wrapping stepper in the middle. Dragging past the
// top counts a turn (350 -> 370, 10 -> -10); the drag acts after the click window, a double click
// restores the dialog's default at once, the stepper acts after its delay.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "control_family.h"
#include "value_field.h"

class MyRotorQm3;
class MyRotorStepperQm3;

namespace RotorMath {
// The value field in the middle of the dial: wide enough for "-3600.00", and with the stepper
// beside it inside the ring's handle on a dial of 112 pixels, so a press on the handle at any
// angle reaches the dial.
inline constexpr int kFieldWidth = 58;
inline constexpr int kFieldGap = 2;
// The handle's centre for an angle (degrees clockwise from the top) on a W x H dial, in widget
// coordinates (y down); its circle has a radius of 5.
QPointF handleCentre(double angle, int W, int H);
// The angle under a pointer at (px, py) of a W x H dial, py measured down from the top: 0..360,
// clockwise from the top.
double pointerAngle(double px, double py, int W, int H);
// Turns after the angle within the turn moved from previous to a: past the top clockwise
// (previous above 300, a below 90) one more, anticlockwise one less; the count stops at its ends.
int countTurns(int turns, double previous, double a);
}  // namespace RotorMath

class MyRotorTextFieldQm3 : public ValueField {
    Q_OBJECT
public:
    explicit MyRotorTextFieldQm3(QWidget* parent = nullptr);
    void setOwner(MyRotorQm3* owner) { iOwner = owner; }
    float iValue() const { return iValue_; }

    void Apply() override;
    QString restoredText() const override;

protected:
    void editingEndedOtherwise() override;

private:
    float iValue_ = 0.0f;
    QPointer<MyRotorQm3> iOwner;
};

class MyRotorQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MyRotorQm3(QWidget* parent = nullptr);

    // Value, turn count and angle in the turn; the field shows the value, the stepper the angle in
    // the turn; valueChanged when it changed.
    void SetValue(float value);
    // Stores the value (no clamping) with its turn count; touches neither field nor stepper.
    float ApplyValue(float value);
    float iValue() const { return iValue_; }
    float AlphaW() const { return AlphaW_; }
    int32_t Digree() const { return Digree_; }
    QString StringValue(float value) const { return FormatValue(value, false); }

    void SetEnable(bool enabled) { setEnabled(enabled); }
    void SetBackgroundColor(int red, int green, int blue);
    void SetDrawBorder(bool draw);
    // The pointer at (x, y) in widget coordinates.
    void MoveBlick(double x, double y);
    bool isRecentlyClicked() const { return stepperTimer_.isPending(); }
    const ClickWindow& clickWindow() const { return clickWindow_; }

    MyRotorTextFieldQm3* iText() const { return iText_; }
    MyRotorStepperQm3* iStepper() const { return iStepper_; }
    bool sendAction() {
        emit actionSent();
        return true;
    }

    QSize sizeHint() const override;

signals:
    void valueChanged(float value);
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void StepperChanged();
    void CheckStepperTimer();
    void CheckDoubleClick();

    float iValue_ = 0.0f;
    float AlphaW_ = 0.0f;
    int32_t Digree_ = 0;
    bool iDrawBorder = true;
    QRgb background_;
    MyRotorTextFieldQm3* iText_;
    MyRotorStepperQm3* iStepper_;
    ClickWindow clickWindow_;
    DeferredAction stepperTimer_;
};
