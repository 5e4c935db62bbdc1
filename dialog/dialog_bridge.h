// The plain functions through which the engine and the bridge reach the dialog. Each has a
// headless answer while no dialog runs.
#pragma once

#include <cstdint>

class QObject;

// Runs the modal dialog: 1 OK, 0 Cancel. Without an interactive display it says so on standard
// error and answers Cancel.
int16_t ShowDialogMain();
// The About window (or its text on standard error without a display).
void ShowAboutDlg();
// Makes sure the window system's application object exists, when a display is there.
bool LoadApplicationEnvironment();
// True when windows can be shown to a user.
bool HasInteractiveDisplay();

void SETPROGRESSOR_DLG(float done, float total);
// Layer view: 0 Composite, 1 Layer One, 2 Layer Two, 3 Original; 0 while no dialog runs.
int16_t GetLayersUIState();
int32_t GetPreviewStarti();
int32_t GetPreviewStartj();

extern uint8_t _AlwaysComposite;  // the dialog's always-composite switch

// The double-click default of a control (its identity picks the row), and of a pad's two values;
// 0 while no dialog runs.
float GetDefaultValue(const QObject* control);
void GetDefaultValues(const QObject* control, float* first, float* second);
