// The settings pages' part of the controller: the controls' set-up, record-to-controls and the
// enable rules. Until the pages are wired, the controls keep their places empty.
#include "dialog_main.h"

void dialogmainQm3::InitControllers() {}
void dialogmainQm3::SetUpControllers() {}
void dialogmainQm3::SetSlidersEngraving() {}
void dialogmainQm3::SetSlidersNoise() {}
void dialogmainQm3::SetSlidersSpecial() {}
void dialogmainQm3::EnableSlidersEngraving() {}
void dialogmainQm3::EnableSlidersNoise() {}
void dialogmainQm3::EnableSlidersSpecial() {}

float dialogmainQm3::getDefaultValue(const QObject*) { return 0.0f; }

void dialogmainQm3::getDefaultValues(const QObject*, float* first, float* second) {
    if (first) *first = 0.0f;
    if (second) *second = 0.0f;
}
