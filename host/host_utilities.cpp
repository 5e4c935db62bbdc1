/*
 * Thin wrappers over host services: a colour pick through the host record's colour services, and
 * integer scaling of a rectangle.
 */
#include "host_utilities.h"

#include "../sdk/filter_utilities.h"
#include "bridge_state.h"

bool PSDColorPicker(int16& red, int16& green, int16& blue) {
    if (!gFilterRecord || !gFilterRecord->colorServices) return false;
    // Length-prefixed: the first byte counts the 16 characters after it.
    static const unsigned char kPrompt[] = "\x10Select Ink Color";
    ColorServicesInfo info{};
    info.infoSize = sizeof(ColorServicesInfo);
    info.selector = plugIncolorServicesChooseColor;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = plugIncolorServicesRGBSpace;
    int16 components[4];
    CSSetColor(components, red, green, blue, 255);
    CSCopyColor(info.colorComponents, components);
    info.pickerPrompt = kPrompt;
    if (gFilterRecord->colorServices(&info) != noErr) return false;
    red = info.colorComponents[0];
    green = info.colorComponents[1];
    blue = info.colorComponents[2];
    return true;
}

void ScaleRect(VRect& rect, int16 num, int16 den) {
    if (den == 0) return;
    // The product is taken in 32 bits, then divided toward zero and cut to int16: 300 * 3 / 2 =
    // 450, and -10 * 1 / 4 = -2.
    auto scale = [num, den](int32& v) { v = int16(int32(v * num) / den); };
    scale(rect.left);
    scale(rect.top);
    scale(rect.right);
    scale(rect.bottom);
}
