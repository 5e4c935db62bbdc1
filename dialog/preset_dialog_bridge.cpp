#include "preset_dialog_bridge.h"

#include <cstdio>

void UpdateTableView(uint8_t) {}

void LayersUISynch() {}
