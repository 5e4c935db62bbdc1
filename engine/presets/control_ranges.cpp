/*
 * One row per control, in ControlId order, gives its kind, the code or codes it is stored under,
 * whether each layer has its own code, the range it shows, the wider range a typed value may take,
 * whether it takes whole numbers, and its defaults. The functions below only read these rows.
 */
#include "control_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using K = ControlKind;
using C = ControlId;

// Slider with a visible range only, with a wider typed-in range, and without a double-click value.
constexpr ControlRange slider(C id, const char* name, const char* field, bool layer, float lo, float hi, float def,
                              float def2) {
    // The typed-in range equals the shown one, so keepInAllowedRange turns a typed 150 on a 0..100
    // slider into 100.
    return {id, name, K::Slider, field, nullptr, layer, lo, hi, lo, hi, false, true, def, def2, 0};
}
constexpr ControlRange wide(C id, const char* name, const char* field, bool layer, float lo, float hi, float alo,
                            float ahi, float def, float def2) {
    return {id, name, K::Slider, field, nullptr, layer, lo, hi, alo, ahi, false, true, def, def2, 0};
}
constexpr ControlRange popUp(C id, const char* name, const char* field, bool layer, int items) {
    // Items are the whole numbers 0 to items-1, with no double-click default: 6 items span 0..5.
    return {id, name, K::PopUp, field, nullptr, layer, 0, float(items - 1), 0, float(items - 1), true, false, 0, 0, 0};
}

// The dial and the light pad turn freely; what they store is kept within the +-3600 degrees the
// stores carry. The centre pad spans the filter rectangle, +-100 percent.
constexpr ControlRange kRows[kControlCount] = {
    popUp(C::iPattern, "iPattern", "Gmt", true, kGeometryCount),
    popUp(C::iInvert, "iInvert", "Inv", true, 3),
    popUp(C::iInterfere, "iInterfere", "Intf", false, 6),
    {C::SRotation, "SRotation", K::Dial, "Ang", nullptr, true, 0, 360, -3600, 3600, false, true, 30, 120, 0},
    wide(C::SSpace, "SSpace", "Sps", true, 1, 100, 1, 200, 15, 15),
    wide(C::SOffset, "SOffset", "Ofs", true, -100, 100, -200, 200, 20, 20),
    wide(C::SWidth, "SWidth", "Wdt", true, 1, 100, 1, 200, 8, 20),
    wide(C::SThreshold, "SThreshold", "Tsh", true, -100, 100, -200, 300, 0, 0),
    wide(C::SBRelief, "SBRelief", "Rlf", true, -100, 100, -200, 200, 0, 0),
    wide(C::SFrequency, "SFrequency", "Frq", true, -100, 100, -200, 200, 10, 10),
    wide(C::SAmplitude, "SAmplitude", "Amp", true, -100, 100, -200, 200, 10, 10),
    wide(C::SShift, "SShift", "Sft", true, -100, 100, -200, 200, 0, 0),
    wide(C::SContrast, "SContrast", "Cnr", true, -100, 100, -200, 200, 0, 0),
    {C::SCenterPos, "SCenterPos", K::Pad, "CnX", "CnY", true, -100, 100, -100, 100, false, true, 0, 0, 0},

    wide(C::SNoise, "SNoise", "Nis", true, 0, 100, 0, 200, 0, 0),
    slider(C::SDiscontinuous, "SDiscontinuous", "Dcn", true, 0, 100, 0, 0),
    slider(C::SDiscontinuousRandom, "SDiscontinuousRandom", "DcR", true, 0, 100, 50, 50),
    slider(C::SDiscontinuousShift, "SDiscontinuousShift", "DcS", true, -100, 100, 0, 0),
    wide(C::SDiscontinuousLenght, "SDiscontinuousLenght", "DcL", true, 0, 100, 0, 200, 50, 50),
    wide(C::SLoNoiseIntensity, "SLoNoiseIntensity", "LnI", true, 0, 100, 0, 200, 0, 0),
    wide(C::SLoNoiseScale, "SLoNoiseScale", "LnS", true, 0, 200, 0, 400, 100, 100),
    slider(C::SRoughnessIntensity, "SRoughnessIntensity", "RgI", true, 0, 100, 0, 0),
    wide(C::SRoughnessScale, "SRoughnessScale", "RgS", true, 0, 200, 0, 400, 50, 50),
    wide(C::SRoughnessShift, "SRoughnessShift", "RgF", true, 0, 100, 0, 200, 0, 0),
    slider(C::SCoverage, "SCoverage", "Cvr", true, 0, 100, 100, 100),
    wide(C::SCoverageScale, "SCoverageScale", "CvS", true, 0, 100, 0, 300, 100, 100),
    wide(C::SCoverageContrast, "SCoverageContrast", "CvC", true, 0, 100, 0, 200, 50, 50),
    {C::iRandomE, "iRandomE", K::IntegerField, "CvR", nullptr, true, 0, 999, 0, 999, true, false, 0, 0, 0},
    popUp(C::iEdgeType, "iEdgeType", "EdT", true, 4),
    wide(C::SEdgeWidth, "SEdgeWidth", "EdW", true, 0, 100, 0, 200, 50, 50),

    popUp(C::iColorScheme, "iColorScheme", "ClSt", false, 5),
    {C::SNInk, "SNInk", K::Slider, "NInk", nullptr, false, 1, 4, 1, 4, true, true, 2, 2, 0},
    popUp(C::iPaperType, "iPaperType", "PrSc", false, 3),
    wide(C::SPaperScale, "SPaperScale", "PrSl", false, 0, 200, 0, 400, 100, 100),
    wide(C::SPaperIntensity, "SPaperIntensity", "PrIn", false, 0, 100, 0, 200, 50, 50),
    slider(C::SPaperColorize, "SPaperColorize", "PrCz", false, 0, 100, 0, 0),
    slider(C::SInkOpacity, "SInkOpacity", "IkOp", false, -100, 100, 0, 0),
    wide(C::SEmboss, "SEmboss", "EmDp", false, -100, 100, -200, 200, 0, 0),
    {C::SEmbossPos, "SEmbossPos", K::Pad, "EmAl", "EmBt", false, -3600, 3600, -3600, 3600, false, true, 45, 45, 45},
};

// A missing row is zero-filled with id 0 and fails at its index, as does a row out of order, so
// the build stops instead of a lookup finding the wrong control.
constexpr bool rowsInOrder() {
    for (int i = 0; i < kControlCount; ++i)
        if (int(kRows[i].id) != i) return false;
    return true;
}
static_assert(rowsInOrder(), "the control table follows ControlId order");

}  // namespace

const ControlRange (&controlRanges())[kControlCount] { return kRows; }

const ParameterKey* controlKey(const ControlRange& row, int layer, int which) {
    const char* field = which == 0 ? row.field : row.secondField;
    // Only pads have a second field; asking any other row for it gives nullptr.
    if (!field) return nullptr;
    char code[5] = {};
    std::strncpy(code, field, 4);
    // Layer fields have three letters, and the fourth byte becomes the layer digit: "Gmt" is
    // "Gmt2" for layer 1 and "Gmt1" for any other layer. The zeroed five bytes keep the code
    // NUL-terminated.
    if (row.layerField) code[3] = char('1' + (layer == 1 ? 1 : 0));
    return findParameterKey(makeKey(code));
}

float controlDefault(ControlId id, int layerViewState) {
    const ControlRange& row = controlRange(id);
    // Rows without a default (pop-ups, the integer field) give 0. Layer rows in view state 2 take
    // the second layer's default: SWidth gives 20 there and 8 elsewhere.
    if (!row.hasDefault) return 0.0f;
    return layerViewState == 2 && row.layerField ? row.layerTwoDefault : row.defaultValue;
}

void controlDefaults(ControlId id, float* first, float* second) {
    const ControlRange& row = controlRange(id);
    // Only a pad has two defaults, one for each axis: SEmbossPos gives 45 and 45, and every other
    // row gives 0 for both.
    const bool pad = row.kind == ControlKind::Pad;
    if (first) *first = pad ? row.defaultValue : 0.0f;
    if (second) *second = pad ? row.secondDefault : 0.0f;
}

float keepInAllowedRange(const ControlRange& row, float value) {
    // NaN and infinities fall back to the row's default, not to an end of the range.
    if (!std::isfinite(value)) return row.defaultValue;
    // Whole-number rows truncate toward zero before clamping: 2.9 becomes 2 and -2.9 becomes -2.
    if (row.integer) value = std::trunc(value);
    // The dial shows 0..360 but stores within -3600..3600, so a typed 5000 becomes 3600.
    return std::clamp(value, row.allowedMin, row.allowedMax);
}

int popUpIndexForCode(const ControlRange& row, int64_t code) {
    // Clamping in 64 bits keeps huge codes from wrapping, and a code past the menu picks its
    // nearest end: 7 for a 3-item pop-up gives 2.
    return int(std::clamp<int64_t>(code, int64_t(row.visibleMin), int64_t(row.visibleMax)));
}
