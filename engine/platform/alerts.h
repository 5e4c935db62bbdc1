// The plug-in's two modal alerts, titled "Plugin Alert". Without an interactive display (or under
// tests) they write title and text to standard error and take their default answer; the dialog
// layer installs a presenter that shows real windows when a display is there.
#pragma once

void DebugAlert(const char* text);
bool YesNoAlert(const char* text);

struct AlertPresenter {
    void (*showMessage)(const char* title, const char* text);      // one "OK" button
    bool (*askYesNo)(const char* title, const char* text);         // "Yes" then "No"
};

// Installs the presenter (nullptr restores the standard-error one).
void SetAlertPresenter(const AlertPresenter* presenter);

inline constexpr const char* kAlertTitle = "Plugin Alert";
