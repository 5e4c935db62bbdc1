// A place on a page that holds one control. Until the control's owner puts the real control in
// (setControl), the slot asks for the room its kind of control takes, so the window keeps its
// geometry whoever makes the control. Every slot is filled before the window first shows.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

class ControlSlot : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Slider, CheckBox, PushButton, ImageButton, Pad, Dial, InkStrip, ColorButton, IntegerField, List, PaperStrip };

    ControlSlot(Kind kind, const QString& caption, QWidget* parent = nullptr);

    // Puts the control in (the slot takes it as a child and fills itself with it); the sketch
    // goes. A second control replaces the first, which is deleted.
    void setControl(QWidget* control);
    QWidget* control() const { return control_; }
    // The caption of the slot's row, which turns grey with the control.
    void setCaptionLabel(QLabel* caption) { captionLabel_ = caption; }
    QLabel* captionLabel() const { return captionLabel_; }
    Kind kind() const { return kind_; }

    QSize sizeHint() const override;
    // Controls that stretch may be narrower than they would like; the others keep their size.
    QSize minimumSizeHint() const override;

private:
    Kind kind_;
    QString caption_;
    QWidget* control_ = nullptr;
    QLabel* captionLabel_ = nullptr;
};
