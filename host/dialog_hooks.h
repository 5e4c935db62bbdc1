// What the host bridge asks of the dialog, declared here so that the bridge needs neither the
// dialog nor Qt: the calls that each have a headless answer until the dialog installs its own (as
// engine/platform/hooks.h does for the engine).
#pragma once

#include <cstdint>

// Runs the modal dialog: 1 OK, 0 Cancel. Headless: a line on standard error, Cancel.
int16_t ShowDialogMain();
// The About window. Headless: a line on standard error.
void ShowAboutDlg();
// Makes sure the window system's application object exists, when a display is there and answers;
// true when windows can be shown. Headless: false.
bool LoadApplicationEnvironment();
// The dialog's progress bar; where the engine's progress goes while the dialog runs. Headless:
// nothing.
void SETPROGRESSOR_DLG(float done, float total);

// The dialog's answers to the calls above, one member each; a null member keeps the headless
// answer.
struct BridgeDialogHooks {
    int16_t (*showDialogMain)() = nullptr;             // ShowDialogMain
    void (*showAboutDlg)() = nullptr;                  // ShowAboutDlg
    bool (*loadApplicationEnvironment)() = nullptr;    // LoadApplicationEnvironment
    void (*progress)(float done, float total) = nullptr;  // SETPROGRESSOR_DLG
};
// The dialog installs its answers once, as it is loaded (dialog/dialog_bridge.cpp). nullptr
// restores the headless answers; hooks must outlive their installation.
void SetBridgeDialogHooks(const BridgeDialogHooks* hooks);
