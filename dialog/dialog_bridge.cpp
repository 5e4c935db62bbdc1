#include "dialog_bridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../engine/platform/alerts.h"
#include "../host/bridge_state.h"
#include "dialog_main.h"
#include "dialog_state.h"
#include "views/layer_tabs.h"
#include "views/preview.h"

uint8_t _AlwaysComposite = 0;

namespace {

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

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

// Alerts show windows whenever a user can see them; the check happens at each alert.
const struct PresenterInstaller {
    PresenterInstaller() { SetAlertPresenter(&kQtPresenter); }
} kInstallPresenter;

}  // namespace

bool HasInteractiveDisplay() {
    if (qApp) {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }
    if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa && (startsWith(qpa, "offscreen") || startsWith(qpa, "minimal")))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

bool LoadApplicationEnvironment() {
    if (!HasInteractiveDisplay()) return false;
    if (!qApp) {
        // The application object lives until the process ends; the host may own one already.
        static int argc = 1;
        static char name[] = "QuillmarkIII";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return true;
}

int16_t ShowDialogMain() {
    if (!HasInteractiveDisplay()) {
        std::fprintf(stderr, "QuillmarkIII: the settings dialog needs an interactive display; cancelled.\n");
        return 0;
    }
    LoadApplicationEnvironment();
    // A fresh controller per run; it is released once the run has ended.
    auto* controller = new dialogmainQm3;
    const int16_t code = controller->showWindow();
    delete controller;
    return code;
}

void SETPROGRESSOR_DLG(float done, float total) {
    if (dialogMainControl) dialogMainControl->SetProgress(done, total);
}

int16_t GetLayersUIState() {
    if (!DialogActive || !_LayersUICocoa || !dialogMainControl) return 0;
    return dialogMainControl->Get_m_Page() == DialogPageSpecial ? _LayersUICocoa->Get_m_StateSpecial()
                                                                 : _LayersUICocoa->Get_m_StateEngraving();
}

int32_t GetPreviewStarti() {
    return dialogMainControl && dialogMainControl->iPreview ? int32_t(dialogMainControl->iPreview->Starti) : 0;
}

int32_t GetPreviewStartj() {
    return dialogMainControl && dialogMainControl->iPreview ? int32_t(dialogMainControl->iPreview->Startj) : 0;
}

float GetDefaultValue(const QObject* control) {
    return dialogMainControl ? dialogMainControl->getDefaultValue(control) : 0.0f;
}

void GetDefaultValues(const QObject* control, float* first, float* second) {
    if (dialogMainControl) {
        dialogMainControl->getDefaultValues(control, first, second);
        return;
    }
    if (first) *first = 0.0f;
    if (second) *second = 0.0f;
}
