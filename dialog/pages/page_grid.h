// Builds a settings page on a grid of two equal columns: pop-ups across the page with their caption
// on the left, value controls in cells (a caption over its control) two to a row, and quiet group
// headings between.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <initializer_list>

#include "control_slot.h"

class QComboBox;

class PageGrid {
public:
    explicit PageGrid(QWidget* page);

    void heading(const QString& text);
    // A cell in the next free half of a row: a caption over a slot. The slot knows its caption.
    ControlSlot* cell(const QString& caption, ControlSlot::Kind kind);
    // A cell holding any widget under a caption (none when empty); returns the caption.
    QLabel* cell(const QString& caption, QWidget* widget);
    // A cell of widgets stacked one over the other (check boxes).
    void stack(std::initializer_list<QWidget*> widgets);
    // A pop-up across the page with its items; returns its caption.
    QLabel* popUp(const QString& caption, QComboBox* combo, const QStringList& items);
    // Widgets side by side across the page, after a caption when one is given; returns the caption.
    QLabel* row(const QString& caption, std::initializer_list<QWidget*> widgets);
    // A widget across the page.
    void wide(QWidget* widget);
    // A widget under a caption, as one widget (for rows of unequal parts); the caption in `label`.
    QWidget* captioned(const QString& caption, QWidget* widget, QLabel** label);
    void gap(int pixels);
    // Fills what is left below the last row.
    void finish();

private:
    QLabel* caption(const QString& text);
    // Starts a new row when the current one is half full.
    void closeRow();
    void place(QWidget* captionOrNull, QWidget* widget);
    void placeLayout(QLayout* layout);

    QWidget* page_;
    QGridLayout* grid_;
    int row_ = 0;     // the next free grid row
    int column_ = 0;  // the next free column of a cell row (0 or 1)
};
