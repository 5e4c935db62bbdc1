#include "page_grid.h"

#include <QComboBox>
#include <QHBoxLayout>

#include "../dialog_look.h"

PageGrid::PageGrid(QWidget* page) : page_(page), grid_(new QGridLayout(page)) {
    grid_->setContentsMargins(12, 12, 12, 10);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(3);
    grid_->setColumnMinimumWidth(0, 76);
    grid_->setColumnStretch(1, 1);
}

QLabel* PageGrid::caption(const QString& text) {
    auto* label = new QLabel(text, page_);
    label->setFont(DialogLook::labelFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void PageGrid::heading(const QString& text) {
    if (row_ > 0) gap(6);
    auto* label = new QLabel(text, page_);
    label->setFont(DialogLook::headingFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DialogLook::secondaryText());
    label->setPalette(palette);
    grid_->addWidget(label, row_++, 0, 1, 2);
}

ControlSlot* PageGrid::slot(const QString& text, ControlSlot::Kind kind, const QString& sketch) {
    auto* place = new ControlSlot(kind, sketch, page_);
    if (!text.isEmpty()) grid_->addWidget(caption(text), row_, 0);
    grid_->addWidget(place, row_++, 1);
    return place;
}

QLabel* PageGrid::popUp(const QString& text, QComboBox* combo, const QStringList& items) {
    QLabel* label = caption(text);
    combo->setParent(page_);
    combo->addItems(items);
    combo->setFont(DialogLook::labelFont());
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid_->addWidget(label, row_, 0);
    grid_->addWidget(combo, row_++, 1);
    return label;
}

void PageGrid::wide(QWidget* widget) { grid_->addWidget(widget, row_++, 0, 1, 2); }

void PageGrid::inControlColumn(QWidget* widget) { grid_->addWidget(widget, row_++, 1); }

QLabel* PageGrid::row(const QString& text, std::initializer_list<QWidget*> widgets) {
    QLabel* label = text.isEmpty() ? nullptr : caption(text);
    if (label) grid_->addWidget(label, row_, 0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    bool stretches = false;
    for (QWidget* w : widgets) {
        w->setParent(page_);
        line->addWidget(w);
        stretches = stretches || w->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
    }
    if (!stretches) line->addStretch(1);
    grid_->addLayout(line, row_++, 1);
    return label;
}

void PageGrid::gap(int pixels) { grid_->setRowMinimumHeight(row_++, pixels); }

void PageGrid::finish() { grid_->setRowStretch(row_++, 1); }
