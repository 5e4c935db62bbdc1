#include "preset_dialog_bridge.h"

#include <cstdio>

int16_t GetSaveName(char*, uint8_t) {
    std::fprintf(stderr, "QuillmarkIII: saving a preset needs the settings dialog; nothing saved.\n");
    return SaveNameCancelled;
}

void UpdateTableView(uint8_t) {}

void LayersUISynch() {}
