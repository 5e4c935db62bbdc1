// The preset lists', paper strip's and outward links' part of the controller.
#include "dialog_main.h"

void dialogmainQm3::initPresetListViews() {}
void dialogmainQm3::initPaperStrip() {}
void dialogmainQm3::UpdateMyList(uint8_t) {}
void dialogmainQm3::HideShowNewVersion() {}
void dialogmainQm3::AboutPressed() {}
void dialogmainQm3::UpdatePressed() {}
void dialogmainQm3::K2Pressed() {}
