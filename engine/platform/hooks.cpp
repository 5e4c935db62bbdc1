/*
 * Keeps the engine's flags and forwards each call to an installed hook, or answers headlessly when
 * none is there.
 */
#include "hooks.h"

#include <cstdio>

int32_t DialogActive = 0;
uint8_t _AlwaysComposite = 0;

namespace {

void noProgress(float, float) {}

void (*gProgress)(float, float) = noProgress;
const DialogHooks* gDialog = nullptr;

}  // namespace

// nullptr restores the no-op, so SETPROGRESSOR always has a function to call.
void SetProgressHook(void (*progress)(float, float)) { gProgress = progress ? progress : noProgress; }

void SetDialogHooks(const DialogHooks* hooks) { gDialog = hooks; }

void SETPROGRESSOR(float done, float total) { gProgress(done, total); }

// Both the table and the member are checked, so a partly filled DialogHooks keeps the headless
// answer for the rest.
int16_t GetLayersUIState() { return gDialog && gDialog->layersUIState ? gDialog->layersUIState() : 0; }

int32_t GetPreviewStarti() { return gDialog && gDialog->previewStarti ? gDialog->previewStarti() : 0; }

int32_t GetPreviewStartj() { return gDialog && gDialog->previewStartj ? gDialog->previewStartj() : 0; }

int16_t GetSaveName(char* name, uint8_t kind) {
    if (gDialog && gDialog->saveName) return gDialog->saveName(name, kind);
    // Headless, name is left as it came.
    std::fprintf(stderr, "QuillmarkIII: saving a preset needs the settings dialog; nothing saved.\n");
    return SaveNameCancelled;
}

void UpdateTableView(uint8_t kind) {
    if (gDialog && gDialog->updateTableView) gDialog->updateTableView(kind);
}

void LayersUISynch() {
    if (gDialog && gDialog->layersUISynch) gDialog->layersUISynch();
}
