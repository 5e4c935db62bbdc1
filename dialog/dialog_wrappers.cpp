#include "dialog_wrappers.h"

#include "dialog_main.h"
#include "dialog_state.h"

void IDSLIDER() {
    if (dialogMainControl) dialogMainControl->reRender();
}

void SetupControllers() {
    if (dialogMainControl) dialogMainControl->SetUpControllers();
}

void SetSlidersEngraving() {
    if (dialogMainControl) dialogMainControl->SetSlidersEngraving();
}

void SetSlidersNoise() {
    if (dialogMainControl) dialogMainControl->SetSlidersNoise();
}

void EnableSlidersEngraving() {
    if (dialogMainControl) dialogMainControl->EnableSlidersEngraving();
}

void EnableSlidersNoise() {
    if (dialogMainControl) dialogMainControl->EnableSlidersNoise();
}

void EnableSlidersSpecial() {
    if (dialogMainControl) dialogMainControl->EnableSlidersSpecial();
}

void RebuildRightTab() {
    if (dialogMainControl) dialogMainControl->RebuildRightTab();
}

int16_t Get_m_Page() { return dialogMainControl ? dialogMainControl->Get_m_Page() : 0; }

void SetUpfCenterEdits(float x, float y) {
    if (dialogMainControl) dialogMainControl->SetUpfCenterEdits(x, y);
}

void HideShowNewVersion() {
    if (dialogMainControl) dialogMainControl->HideShowNewVersion();
}
