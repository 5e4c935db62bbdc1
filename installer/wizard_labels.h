// The wizard's two kinds of label: a step of the step column, and a folder path on one line.
#pragma once

#include <QLabel>

// Where a step stands: done (or skipped), the one the user is at, or still to come.
enum class StepState { Done, Active, Pending };

// One step of the column: a bullet and the step's name, both in the colour the window gives the
// state. The current step is bold with a full bullet, the steps done or skipped have a small dot,
// the steps to come a ring.
class StepLabel : public QLabel {
public:
    StepLabel(const QString& text, QWidget* parent);
    void setState(StepState state, const QColor& colour);
    StepState state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StepState state_ = StepState::Pending;
};

// A folder path on one line: elided in the middle when the page is too narrow, whole in its tooltip.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent);
    void setPath(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
};
