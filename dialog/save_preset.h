// The small modal window that asks for a preset's name, and the prompt GetSaveName built on it.
// A typed name becomes a file only when it is a bare ASCII file name that fits the lists; any
// other is refused with a message in the window itself, which stays open.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <cstdint>

class QDialog;
class QLabel;
class MyCheckBoxQm3;

// The name field: OK is enabled exactly when the field holds text.
class SavePresetTextFieldQm3 : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

class SavePresetControlQm3 : public QObject {
    Q_OBJECT
public:
    // Records itself in savePresetControl and builds the window (hidden).
    explicit SavePresetControlQm3(QObject* parent = nullptr);
    ~SavePresetControlQm3() override;

    // Shows the window modally: 1 Save, 0 Cancel.
    int showWindow();
    void OKPress();
    void CancelPress();

    // The refusal shown under the field (empty hides it).
    void setRefusal(const QString& text);
    QString refusal() const;

    MyCheckBoxQm3* iOK() const { return iOK_; }
    MyCheckBoxQm3* iCancel() const { return iCancel_; }
    SavePresetTextFieldQm3* iFileName() const { return iFileName_; }
    QDialog* window() const { return saveParamWindow; }

    uint8_t isOk = 0;  // the last run ended with Save

private:
    QDialog* saveParamWindow = nullptr;
    MyCheckBoxQm3* iOK_ = nullptr;
    MyCheckBoxQm3* iCancel_ = nullptr;
    SavePresetTextFieldQm3* iFileName_ = nullptr;
    QLabel* refusal_ = nullptr;
};

// The name window of the open dialog; made by the dialog's set-up, cleared when it goes.
extern QPointer<SavePresetControlQm3> savePresetControl;
