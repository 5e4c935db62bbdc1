// The coverage seed field: a whole number, typed or set. Apply reads the text (beyond the int32
// range it saturates; unparsable text shows the stored number again) and sends the action; the
// dialog keeps the seed in 0..999.
#pragma once

#include <cstdint>

#include "control_family.h"
#include "value_field.h"

class MyTextFieldIntegerQm3 : public ValueField {
    Q_OBJECT
public:
    explicit MyTextFieldIntegerQm3(QWidget* parent = nullptr);

    // Stores the number and shows it with "%d"; valueChanged when it changed.
    void setValue(int32_t value);
    int32_t iValue() const { return iValue_; }

    void Apply() override;
    QString restoredText() const override;
    bool sendAction() {
        emit actionSent();
        return true;
    }

signals:
    void valueChanged(int32_t value);
    void actionSent();

private:
    int32_t iValue_ = 0;
};
