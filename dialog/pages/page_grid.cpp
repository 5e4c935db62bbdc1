/*
 * Lays a settings page into a two-column QGridLayout in which each value cell takes two grid rows,
 * with its caption above and its control below, while headings, gaps and full-width items take one
 * row across both columns. All placement methods share a cursor, row_ and column_. A cell fills
 * column 0 and then column 1, and closeRow moves down two rows once both halves are used.
 * Headings, gaps, full-width rows and widgets, and finish all close a half-filled row first, so a
 * lone cell leaves column 1 empty. finish stretches the row after the last one, so the content
 * stays packed at the top.
 */
#include "page_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dialog/dialog_look.h"

namespace {

// Fixed width of a caption that row() places beside its controls, so that the controls of
// successive rows start at the same x.
constexpr int kCaptionWidth = 76;  // the caption column of the pop-ups

}  // namespace

PageGrid::PageGrid(QWidget* page) : page_(page), grid_(new QGridLayout(page)) {
    grid_->setContentsMargins(12, 10, 12, 10);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(2);
    // Equal stretch keeps both cell columns the same width, whatever they hold.
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
}

QLabel* PageGrid::caption(const QString& text) {
    auto* label = new QLabel(text, page_);
    label->setFont(DialogLook::labelFont());
    // Bottom alignment keeps the caption close to its control, which sits in the grid row below.
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return label;
}

void PageGrid::closeRow() {
    // At column 0 there is nothing to close, so repeated calls leave the cursor where it is. A
    // cell spans two grid rows, hence the step of 2.
    if (column_ == 0) return;
    row_ += 2;
    column_ = 0;
}

void PageGrid::place(QWidget* captionOrNull, QWidget* widget) {
    widget->setParent(page_);
    if (captionOrNull) grid_->addWidget(captionOrNull, row_, column_);
    grid_->addWidget(widget, row_ + 1, column_);
    // The second cell of a pair closes the row. For example, two cells placed at row_ 0 use grid
    // rows 0 and 1 in columns 0 and 1, and the next cell starts at row 2.
    if (++column_ == 2) closeRow();
}

void PageGrid::heading(const QString& text) {
    closeRow();
    // No gap above a heading that is the first item on the page.
    if (row_ > 0) gap(4);
    auto* label = new QLabel(text, page_);
    label->setFont(DialogLook::headingFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DialogLook::secondaryText());
    label->setPalette(palette);
    // The heading takes one grid row across both columns; gap(2) then adds a 2-pixel row beneath
    // it.
    grid_->addWidget(label, row_++, 0, 1, 2);
    gap(2);
}

ControlSlot* PageGrid::cell(const QString& text, ControlSlot::Kind kind) {
    auto* slot = new ControlSlot(kind, {}, page_);
    // An empty caption places the control with no label, and the caption row of that cell stays
    // empty.
    QLabel* label = text.isEmpty() ? nullptr : caption(text);
    slot->setCaptionLabel(label);
    place(label, slot);
    return slot;
}

QLabel* PageGrid::cell(const QString& text, QWidget* widget) {
    QLabel* label = text.isEmpty() ? nullptr : caption(text);
    place(label, widget);
    return label;
}

void PageGrid::stack(std::initializer_list<QWidget*> widgets) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(4, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch(1);
    for (QWidget* w : widgets) {
        w->setParent(page_);
        column->addWidget(w);
    }
    column->addStretch(1);
    // Beside a value cell, centred on its caption and control together.
    grid_->addLayout(column, row_, column_, 2, 1);
    if (++column_ == 2) closeRow();
}

void PageGrid::placeLayout(QLayout* layout) {
    closeRow();
    grid_->addLayout(layout, row_++, 0, 1, 2);
}

QLabel* PageGrid::popUp(const QString& text, QComboBox* combo, const QStringList& items) {
    combo->setParent(page_);
    combo->addItems(items);
    combo->setFont(DialogLook::labelFont());
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The longest geometry title would otherwise set the page's width.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return row(text, {combo});
}

QLabel* PageGrid::row(const QString& text, std::initializer_list<QWidget*> widgets) {
    QLabel* label = text.isEmpty() ? nullptr : caption(text);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    if (label) {
        // In a row the caption sits to the left of its controls, so it is centred vertically
        // instead of bottom-aligned.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFixedWidth(kCaptionWidth);
        line->addWidget(label);
    }
    bool stretches = false;
    for (QWidget* w : widgets) {
        w->setParent(page_);
        line->addWidget(w);
        stretches = stretches || w->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
    }
    // If any widget is Expanding it takes the spare width; otherwise a trailing stretch packs the
    // widgets to the left.
    if (!stretches) line->addStretch(1);
    placeLayout(line);
    return label;
}

void PageGrid::wide(QWidget* widget) {
    closeRow();
    widget->setParent(page_);
    grid_->addWidget(widget, row_++, 0, 1, 2);
}

QWidget* PageGrid::captioned(const QString& text, QWidget* widget, QLabel** label) {
    auto* box = new QWidget(page_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* title = caption(text);
    title->setParent(box);
    column->addWidget(title);
    widget->setParent(box);
    column->addWidget(widget);
    // label is optional; pass null when the caller does not need the caption.
    if (label) *label = title;
    return box;
}

void PageGrid::gap(int pixels) {
    closeRow();
    // A gap is an empty grid row with a minimum height.
    grid_->setRowMinimumHeight(row_++, pixels);
}

void PageGrid::finish() {
    closeRow();
    grid_->setRowStretch(row_++, 1);
}
