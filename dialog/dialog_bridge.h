// The plain functions through which the bridge reaches the dialog. Each has a headless answer
// while no dialog runs. What the engine asks of the dialog (the layer view, the preview origin,
// the preset prompts, _AlwaysComposite) is declared in engine/platform/hooks.h; the dialog
// answers it through the DialogHooks that dialog_bridge.cpp installs.
#pragma once

#include <cstdint>

#include "../engine/platform/hooks.h"

class QObject;

// Runs the modal dialog: 1 OK, 0 Cancel. Without an interactive display it says so on standard
// error and answers Cancel.
int16_t ShowDialogMain();
// The About window (or its text on standard error without a display).
void ShowAboutDlg();
// Makes sure the window system's application object exists, when a display is there and answers;
// true when windows can be shown.
bool LoadApplicationEnvironment();
// True when windows can be shown to a user.
bool HasInteractiveDisplay();

// The dialog's progress bar; where the engine's progress goes while the dialog runs.
void SETPROGRESSOR_DLG(float done, float total);

// The double-click default of a control (its identity picks the row), and of a pad's two values;
// 0 while no dialog runs.
float GetDefaultValue(const QObject* control);
void GetDefaultValues(const QObject* control, float* first, float* second);
