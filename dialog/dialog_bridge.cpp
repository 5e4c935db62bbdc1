#include "dialog_bridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

#include "dialog/about/about_controller.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog_main.h"
#include "dialog_state.h"
#include "engine/platform/alerts.h"
#include "engine/platform/hooks.h"
#include "save_preset.h"
#include "sdk/window_system.h"

namespace {

void showQtMessage(const char* title, const char* text) {
    if (!LoadApplicationEnvironment()) {
        std::fprintf(stderr, "%s: %s\n", title, text ? text : "");
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title), QString::fromUtf8(title), QMessageBox::Ok);
    box.setInformativeText(QString::fromUtf8(text ? text : ""));
    box.exec();
}

bool askQtYesNo(const char* title, const char* text) {
    if (!LoadApplicationEnvironment()) {
        std::fprintf(stderr, "%s: %s\n", title, text ? text : "");
        return false;
    }
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(title), QString::fromUtf8(title),
                    QMessageBox::Yes | QMessageBox::No);
    box.setInformativeText(QString::fromLocal8Bit(text ? text : ""));
    return box.exec() == QMessageBox::Yes;
}

constexpr AlertPresenter kQtPresenter{showQtMessage, askQtYesNo};

// The layer tabs' state of the page shown; Composite without a running dialog.
int16_t layerView() {
    if (!DialogActive || !_LayersUICocoa || !dialogMainControl) return 0;
    return dialogMainControl->Get_m_Page() == DialogPageSpecial ? _LayersUICocoa->Get_m_StateSpecial()
                                                                 : _LayersUICocoa->Get_m_StateEngraving();
}

int32_t previewOriginI() {
    return dialogMainControl && dialogMainControl->iPreview ? int32_t(dialogMainControl->iPreview->Starti) : 0;
}

int32_t previewOriginJ() {
    return dialogMainControl && dialogMainControl->iPreview ? int32_t(dialogMainControl->iPreview->Startj) : 0;
}

void redrawPresetList(uint8_t kind) {
    if (dialogMainControl) dialogMainControl->UpdateMyList(kind);
}

bool makeApplication() { return qmwindows::MakeWindowApplication("QuillmarkIII"); }

int16_t runDialog() {
    if (!LoadApplicationEnvironment()) {
        const std::string why = qmwindows::UnansweredDisplay();
        std::fprintf(stderr, "QuillmarkIII: the settings dialog needs an interactive display%s; cancelled.\n",
                     why.empty() ? "" : (" (" + why + ")").c_str());
        return 0;
    }
    // A fresh controller per run; it is released once the run has ended.
    auto* controller = new dialogmainQm3;
    const int16_t code = controller->showWindow();
    delete controller;
    return code;
}

void dialogProgress(float done, float total) {
    if (dialogMainControl) dialogMainControl->SetProgress(done, total);
}

// The dialog's answers to the engine; each does nothing while no controller lives.
constexpr DialogHooks kDialogHooks{
    .layersUIState = layerView,
    .previewStarti = previewOriginI,
    .previewStartj = previewOriginJ,
    .saveName = SavePresetControlQm3::GetSaveName,
    .updateTableView = redrawPresetList,
    .layersUISynch = LayersUICocoaQm3::LayersUISynch,
};

// The dialog's answers to the host bridge.
constexpr BridgeDialogHooks kBridgeHooks{
    .showDialogMain = runDialog,
    .showAboutDlg = ShowAboutWindow,
    .loadApplicationEnvironment = makeApplication,
    .progress = dialogProgress,
};

// Alerts show windows whenever a user can see them; the check happens at each alert. The engine
// and the bridge ask the dialog whenever it runs. The plug-in links the dialog whole, so this
// runs although nothing outside the dialog names it.
const struct PresenterInstaller {
    PresenterInstaller() {
        SetAlertPresenter(&kQtPresenter);
        SetDialogHooks(&kDialogHooks);
        SetBridgeDialogHooks(&kBridgeHooks);
    }
} kInstallPresenter;

}  // namespace

bool HasInteractiveDisplay() { return qmwindows::WindowsReachUser(); }
