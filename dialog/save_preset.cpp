#include "save_preset.h"

#include <strings.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "dialog/controls/control_style.h"
#include "dialog/controls/my_check_box.h"
#include "dialog_bridge.h"
#include "engine/platform/alerts.h"
#include "engine/platform/hooks.h"
#include "engine/presets/preset_file.h"
#include "engine/presets/preset_lists.h"

QPointer<SavePresetControlQm3> savePresetControl;

namespace {

constexpr const char* kStartName = "PresetName";

// The typed text as bytes for the name rule, at most kSaveNameCapacity - 1 of them (a longer name
// is refused as too long either way). A NUL typed into the field stays a control character, so
// that the rule refuses it instead of the name ending there.
void typedBytes(const QString& text, char* name) {
    QByteArray bytes = text.toUtf8().left(qsizetype(kSaveNameCapacity - 1));
    bytes.replace('\0', '\x01');
    std::memcpy(name, bytes.constData(), size_t(bytes.size()) + 1);
}

// The entry of the list of kind that equals name without regard to letter case, or nullptr.
const char* listedSpelling(const char* name, uint8_t kind) {
    char** list = kind == kListUser ? PresetsListUser : kind == kListBasic ? PresetsListBasic : nullptr;
    const int32_t count = kind == kListUser ? PresetsListUserCount : kind == kListBasic ? PresetsListBasicCount : 0;
    for (int32_t i = 0; list && i < count; ++i)
        if (list[i] && strcasecmp(list[i], name) == 0) return list[i];
    return nullptr;
}

}  // namespace

void SavePresetTextFieldQm3::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (savePresetControl && savePresetControl->iOK()) savePresetControl->iOK()->setEnabled(!text().isEmpty());
}

SavePresetControlQm3::SavePresetControlQm3(QObject* parent) : QObject(parent) {
    savePresetControl = this;
    saveParamWindow = new QDialog;
    saveParamWindow->setWindowTitle(QStringLiteral("Save Preset"));
    saveParamWindow->setModal(true);
    QPalette palette = saveParamWindow->palette();
    palette.setColor(QPalette::Window, ControlStyle::color(ControlStyle::kWindow));
    saveParamWindow->setPalette(palette);

    auto* prompt = new QLabel(QStringLiteral("Preset name:"), saveParamWindow);
    prompt->setFont(ControlStyle::regularFont());
    iFileName_ = new SavePresetTextFieldQm3(saveParamWindow);
    iFileName_->setFont(ControlStyle::regularFont());
    iFileName_->setMinimumWidth(260);
    // Keep typing from enabling OK after a paste or a drop as well as after a key.
    connect(iFileName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        iOK_->setEnabled(!text.isEmpty());
        setRefusal(QString());
    });
    refusal_ = new QLabel(saveParamWindow);
    refusal_->setFont(ControlStyle::smallFont());
    refusal_->setWordWrap(true);
    QPalette warning = refusal_->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB4, 0x23, 0x18));
    refusal_->setPalette(warning);
    refusal_->hide();

    iCancel_ = new MyCheckBoxQm3(saveParamWindow, MyCheckBoxQm3::Look::PushButton);
    iCancel_->setMyCaption(QStringLiteral("Cancel"));
    iCancel_->setEnabled(true);
    iOK_ = new MyCheckBoxQm3(saveParamWindow, MyCheckBoxQm3::Look::PushButton);
    iOK_->setMyCaption(QStringLiteral("Save"));
    iOK_->setEnabled(true);
    for (MyCheckBoxQm3* button : {iCancel_, iOK_}) button->setMinimumWidth(84);
    connect(iOK_, &MyCheckBoxQm3::actionSent, this, &SavePresetControlQm3::OKPress);
    connect(iCancel_, &MyCheckBoxQm3::actionSent, this, &SavePresetControlQm3::CancelPress);
    // Return saves, Escape cancels, as in any name prompt.
    connect(iFileName_, &QLineEdit::returnPressed, this, [this] {
        if (iOK_->isEnabled()) OKPress();
    });
    connect(saveParamWindow, &QDialog::rejected, this, [this] { isOk = 0; });

    QVBoxLayout* column = ControlStyle::smallWindowColumn(saveParamWindow, 8);
    column->addWidget(prompt);
    column->addWidget(iFileName_);
    column->addWidget(refusal_);
    column->addSpacing(6);
    column->addLayout(ControlStyle::okCancelRow(iCancel_, iOK_));
}

SavePresetControlQm3::~SavePresetControlQm3() { delete saveParamWindow; }

int SavePresetControlQm3::showWindow() {
    iOK_->setEnabled(!iFileName_->text().isEmpty());
    iFileName_->selectAll();
    iFileName_->setFocus();
    saveParamWindow->raise();
    const int code = saveParamWindow->exec();
    saveParamWindow->hide();
    return code == QDialog::Accepted ? 1 : 0;
}

void SavePresetControlQm3::OKPress() {
    isOk = 1;
    saveParamWindow->done(QDialog::Accepted);
}

void SavePresetControlQm3::CancelPress() {
    isOk = 0;
    saveParamWindow->done(QDialog::Rejected);
}

void SavePresetControlQm3::setRefusal(const QString& text) {
    refusal_->setText(text);
    refusal_->setVisible(!text.isEmpty());
    saveParamWindow->adjustSize();
}

QString SavePresetControlQm3::refusal() const { return refusal_->text(); }

int16_t SavePresetControlQm3::GetSaveName(char* name, uint8_t kind) {
    if (!name) return SaveNameCancelled;
    if (!savePresetControl) {
        // The name window belongs to the dialog; without a user at a display there is none.
        if (!LoadApplicationEnvironment()) {
            std::fprintf(stderr, "QuillmarkIII: saving a preset needs the settings dialog; nothing saved.\n");
            return SaveNameCancelled;
        }
        new SavePresetControlQm3(qApp);
    }
    SavePresetControlQm3* control = savePresetControl;
    if (!*name) std::strcpy(name, kStartName);
    control->iFileName()->setText(QString::fromLatin1(name));
    control->setRefusal(QString());
    for (;;) {
        if (control->showWindow() != 1 || !savePresetControl) return SaveNameCancelled;
        const QString typed = control->iFileName()->text();
        if (typed.isEmpty()) return SaveNameCancelled;
        char candidate[kSaveNameCapacity];
        typedBytes(typed, candidate);
        CutPresetExtension(candidate);
        if (const char* refusal = PresetNameRefusal(candidate)) {
            control->setRefusal(QString::fromLatin1(refusal));
            continue;
        }
        std::memcpy(name, candidate, std::strlen(candidate) + 1);
        if (!FileIsPresent(name, kind)) return SaveNameNew;
        char question[kSaveNameCapacity + 96];
        std::snprintf(question, sizeof question, "The file %s.%s already exist!\n Do you want replace it?", name,
                      kPresetExtension);
        if (YesNoAlert(question)) {
            // Names match without regard to letter case, files here do not: the preset replaced
            // is the one listed, under its own spelling.
            if (const char* listed = listedSpelling(name, kind)) std::memcpy(name, listed, std::strlen(listed) + 1);
            return SaveNameReplace;
        }
        control->iFileName()->setText(QString::fromLatin1(name));
    }
}
