#include "preset_dialog_bridge.h"

#include <cstdio>

#include "dialog_main.h"
#include "dialog_state.h"

int16_t GetSaveName(char*, uint8_t) {
    std::fprintf(stderr, "QuillmarkIII: saving a preset needs the settings dialog; nothing saved.\n");
    return SaveNameCancelled;
}

void UpdateTableView(uint8_t kind) {
    if (dialogMainControl) dialogMainControl->UpdateMyList(kind);
}

void LayersUISynch() {}
