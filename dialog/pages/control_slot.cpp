/*
 * Holds at most one control and fills itself edge to edge with it through a margin-free layout.
 * Before a control arrives, sizeHint answers a fixed size for each kind, measuring the caption for
 * check boxes and push buttons. Afterwards it reports the control's own hint, clamped to the
 * control's limits. Sliders, strips and lists stretch sideways, lists also stretch in height, and
 * minimumSizeHint lets only the sideways-stretching kinds shrink.
 */
#include "control_slot.h"

#include <QHBoxLayout>

ControlSlot::ControlSlot(Kind kind, const QString& caption, QWidget* parent)
    : QWidget(parent), kind_(kind), caption_(caption) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool stretches = kind == Kind::Slider || kind == Kind::InkStrip || kind == Kind::List || kind == Kind::PaperStrip;
    setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  kind == Kind::List ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}

void ControlSlot::setControl(QWidget* control) {
    // Passing the same control again returns early, so the slot never deletes the control it is
    // keeping.
    if (control == control_) return;
    // The previous control is deleted. A null argument empties the slot, and the kind's fixed size
    // applies again.
    delete control_;
    control_ = control;
    if (control_) layout()->addWidget(control_);
    updateGeometry();
    update();
}

QSize ControlSlot::sizeHint() const {
    // A control of fixed size is that size, whatever it would like.
    if (control_) return control_->sizeHint().expandedTo(control_->minimumSize()).boundedTo(control_->maximumSize());
    switch (kind_) {
        case Kind::Slider: return QSize(196, 22);
        case Kind::CheckBox: return QSize(fontMetrics().horizontalAdvance(caption_) + 24, 20);
        case Kind::PushButton: return QSize(std::max(72, fontMetrics().horizontalAdvance(caption_) + 24), 22);
        case Kind::ImageButton: return QSize(22, 22);
        case Kind::Pad: return QSize(84, 84);
        case Kind::Dial: return QSize(84, 84);
        case Kind::InkStrip: return QSize(180, 30);
        case Kind::ColorButton: return QSize(44, 22);
        case Kind::IntegerField: return QSize(56, 22);
        case Kind::List: return QSize(180, 120);
        case Kind::PaperStrip: return QSize(280, 72);
    }
    return QSize(22, 22);
}

QSize ControlSlot::minimumSizeHint() const {
    const QSize wanted = sizeHint();
    if (sizePolicy().horizontalPolicy() != QSizePolicy::Expanding) return wanted;
    const QSize least = control_ ? control_->minimumSizeHint() : QSize();
    // A stretching slot may shrink to its control's minimum width, but not below 60. An empty
    // slot, or one whose control has no valid minimum, may shrink to 100, and neither ever goes
    // past the wanted width. A slider with control minimum 40 gives min(196, 60) = 60, and an
    // empty list gives min(180, 100) = 100.
    return {std::min(wanted.width(), least.isValid() ? std::max(least.width(), 60) : 100), wanted.height()};
}
