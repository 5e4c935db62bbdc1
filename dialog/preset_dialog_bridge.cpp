/*
 * Forwards list redraws to the dialog when one exists; layer sync does nothing.
 */
#include "preset_dialog_bridge.h"

#include "dialog_main.h"
#include "dialog_state.h"

void UpdateTableView(uint8_t kind) {
    if (dialogMainControl) dialogMainControl->UpdateMyList(kind);
}

void LayersUISynch() {}
