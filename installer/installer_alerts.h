// The installer's alerts. With a user at a display they are modal message boxes; without one (no
// application, or Qt's offscreen or minimal platform) they write their title and text to standard
// error and take the answer that changes nothing: OK, or Cancel.
#pragma once

#include <string>

enum class AlertStyle { Warning, Informational, Critical };

// Who shows the alerts; tests put in one that records them.
struct InstallerAlertPresenter {
    virtual ~InstallerAlertPresenter() = default;
    virtual void showMessage(const std::string& title, const std::string& text, AlertStyle style) = 0;
    // True for "Continue".
    virtual bool askContinueCancel(const std::string& title, const std::string& text) = 0;
};

// Null restores the standard presenter.
void SetInstallerAlertPresenter(InstallerAlertPresenter* presenter);

// "Installer Alert", one button "OK", warning style.
void ShowInstallerAlert(const char* text);
// "Plugin Alert", buttons "Continue" then "Cancel"; true when "Continue" was pressed.
bool AskContinueCancel(const char* text);
// One button "OK", the title as the message and the text below it.
void ShowErrorAlert(const std::string& text, const std::string& title, AlertStyle style);

// True when a person can answer a window: an application runs on a real display.
bool InstallerHasInteractiveDisplay();
