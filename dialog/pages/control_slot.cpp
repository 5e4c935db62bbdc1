#include "control_slot.h"

#include <QHBoxLayout>
#include <QPainter>

#include "../dialog_look.h"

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
    if (control == control_) return;
    delete control_;
    control_ = control;
    if (control_) layout()->addWidget(control_);
    updateGeometry();
    update();
}

QSize ControlSlot::sizeHint() const {
    if (control_) return control_->sizeHint();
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

void ControlSlot::paintEvent(QPaintEvent*) {
    if (control_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor line = DialogLook::placeholderLine(), fill = DialogLook::placeholderFill();
    painter.setPen(QPen(line, 1));
    painter.setBrush(fill);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setFont(DialogLook::labelFont());
    switch (kind_) {
        case Kind::Slider: {
            // A track with a value box at its end, as the slider will stand.
            const qreal field = 46;
            const QRectF track(r.left() + 2, r.center().y() - 2, r.width() - field - 10, 4);
            painter.drawRoundedRect(track, 2, 2);
            painter.drawRoundedRect(QRectF(r.right() - field, r.top(), field, r.height()), 4, 4);
            break;
        }
        case Kind::CheckBox: {
            const QRectF box(r.left() + 1, r.center().y() - 7, 14, 14);
            painter.drawRoundedRect(box, 3, 3);
            painter.setPen(DialogLook::text());
            painter.drawText(QRectF(box.right() + 6, r.top(), r.width(), r.height()), Qt::AlignVCenter, caption_);
            break;
        }
        case Kind::Pad:
        case Kind::Dial:
            if (kind_ == Kind::Dial)
                painter.drawEllipse(r.adjusted(2, 2, -2, -2));
            else
                painter.drawRoundedRect(r, 6, 6);
            painter.setPen(line);
            painter.drawLine(QPointF(r.center().x(), r.top() + 10), QPointF(r.center().x(), r.bottom() - 10));
            painter.drawLine(QPointF(r.left() + 10, r.center().y()), QPointF(r.right() - 10, r.center().y()));
            break;
        default:
            painter.drawRoundedRect(r, 4, 4);
            if (!caption_.isEmpty()) {
                painter.setPen(DialogLook::secondaryText());
                painter.drawText(r, Qt::AlignCenter, caption_);
            }
            break;
    }
}
