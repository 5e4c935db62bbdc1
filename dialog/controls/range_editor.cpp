/*
 * Runs the modal editor for a slider's value and visible range: three fields that each report
 * applied() after reading their text, and a dialog that checks each applied number against the
 * others and the allowed range, snapping a bad one and beeping. ShowRangeDlg reuses the one editor
 * in rangeEditController or makes it, writes the six public values, and runs showWindow.
 * showWindow calls SetControllers, which loads those values into the labels and fields, and then
 * runs exec. The caller's value, min and max are copied back only when the run ends with 1.
 */
#include "range_editor.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "control_style.h"
#include "my_check_box.h"

// A QPointer becomes null once the editor it points to is destroyed, so ShowRangeDlg can tell
// whether it must make a new one.
QPointer<RangeEditControllerQm3> rangeEditController;

// --- the range field ---

MyTextFieldRangeQm3::MyTextFieldRangeQm3(QWidget* parent) : ValueField(parent) {}

void MyTextFieldRangeQm3::Apply() {
    // A refused text keeps the number last read, and its check runs on that.
    if (const std::optional<float> typed = ParseTypedNumber(text())) iValue_ = *typed;
    // Only the text is reformatted; in float mode "3.456" shows as "3.46" while iValue_ keeps
    // 3.456. The check connected to applied() therefore works on the unrounded number.
    setText(StringValue(iValue_));
    emit applied();
}

// --- the editor ---

namespace {

// In integer mode, min 0 and max 100 give "0..100".
QString rangeText(float min, float max, bool integer) {
    return FormatValue(min, integer) + QStringLiteral("..") + FormatValue(max, integer);
}

// Secondary labels are the captions; primary ones show the values.
QLabel* makeLabel(const QString& text, QWidget* parent, bool secondary) {
    auto* label = new QLabel(text, parent);
    label->setFont(ControlStyle::smallFont());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText,
               ControlStyle::color(secondary ? ControlStyle::kTextSecondary : ControlStyle::kText));
    label->setPalette(p);
    return label;
}

}  // namespace

// The new editor registers itself, which is why ShowRangeDlg does not keep the result of new.
RangeEditControllerQm3::RangeEditControllerQm3(QWidget* parent) : QDialog(parent) {
    rangeEditController = this;
    setWindowTitle(QStringLiteral("Slider Range"));
    setModal(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ControlStyle::color(ControlStyle::kWindow));
    setPalette(p);
    setAutoFillBackground(true);

    iValueE = new MyTextFieldRangeQm3(this);
    iCurMinE = new MyTextFieldRangeQm3(this);
    iCurMaxE = new MyTextFieldRangeQm3(this);
    iValueL = makeLabel(QString(), this, false);
    iCurRangeL = makeLabel(QString(), this, false);
    iValTypeL = makeLabel(QString(), this, false);
    iAllowedRangeL = makeLabel(QString(), this, false);
    iOKBtn = new MyCheckBoxQm3(this, MyCheckBoxQm3::Look::PushButton);
    iCancelBtn = new MyCheckBoxQm3(this, MyCheckBoxQm3::Look::PushButton);
    iOKBtn->setMyCaption(QStringLiteral("OK"));
    iCancelBtn->setMyCaption(QStringLiteral("Cancel"));
    for (QWidget* w : {static_cast<QWidget*>(iValueE), static_cast<QWidget*>(iCurMinE), static_cast<QWidget*>(iCurMaxE)})
        w->setFixedSize(80, ControlStyle::kFieldHeight);
    iOKBtn->setFixedSize(84, 26);
    iCancelBtn->setFixedSize(84, 26);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    auto addRow = [&](const char* caption, QWidget* right) {
        grid->addWidget(makeLabel(QString::fromLatin1(caption), this, true), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(right, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    };
    addRow("Number type:", iValTypeL);
    addRow("Allowed range:", iAllowedRangeL);
    addRow("Range:", iCurRangeL);
    addRow("Value:", iValueL);
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(4);
    fields->addWidget(makeLabel(QStringLiteral("Minimum"), this, true), 0, 0);
    fields->addWidget(makeLabel(QStringLiteral("Value"), this, true), 0, 1);
    fields->addWidget(makeLabel(QStringLiteral("Maximum"), this, true), 0, 2);
    fields->addWidget(iCurMinE, 1, 0);
    fields->addWidget(iValueE, 1, 1);
    fields->addWidget(iCurMaxE, 1, 2);
    QVBoxLayout* column = ControlStyle::smallWindowColumn(this, 14);
    column->addLayout(grid);
    column->addLayout(fields);
    column->addLayout(ControlStyle::okCancelRow(iCancelBtn, iOKBtn));
    // layout() must already exist here. SetFixedSize keeps the window at its layout's size, so the
    // user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Each field's applied() goes to its own check, and it runs before Apply returns, since sender
    // and receiver live on one thread.
    connect(iValueE, &MyTextFieldRangeQm3::applied, this, &RangeEditControllerQm3::iValueEChanged);
    connect(iCurMinE, &MyTextFieldRangeQm3::applied, this, &RangeEditControllerQm3::iCurMinEChanged);
    connect(iCurMaxE, &MyTextFieldRangeQm3::applied, this, &RangeEditControllerQm3::iCurMaxEChanged);
    connect(iOKBtn, &MyCheckBoxQm3::actionSent, this, &RangeEditControllerQm3::OKPress);
    connect(iCancelBtn, &MyCheckBoxQm3::actionSent, this, &RangeEditControllerQm3::CancelPress);
}

RangeEditControllerQm3::~RangeEditControllerQm3() {
    // This clears the pointer only if it still names this editor, so a newer editor is never
    // unregistered.
    if (rangeEditController == this) rangeEditController = nullptr;
}

// Each field gets both its number and the text made from it, so its text equals restoredText().
// That means no field starts with a pending edit, and Return reaches OK at once.
void RangeEditControllerQm3::SetControllers() {
    iValTypeL->setText(isInteger ? QStringLiteral("Integer") : QStringLiteral("Float"));
    iValueL->setText(FormatValue(CurValue, isInteger));
    iCurRangeL->setText(rangeText(CurMin, CurMax, isInteger));
    iAllowedRangeL->setText(rangeText(AllowedMin, AllowedMax, isInteger));
    const std::pair<MyTextFieldRangeQm3*, float> fields[] = {{iValueE, CurValue}, {iCurMinE, CurMin}, {iCurMaxE, CurMax}};
    for (const auto& [field, value] : fields) {
        field->setIsInteger(isInteger);
        field->setIValue(value);
        field->setText(field->StringValue(value));
    }
}

int RangeEditControllerQm3::showWindow() {
    SetControllers();
    iValueE->setFocus(Qt::OtherFocusReason);
    // The value field's text is selected, so typing replaces it.
    iValueE->selectAll();
    const int code = exec();
    hide();
    // done(1) makes exec return QDialog::Accepted, which is 1; done(0) and closing the window give
    // 0.
    return code == QDialog::Accepted ? 1 : 0;
}

void RangeEditControllerQm3::correct(MyTextFieldRangeQm3* field, float value) {
    // Number and text are set together, so the corrected field has no pending edit left.
    field->setIValue(value);
    field->setText(field->StringValue(value));
    playBeep();
}

void RangeEditControllerQm3::iValueEChanged() {
    const float v = iValueE->iValue();
    if (CurMin <= v && v <= CurMax) {
        CurValue = v;
        return;
    }
    // A value outside the range goes to the nearer end, and a tie goes to CurMin. With range
    // 0..10, 12 gives 10 (2 away versus 12) and -3 gives 0.
    CurValue = std::fabs(v - CurMin) <= std::fabs(v - CurMax) ? CurMin : CurMax;
    correct(iValueE, CurValue);
}

void RangeEditControllerQm3::iCurMinEChanged() {
    const float v = iCurMinE->iValue();
    // The typed number is kept when no test matches. The tests run in order: first against CurMax,
    // then AllowedMin, then AllowedMax. With CurMax 50, 60 gives 49; with AllowedMin 0, -5 gives
    // 0.
    CurMin = v;
    if (v >= CurMax)
        CurMin = CurMax - 1;
    else if (v < AllowedMin)
        CurMin = AllowedMin;
    else if (v >= AllowedMax)
        CurMin = AllowedMax - 1;
    else
        return;
    correct(iCurMinE, CurMin);
}

void RangeEditControllerQm3::iCurMaxEChanged() {
    const float v = iCurMaxE->iValue();
    // This mirrors the minimum. With CurMin 10, an entry of 5 gives 11; with AllowedMax 100, 150
    // gives 100.
    CurMax = v;
    if (v <= CurMin)
        CurMax = CurMin + 1;
    else if (v > AllowedMax)
        CurMax = AllowedMax;
    else if (v <= AllowedMin)
        CurMax = AllowedMin + 1;
    else
        return;
    correct(iCurMaxE, CurMax);
}

void RangeEditControllerQm3::OKPress() {
    // The three Applies run in this order, each with its check. The value is therefore checked
    // against the range as it stood before the maximum and minimum are read.
    iValueE->Apply();
    iCurMaxE->Apply();
    iCurMinE->Apply();
    done(1);
}

void RangeEditControllerQm3::CancelPress() {
    if (AbandonFieldEdit(this)) return;
    done(0);
}

void RangeEditControllerQm3::closeEvent(QCloseEvent* event) {
    // Closing the window is a Cancel that no edit holds up.
    done(0);
    event->accept();
}

// Return and Escape reach here from a field only when it has nothing pending, since the field
// ignores them in that case. They then act as OK and Cancel.
void RangeEditControllerQm3::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        CancelPress();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OKPress();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ShowRangeDlg(bool isInteger, float& value, float& min, float& max, float allowedMin, float allowedMax,
                  QWidget* parent) {
    // The editor is parented to the caller's top-level window and made only when none exists.
    if (!rangeEditController) new RangeEditControllerQm3(parent ? parent->window() : nullptr);
    RangeEditControllerQm3* editor = rangeEditController;
    editor->isInteger = isInteger;
    editor->CurValue = value;
    editor->CurMin = min;
    editor->CurMax = max;
    editor->AllowedMin = allowedMin;
    editor->AllowedMax = allowedMax;
    // On Cancel the caller's references are left untouched.
    if (editor->showWindow() == 0) return false;
    value = editor->CurValue;
    min = editor->CurMin;
    max = editor->CurMax;
    return true;
}
