// What the engine asks of the host bridge and of the dialog, declared here so that the engine
// needs neither: the flags they set, and the calls that each has a headless answer for until the
// bridge or the dialog installs its own (as alerts.h does for the alerts).
#pragma once

#include <cstddef>
#include <cstdint>

// --- flags ---
extern int32_t DialogActive;      // 1 while the modal dialog runs: the preview road; DoStart
extern uint8_t _AlwaysComposite;  // the dialog's always-composite switch; the dialog

// --- calls ---
// Progress of the render. Headless: nothing; the bridge installs the host's progress, which goes
// to the dialog's bar while the dialog runs.
void SETPROGRESSOR(float done, float total);
// Layer view: 0 Composite, 1 Layer One, 2 Layer Two, 3 Original. Headless: 0.
int16_t GetLayersUIState();
// The main preview's origin in reduced-image pixels. Headless: 0.
int32_t GetPreviewStarti();
int32_t GetPreviewStartj();

inline constexpr size_t kSaveNameCapacity = 256;
// What the save-name prompt gives.
enum SaveNameResult : int16_t { SaveNameCancelled = 0, SaveNameNew = 1, SaveNameReplace = 2 };
// Asks for a preset name; name is the caller's buffer of kSaveNameCapacity bytes (in and out) and
// kind the list whose names count as existing. Headless: a line on standard error, cancelled.
int16_t GetSaveName(char* name, uint8_t kind);
// Redraws the preset list of kind from its current names. Headless: nothing.
void UpdateTableView(uint8_t kind);
// The layer tabs follow the record's second-layer flag after a preset load or reset. Headless:
// nothing.
void LayersUISynch();

// The host's byte order is always ours: values pass unchanged.
inline int64_t PPCMirror(int64_t value) { return value; }

// --- installing the answers ---
// The host's progress (nullptr restores the headless one).
void SetProgressHook(void (*progress)(float done, float total));

// The dialog's answers to the calls above, one member each; a null member keeps the headless
// answer.
struct DialogHooks {
    int16_t (*layersUIState)() = nullptr;                     // GetLayersUIState
    int32_t (*previewStarti)() = nullptr;                     // GetPreviewStarti
    int32_t (*previewStartj)() = nullptr;                     // GetPreviewStartj
    int16_t (*saveName)(char* name, uint8_t kind) = nullptr;  // GetSaveName
    void (*updateTableView)(uint8_t kind) = nullptr;          // UpdateTableView
    void (*layersUISynch)() = nullptr;                        // LayersUISynch
};
// The dialog installs its answers once (dialog/dialog_bridge.cpp); each gives the headless answer
// while no controller lives. nullptr restores the headless answers; hooks must outlive their
// installation.
void SetDialogHooks(const DialogHooks* hooks);
