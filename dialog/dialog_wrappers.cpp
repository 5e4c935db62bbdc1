/*
 * Forwards each call to the controller held in dialogMainControl. That is a QPointer, which reads
 * null once its object is destroyed, so each function checks it first and does nothing when no
 * controller lives. Calls that return a value answer 0 then, and GetDefaultValues zeroes whichever
 * outputs it was given.
 */
#include "dialog_wrappers.h"

#include <QCheckBox>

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

void ShowAlwaysComposite(bool shown) {
    // The switch is touched only when both the controller and its iAlwaysComposite control exist.
    if (dialogMainControl && dialogMainControl->iAlwaysComposite) dialogMainControl->iAlwaysComposite->setVisible(shown);
}

int16_t Get_m_Page() { return dialogMainControl ? dialogMainControl->Get_m_Page() : 0; }

void SetUpfCenterEdits(float x, float y) {
    if (dialogMainControl) dialogMainControl->SetUpfCenterEdits(x, y);
}

void HideShowNewVersion() {
    if (dialogMainControl) dialogMainControl->HideShowNewVersion();
}

float GetDefaultValue(const QObject* control) {
    return dialogMainControl ? dialogMainControl->getDefaultValue(control) : 0.0f;
}

void GetDefaultValues(const QObject* control, float* first, float* second) {
    // With a controller, both output pointers go to getDefaultValues unchanged; the null checks
    // below cover only the no-dialog path.
    if (dialogMainControl) {
        dialogMainControl->getDefaultValues(control, first, second);
        return;
    }
    if (first) *first = 0.0f;
    if (second) *second = 0.0f;
}
