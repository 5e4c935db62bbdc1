#include "my_text_field_integer.h"

MyTextFieldIntegerQm3::MyTextFieldIntegerQm3(QWidget* parent) : ValueField(parent) { setText(restoredText()); }

void MyTextFieldIntegerQm3::setValue(int32_t value) {
    setText(QString::number(value));
    if (value == iValue_) return;
    iValue_ = value;
    emit valueChanged(iValue_);
}

QString MyTextFieldIntegerQm3::restoredText() const { return QString::number(iValue_); }

void MyTextFieldIntegerQm3::Apply() {
    const std::optional<int32_t> typed = ParseTypedInteger(text());
    if (!typed) {
        restore();
        return;
    }
    // The field shows the number it keeps (a saturated or truncated entry included).
    setText(QString::number(*typed));
    // The number typed again is no edit.
    if (*typed == iValue_) return;
    iValue_ = *typed;
    emit valueChanged(iValue_);
    sendAction();
}
