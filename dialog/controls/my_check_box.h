// The dialog's own button: a check box, or a push button that draws its centred caption ("Save",
// "Random", "OK", ...). It acts on the release that ends a press, wherever the pointer is then: the
// state flips (check box) and actionSent() follows. A disabled one ignores the mouse altogether, so
// its shown state never changes without its action. Space acts too.
#pragma once

#include <QAbstractButton>

#include "control_family.h"

class MyCheckBoxQm3 : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { CheckBox, PushButton };

    explicit MyCheckBoxQm3(QWidget* parent = nullptr, Look look = Look::CheckBox);

    void setLook(Look look);
    Look look() const { return look_; }
    // The push button's caption.
    void setMyCaption(const QString& caption);
    QString MyCaption() const { return MyCaption_; }
    // A horizontal shift of the caption.
    void setAligmentCorrect(float shift);
    bool sendAction() {
        emit actionSent();
        return true;
    }

    QSize sizeHint() const override;

signals:
    // Also toggled(bool) and clicked() of the base class.
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look look_;
    QString MyCaption_;
    float AligmentCorrect = 0.0f;
    bool hovered_ = false;
};
