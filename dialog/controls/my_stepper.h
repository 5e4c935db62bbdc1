// The family's stepper: two small arrows that step a value up or down, repeating while held. It
// refuses the keyboard focus. While the mouse is held (`isScrolled`) each step reports
// stepperChanged(); at the release it reports once more with isScrolled() false, which is where
// its owner starts the stepper delay.
#pragma once

#include <QTimer>
#include <QWidget>

namespace StepperMath {
// One step from value by increment (negative for down) within min..max: clamped at the ends, or
// carried round to the other end when wrapping.
double step(double value, double increment, double min, double max, bool wraps);
}  // namespace StepperMath

class MyStepperQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MyStepperQm3(QWidget* parent = nullptr);

    // Setters clamp into the range, return when nothing changed, update() and emit valueChanged.
    void setRange(double min, double max);
    void setIncrement(double increment) { increment_ = increment; }
    void setValueWraps(bool wraps) { wraps_ = wraps; }
    void setValue(double value);
    double value() const { return value_; }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    bool isScrolled() const { return isScrolled_; }

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);
    // The stepper's action: each step while held, and once more at the release.
    void stepperChanged();
    // A right click or a Meta-click: the owner's range editor.
    void rightClicked(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void stepOnce();

    double min_ = 0.0, max_ = 100.0, value_ = 0.0, increment_ = 1.0;
    bool wraps_ = false;
    bool isScrolled_ = false;
    int heldDirection_ = 0;  // +1 upper arrow held, -1 lower, 0 none
    QTimer repeat_;
};

// The pad's steppers and the dial's: the same control under the names the window layout uses.
class MyBlickStepperQm3 : public MyStepperQm3 {
    Q_OBJECT
public:
    using MyStepperQm3::MyStepperQm3;
};

class MyRotorStepperQm3 : public MyStepperQm3 {
    Q_OBJECT
public:
    using MyStepperQm3::MyStepperQm3;
};
