// What each value control of the settings pages offers: the record field it edits, the range its
// slider or pad shows, the wider range a typed value may take, and the value a double click
// restores. One table, beside the key table, so that the pages, the double-click defaults and the
// tests read the same numbers. Plain data: the dialog maps its widgets onto these rows.
#pragma once

#include <cstdint>

#include "parameter_keys.h"

// One row per control, named as the dialog names the control.
enum class ControlId : uint8_t {
    // Engraving page (the edited layer; iInterfere is record-wide)
    iPattern,
    iInvert,
    iInterfere,
    SRotation,
    SSpace,
    SOffset,
    SWidth,
    SThreshold,
    SBRelief,
    SFrequency,
    SAmplitude,
    SShift,
    SContrast,
    SCenterPos,
    // Noise page (the edited layer)
    SNoise,
    SDiscontinuous,
    SDiscontinuousRandom,
    SDiscontinuousShift,
    SDiscontinuousLenght,
    SLoNoiseIntensity,
    SLoNoiseScale,
    SRoughnessIntensity,
    SRoughnessScale,
    SRoughnessShift,
    SCoverage,
    SCoverageScale,
    SCoverageContrast,
    iRandomE,
    iEdgeType,
    SEdgeWidth,
    // Special page (record-wide)
    iColorScheme,
    SNInk,
    iPaperType,
    SPaperScale,
    SPaperIntensity,
    SPaperColorize,
    SInkOpacity,
    SEmboss,
    SEmbossPos,
};
inline constexpr int kControlCount = int(ControlId::SEmbossPos) + 1;

enum class ControlKind : uint8_t { Slider, Dial, Pad, PopUp, IntegerField };

struct ControlRange {
    ControlId id;
    const char* name;         // the control's name in the dialog ("SWidth")
    ControlKind kind;
    const char* field;        // key of the field: a layer stem ("Wdt") or a record-wide key ("PrSl")
    const char* secondField;  // a pad's second value ("CnY", "EmBt"), else nullptr
    bool layerField;          // the field lies in the edited layer's block
    float visibleMin, visibleMax;  // slider ends; a pop-up's first and last item code
    float allowedMin, allowedMax;  // what may be typed; equal to the visible range when nothing more
    bool integer;                  // whole numbers only
    bool hasDefault;               // a double click restores defaultValue
    float defaultValue;            // layer one, or the record-wide default
    float layerTwoDefault;         // while the page shows layer two
    float secondDefault;           // a pad's second value
};

// The whole table, in ControlId order.
const ControlRange (&controlRanges())[kControlCount];
inline const ControlRange& controlRange(ControlId id) { return controlRanges()[int(id)]; }

// The key of a row's field (which = 0) or its second field (which = 1) in layer 0 or 1; record-wide
// fields ignore the layer. nullptr when the row has no such field.
const ParameterKey* controlKey(const ControlRange& row, int layer, int which = 0);

// The double-click default of a control: the layer-two value while the page shows layer two
// (layer-view state 2), 0 for a control without one.
float controlDefault(ControlId id, int layerViewState);
// A pad's two defaults (45, 45 for the light pad; 0, 0 for the centre pad).
void controlDefaults(ControlId id, float* first, float* second);

// A value as the control may store it: kept within the allowed range, whole for integer rows.
// A non-finite value takes the row's default.
float keepInAllowedRange(const ControlRange& row, float value);
// A stored code as a pop-up may show it: codes outside its items (from an old record) show as the
// nearest item.
int popUpIndexForCode(const ControlRange& row, int64_t code);
