// Which controls of the settings pages are enabled, worked out from the record and the layer view
// alone, so the rules can be read and tested without a window. The controller applies them.
//
// A page is locked in the Original view, and in the Composite view while a second layer exists
// (there is no single layer to edit then); the Special page only in the Original view. "Open"
// below means enabled exactly when the page is unlocked.
#pragma once

#include <cstdint>

#include "engine/presets/parameter_record.h"

bool layerPageLocked(int layerViewState, bool layerTwoExists);

struct EngravingRules {
    bool locked;       // labels grey
    bool interfere;    // interference pop-up and label: only with a second layer, not in Original
    bool crossHair;    // the main preview's centre cross (ring, spiral, box and star geometries)
    bool common;       // geometry and invert pop-ups, width, space, offset, contrast, threshold, relief
    bool rotation;
    bool centerPos;
    bool shift;
    bool frequency;
    bool amplitude;
    bool useCircles;
    bool linkWidth;
};
EngravingRules engravingRules(int layerViewState, bool layerTwoExists, const PatternLayerParams& layer);

struct NoiseRules {
    bool locked;        // the edge-type label grey
    bool common;        // noise, low-noise intensity, roughness intensity, coverage, edge type
    bool loNoiseScale;
    bool roughness;     // roughness scale, shift and positive
    bool roughnessPolar;
    bool coverage;      // coverage scale, contrast, invert, smooth, "Random" and the seed
    bool discontinuous;
    bool discontinuousDetails;  // randomness, length and shift of the discontinuity
    bool edgeWidth;
};
NoiseRules noiseRules(int layerViewState, bool layerTwoExists, const PatternLayerParams& layer);

struct SpecialRules {
    bool locked;             // the colour-schema label grey
    bool palette;            // the ink strip and the colour-schema pop-up
    bool inkCount;
    bool chooseColor;
    bool eyeDrop;
    bool remove;
    bool paperType;
    bool paperTypeLabelGrey;
    bool paperScale;
    bool paperIntensity;
    bool paperColorize;
    bool paperColor;
    bool inkOpacity;
    bool emboss;
    bool embossPos;
};
SpecialRules specialRules(int layerViewState, const ParameterRecord& record);

// The paper name compared without regard to case, read within its 65 bytes.
bool paperNameIs(const ParameterRecord& record, const char* name);

// The coverage seed from a typed integer: its remainder modulo 1000, taken as 0..999 (a negative
// entry counts down from 1000), the range the stores carry.
uint32_t coverageSeedFromEntry(int64_t typed);
// The "Random" button's draw, 0..999, from a generator of the dialog's own: the engine's is
// reseeded with 0 by every render and would keep giving the same number.
uint32_t drawCoverageSeed();
