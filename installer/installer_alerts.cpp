/*
 * Sends every installer alert through one replaceable presenter pointer, which by default points
 * at a presenter built on QMessageBox. Each public function picks a title and style and forwards
 * to the presenter. The standard presenter checks for an interactive display on every call, and
 * without one it prints to standard error and gives the harmless answer. Tests swap the presenter
 * through SetInstallerAlertPresenter.
 */
#include "installer_alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {

// Informational, like any value outside the enum, reaches the default return.
QMessageBox::Icon iconOf(AlertStyle style) {
    switch (style) {
    case AlertStyle::Warning: return QMessageBox::Warning;
    case AlertStyle::Critical: return QMessageBox::Critical;
    case AlertStyle::Informational: break;
    }
    return QMessageBox::Information;
}

class StandardPresenter final : public InstallerAlertPresenter {
public:
    void showMessage(const std::string& title, const std::string& text, AlertStyle style) override {
        if (!InstallerHasInteractiveDisplay()) {
            writeToStandardError(title, text);
            return;
        }
        // The title serves as both the window title and the main message, and the text goes below
        // it as informative text.
        QMessageBox box(iconOf(style), QString::fromStdString(title), QString::fromStdString(title));
        box.setInformativeText(QString::fromStdString(text));
        // Errors name long paths: room for them on few lines.
        box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 420px; }"));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
    }

    bool askContinueCancel(const std::string& title, const std::string& text) override {
        // Nobody there to quit the host: going on would ask again for ever.
        if (!InstallerHasInteractiveDisplay()) {
            writeToStandardError(title, text);
            return false;
        }
        // Unlike showMessage, the text here is the main message.
        QMessageBox box(iconOf(AlertStyle::Informational), QString::fromStdString(title), QString::fromStdString(text));
        QPushButton* go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        QPushButton* stop = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(go);
        // Escape presses Cancel, so closing by keyboard answers false.
        box.setEscapeButton(stop);
        box.exec();
        // The answer is true only when the pressed button is Continue.
        return box.clickedButton() == go;
    }

private:
    static void writeToStandardError(const std::string& title, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        std::fflush(stderr);
    }
};

StandardPresenter gStandardPresenter;
// This pointer is never null, because SetInstallerAlertPresenter maps null back to the standard
// presenter.
InstallerAlertPresenter* gPresenter = &gStandardPresenter;

}  // namespace

void SetInstallerAlertPresenter(InstallerAlertPresenter* presenter) {
    // Only the pointer is stored, so the caller must keep its presenter alive until it is
    // replaced.
    gPresenter = presenter ? presenter : &gStandardPresenter;
}

void ShowInstallerAlert(const char* text) { gPresenter->showMessage("Installer Alert", text, AlertStyle::Warning); }

bool AskContinueCancel(const char* text) { return gPresenter->askContinueCancel("Plugin Alert", text); }

void ShowErrorAlert(const std::string& text, const std::string& title, AlertStyle style) {
    gPresenter->showMessage(title, text, style);
}

bool InstallerHasInteractiveDisplay() {
    // A plain QCoreApplication, or no application at all, cannot show a window. This is checked
    // before asking for a GUI platform name.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
