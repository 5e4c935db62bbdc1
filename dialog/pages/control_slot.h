// A place on a page that holds one control. Until the control's owner puts the real control in
// (setControl), the slot draws a quiet sketch of it at its size, so the window keeps its geometry.
#pragma once

#include <QString>
#include <QWidget>

class ControlSlot : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Slider, CheckBox, PushButton, ImageButton, Pad, Dial, InkStrip, ColorButton, IntegerField, List, PaperStrip };

    ControlSlot(Kind kind, const QString& caption, QWidget* parent = nullptr);

    // Puts the control in (the slot takes it as a child and fills itself with it); the sketch
    // goes. A second control replaces the first, which is deleted.
    void setControl(QWidget* control);
    QWidget* control() const { return control_; }
    Kind kind() const { return kind_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QString caption_;
    QWidget* control_ = nullptr;
};
