// The plain functions through which the preset code reaches the dialog's preset lists and layer
// tabs. Each has a headless answer while no dialog runs.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSaveNameCapacity = 256;

// What the save-name prompt gives.
enum SaveNameResult : int16_t { SaveNameCancelled = 0, SaveNameNew = 1, SaveNameReplace = 2 };

// Asks for a preset name; name is the caller's buffer of kSaveNameCapacity bytes (in and out) and
// kind the list whose names count as existing. Headless: cancelled.
int16_t GetSaveName(char* name, uint8_t kind);
// Redraws the preset list of kind from its current names.
void UpdateTableView(uint8_t kind);
// The layer tabs follow the record's second-layer flag after a preset load or reset.
void LayersUISynch();
