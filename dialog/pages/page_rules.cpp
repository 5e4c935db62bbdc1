/*
 * Works out which controls are enabled on the Engraving, Noise and Special pages from the layer
 * view state, the second-layer flag and record fields, and returns the result as plain structs for
 * the controller to apply. Each rules function starts from a zero-initialised struct, derives an
 * "open" flag from the lock rule and ANDs most fields with it. The two seed helpers keep coverage
 * seeds in 0..999, whether typed or drawn.
 */
#include "page_rules.h"

#include <cctype>
#include <cstring>
#include <random>

#include "engine/render/random.h"

// A value that is not a number counts as different from 0 and 100: `!=` says so.

bool layerPageLocked(int layerViewState, bool layerTwoExists) {
    // For example, (0, false) stays open, while (0, true) and (3, anything) are locked.
    return layerViewState == 3 || (layerViewState == 0 && layerTwoExists);
}

EngravingRules engravingRules(int layerViewState, bool layerTwoExists, const PatternLayerParams& layer) {
    const bool open = !layerPageLocked(layerViewState, layerTwoExists);
    const int g = layer.Gmt;
    // Geometries 8..44 have a centre. Rings (8) is centred, yet its rotation stays off.
    const bool centred = g >= 8 && g <= 44;
    EngravingRules r{};
    r.locked = !open;
    r.interfere = layerTwoExists && layerViewState != 3;
    r.crossHair = centred;
    r.common = open;
    r.rotation = open && g != 8 && g <= 44;
    r.centerPos = open && centred;
    const bool plain = g == 0 || g == 8 || g == 18 || g == 28;  // Lines, Rings, Spiral, Box
    const bool star = g >= 41 && g <= 44;
    // Geometries 45 and 46 enable only shift and/or frequency; amplitude, circles and link width
    // keep the false of the zeroed struct.
    if (g == 45) {  // Iso Lines 1
        r.shift = r.frequency = open;
    } else if (g == 46) {  // Iso Lines 2
        r.frequency = open;
    } else {
        // Plain geometries lose shift, frequency and amplitude, and stars keep only amplitude. For
        // example, an open g = 42 gives amplitude true and shift and frequency false.
        r.shift = open && !plain && !star;
        r.frequency = open && !plain && !star;
        r.amplitude = open && !plain;
        r.useCircles = open;
        r.linkWidth = open && layer.Big != 0;
    }
    return r;
}

NoiseRules noiseRules(int layerViewState, bool layerTwoExists, const PatternLayerParams& layer) {
    const bool open = !layerPageLocked(layerViewState, layerTwoExists);
    const int g = layer.Gmt;
    NoiseRules r{};
    r.locked = !open;
    r.common = open;
    r.loNoiseScale = open && layer.LnI != 0;
    r.roughness = open && layer.RgI != 0;
    // Polar roughness applies only to geometries 8..27, and only while roughness itself is
    // enabled.
    r.roughnessPolar = r.roughness && g >= 8 && g <= 27;
    // The coverage controls are enabled for any coverage except exactly 100.
    r.coverage = open && layer.Cvr != 100;
    r.discontinuous = open && g < 45;
    r.discontinuousDetails = r.discontinuous && layer.Dcn != 0;
    r.edgeWidth = open && layer.EdT != 0;
    return r;
}

bool paperNameIs(const ParameterRecord& record, const char* name) {
    // strnlen stops at the field's end, so an unterminated name is not read past; the lengths must
    // match before any bytes are compared.
    const size_t length = strnlen(record.PrNm, sizeof record.PrNm);
    if (length != std::strlen(name)) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(record.PrNm[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

SpecialRules specialRules(int layerViewState, const ParameterRecord& record) {
    // The second layer plays no part here: only view state 3 locks this page.
    const bool open = layerViewState != 3;
    const int schema = record.ClSt;
    const bool original = schema == ColorSchemaOriginal;
    SpecialRules r{};
    r.locked = !open;
    r.palette = open;
    r.inkCount = open && schema == ColorSchemaPalette;
    r.chooseColor = r.eyeDrop = open && !original;
    r.remove = open && schema == ColorSchemaPalette;
    // Matched without regard to case, so "SOLID" takes this branch as well.
    if (paperNameIs(record, "none")) {
        r.paperTypeLabelGrey = true;
    } else if (paperNameIs(record, "Solid")) {
        r.paperTypeLabelGrey = true;
        r.paperColor = open;
        r.inkOpacity = open && !original;
    } else {
        r.paperType = open;
        r.paperTypeLabelGrey = !open;
        r.paperScale = open;
        // Intensity, colourise and colour also need a non-zero paper scale.
        r.paperIntensity = r.paperColorize = r.paperColor = open && record.PrSc != 0;
        r.inkOpacity = open && !original;
    }
    r.emboss = open;
    r.embossPos = open && record.EmDp != 0;
    return r;
}

uint32_t coverageSeedFromEntry(int64_t typed) {
    const int64_t r = typed % 1000;
    // In C++, % keeps the sign of the dividend, so a negative remainder is shifted up. For
    // example, -1 gives -1 and then 999, and 2345 gives 345.
    return uint32_t(r < 0 ? r + 1000 : r);
}

uint32_t drawCoverageSeed() {
    // Static, so it is seeded from std::random_device once, on the first call, and later draws
    // continue the same sequence.
    static EngineRandom generator(std::random_device{}());
    return uint32_t(generator.next()) % 1000u;
}
