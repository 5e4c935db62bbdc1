// Builds a settings page as one column of rows: a caption on the left, its control on the right,
// and quiet group headings between.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QString>

#include "control_slot.h"

class QComboBox;

class PageGrid {
public:
    explicit PageGrid(QWidget* page);

    void heading(const QString& text);
    // A caption and a slot for a control; returns the slot.
    ControlSlot* slot(const QString& caption, ControlSlot::Kind kind, const QString& sketch = {});
    // A caption label (returned, for the labels the controller greys) and a pop-up with items.
    QLabel* popUp(const QString& caption, QComboBox* combo, const QStringList& items);
    // Any widget across both columns, or in the control column only.
    void wide(QWidget* widget);
    void inControlColumn(QWidget* widget);
    // A row of widgets side by side in the control column, under a caption when one is given;
    // returns the caption's label (null without one).
    QLabel* row(const QString& caption, std::initializer_list<QWidget*> widgets);
    void controlRow(std::initializer_list<QWidget*> widgets) { row({}, widgets); }
    void gap(int pixels);
    // Fills what is left below the last row.
    void finish();

private:
    QLabel* caption(const QString& text);

    QWidget* page_;
    QGridLayout* grid_;
    int row_ = 0;
};
