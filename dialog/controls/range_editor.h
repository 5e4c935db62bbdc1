// The modal range editor a right click on a slider opens: the slider's value and visible range as
// three fields, checked against each other and the allowed range as they are applied. Each
// correction shows the corrected value and beeps; OK is never refused.
#pragma once

#include <QDialog>
#include <QPointer>

#include "control_family.h"
#include "value_field.h"

class QLabel;
class MyCheckBoxQm3;

// A field of the range editor: the number it last read (`iValue`), shown as "%d" of its truncation
// in integer mode, else "%0.2f". Apply shows what it read and reports applied().
class MyTextFieldRangeQm3 : public ValueField {
    Q_OBJECT
public:
    explicit MyTextFieldRangeQm3(QWidget* parent = nullptr);

    float iValue() const { return iValue_; }
    void setIValue(float value) { iValue_ = value; }
    bool isInteger() const { return isInteger_; }
    void setIsInteger(bool integer) { isInteger_ = integer; }
    QString StringValue(float value) const { return FormatValue(value, isInteger_); }

    void Apply() override;
    QString restoredText() const override { return StringValue(iValue_); }

signals:
    void applied();

private:
    float iValue_ = 0.0f;
    bool isInteger_ = false;
};

class RangeEditControllerQm3 : public QDialog {
    Q_OBJECT
public:
    explicit RangeEditControllerQm3(QWidget* parent = nullptr);
    ~RangeEditControllerQm3() override;

    // Shows the values, runs the window modally: 1 OK, 0 Cancel.
    int showWindow();
    // The labels and fields from the six values.
    void SetControllers();

    float CurValue = 0.0f, CurMin = 0.0f, CurMax = 0.0f, AllowedMin = 0.0f, AllowedMax = 0.0f;
    bool isInteger = false;

    // The field actions: each checks its value and corrects it (with a beep) where it must.
    void iValueEChanged();
    void iCurMinEChanged();
    void iCurMaxEChanged();
    // OK applies the three fields (value, maximum, minimum) and ends with 1. Cancel while a field
    // is being edited only abandons that edit; otherwise it ends with 0.
    void OKPress();
    void CancelPress();

    MyTextFieldRangeQm3* iValueE;
    MyTextFieldRangeQm3* iCurMinE;
    MyTextFieldRangeQm3* iCurMaxE;
    QLabel* iValueL;
    QLabel* iCurRangeL;
    QLabel* iValTypeL;
    QLabel* iAllowedRangeL;
    MyCheckBoxQm3* iOKBtn;
    MyCheckBoxQm3* iCancelBtn;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void correct(MyTextFieldRangeQm3* field, float value);
};

// The one range editor while it exists; cleared when it goes.
extern QPointer<RangeEditControllerQm3> rangeEditController;

// Opens the range editor on value, min and max; on OK they take the edited values and the answer
// is true, on Cancel they stay as they were.
bool ShowRangeDlg(bool isInteger, float& value, float& min, float& max, float allowedMin, float allowedMax,
                  QWidget* parent = nullptr);
