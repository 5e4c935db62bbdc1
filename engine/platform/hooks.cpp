#include "hooks.h"

#include <cstdio>

int32_t DialogActive = 0;
uint8_t _AlwaysComposite = 0;

namespace {

void noProgress(float, float) {}

int16_t compositeView() { return 0; }
int32_t noOrigin() { return 0; }

int16_t noSaveName(char*, uint8_t) {
    std::fprintf(stderr, "QuillmarkIII: saving a preset needs the settings dialog; nothing saved.\n");
    return SaveNameCancelled;
}

void noList(uint8_t) {}
void noTabs() {}

constexpr DialogHooks kHeadless{compositeView, noOrigin, noOrigin, noSaveName, noList, noTabs};

void (*gProgress)(float, float) = noProgress;
const DialogHooks* gDialog = &kHeadless;

}  // namespace

void SetProgressHook(void (*progress)(float, float)) { gProgress = progress ? progress : noProgress; }

void SetDialogHooks(const DialogHooks* hooks) { gDialog = hooks ? hooks : &kHeadless; }

void SETPROGRESSOR(float done, float total) { gProgress(done, total); }

int16_t GetLayersUIState() { return gDialog->layersUIState(); }

int32_t GetPreviewStarti() { return gDialog->previewStarti(); }

int32_t GetPreviewStartj() { return gDialog->previewStartj(); }

int16_t GetSaveName(char* name, uint8_t kind) { return gDialog->saveName(name, kind); }

void UpdateTableView(uint8_t kind) { gDialog->updateTableView(kind); }

void LayersUISynch() { gDialog->layersUISynch(); }
