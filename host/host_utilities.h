// Small services of the bridge: the host's colour picker and rectangle scaling for the preview
// set-up.
#pragma once

#include "../sdk/filter_sdk.h"

// Shows the host's colour picker on the given colour; true and the chosen colour (0..255 each)
// when the user picks one, false and the arguments unchanged otherwise.
bool PSDColorPicker(int16& red, int16& green, int16& blue);
// Scales each side by num / den (32-bit, toward zero), cut to int16; den 0 changes nothing.
void ScaleRect(VRect& rect, int16 num, int16 den);
