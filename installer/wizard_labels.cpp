/*
 * Draws the step column's labels and the one-line path labels. The window sets each step's state
 * and colour; painting then adds a bullet, in the text's colour, in the space the indent leaves at
 * the label's left. Path labels paint their own text, elided in the middle to the label's current
 * width.
 */
#include "wizard_labels.h"

#include <QPainter>

namespace {

constexpr int kBulletSpace = 22;  // from the label's left edge to its text

}  // namespace

// The indent keeps the text clear of the bullet painted in that space.
StepLabel::StepLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setIndent(kBulletSpace); }

// The colour goes into the palette's text colour, which `paintEvent` reads for the bullet, so
// bullet and name always match.
void StepLabel::setState(StepState state, const QColor& colour) {
    state_ = state;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
    QFont font = this->font();
    font.setBold(state == StepState::Active);
    setFont(font);
}

void StepLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::WindowText);
    // The bullet sits 7.5 px from the left edge, within the 22 px indent, halfway down the label.
    const QPointF centre(7.5, height() / 2.0);
    if (state_ == StepState::Pending) {
        painter.setPen(QPen(colour, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 4.5, 4.5);
        return;
    }
    // A radius of 5 for the current step and 3 for done steps; pending steps get a 4.5 ring
    // instead.
    const double radius = state_ == StepState::Active ? 5.0 : 3.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {
    // An ignored width lets a long path shrink into the page instead of widening it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void PathLabel::setPath(const QString& path) {
    setText(path);
    setToolTip(path);
}

void PathLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    // Elides to the label's current width at each paint, so the middle of the path goes first when
    // space runs short.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}
