#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "dialog/pages/page_rules.h"
#include "engine/render/random.h"

namespace {

PatternLayerParams layerWith(int geometry, bool big = false) {
    PatternLayerParams p{};
    ResetLayerParameters(p, 0);
    p.Gmt = uint8_t(geometry);
    p.Big = big ? 1 : 0;
    return p;
}

ParameterRecord recordWith(int schema, const char* paper, int paperSchema = 0, float emboss = 0) {
    ParameterRecord r{};
    std::strncpy(r.PrNm, paper, sizeof r.PrNm - 1);
    r.ClSt = uint8_t(schema);
    r.PrSc = uint8_t(paperSchema);
    r.EmDp = emboss;
    return r;
}

// Which of the geometry-dependent controls are enabled, as a word: R rotation, C centre pad,
// S shift, F frequency, A amplitude, U use circles, L link width, X cross-hair.
std::string engravingWord(const EngravingRules& r) {
    std::string w;
    if (r.rotation) w += 'R';
    if (r.centerPos) w += 'C';
    if (r.shift) w += 'S';
    if (r.frequency) w += 'F';
    if (r.amplitude) w += 'A';
    if (r.useCircles) w += 'U';
    if (r.linkWidth) w += 'L';
    if (r.crossHair) w += 'X';
    return w;
}

}  // namespace

TEST(PageRules, EngravingFollowsTheGeometryFamily) {
    struct Case {
        const char* name;
        int geometry;
        bool big;
        const char* enabled;
    };
    const Case cases[] = {
        {"Lines", 0, false, "RU"},
        {"Lines with dots links width", 0, true, "RUL"},
        {"Waves 1", 1, false, "RSFAU"},
        {"ZigZag 2", 7, true, "RSFAUL"},
        {"Rings: no rotation", 8, false, "CUX"},
        {"Rings Waves 1", 9, false, "RCSFAUX"},
        {"Spiral", 18, false, "RCUX"},
        {"Spiral ZigZag 2", 27, false, "RCSFAUX"},
        {"Box", 28, true, "RCULX"},
        {"Box ZigZag Nonuniform", 40, false, "RCSFAUX"},
        {"Star 4", 41, false, "RCAUX"},
        {"Star 8", 44, true, "RCAULX"},
        {"Iso Lines 1", 45, true, "SF"},
        {"Iso Lines 2", 46, false, "F"},
    };
    for (const Case& c : cases) {
        const EngravingRules r = engravingRules(1, false, layerWith(c.geometry, c.big));
        EXPECT_EQ(engravingWord(r), c.enabled) << c.name;
        EXPECT_TRUE(r.common) << c.name;
    }
}

TEST(PageRules, LayerViewLocksTheLayerPages) {
    struct Case {
        const char* name;
        int state;
        bool layerTwo;
        bool locked;
        bool interfere;
    };
    const Case cases[] = {
        {"one layer, Composite edits layer one", 0, false, false, false},
        {"two layers, Composite has no layer to edit", 0, true, true, true},
        {"Layer One", 1, true, false, true},
        {"Layer Two", 2, true, false, true},
        {"Original, one layer", 3, false, true, false},
        {"Original, two layers", 3, true, true, false},
    };
    for (const Case& c : cases) {
        const PatternLayerParams layer = layerWith(9);  // a geometry that opens everything
        const EngravingRules e = engravingRules(c.state, c.layerTwo, layer);
        EXPECT_EQ(e.locked, c.locked) << c.name;
        EXPECT_EQ(e.common, !c.locked) << c.name;
        EXPECT_EQ(engravingWord(e), c.locked ? "X" : "RCSFAUX") << c.name;
        EXPECT_EQ(e.interfere, c.interfere) << c.name;
        const NoiseRules n = noiseRules(c.state, c.layerTwo, layer);
        EXPECT_EQ(n.locked, c.locked) << c.name;
        EXPECT_EQ(n.common, !c.locked) << c.name;
        EXPECT_EQ(n.discontinuous, !c.locked) << c.name;
        // The Special page is locked in Original only.
        EXPECT_EQ(specialRules(c.state, recordWith(1, "Solid")).locked, c.state == 3) << c.name;
    }
}

TEST(PageRules, NoiseDetailsFollowTheirSwitch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int geometry;
        float loNoise, roughness, coverage, discontinuity;
        int edge;
        // enabled: lo-noise scale, roughness group, polar, coverage group, discontinuity, its details, edge width
        bool scale, rough, polar, cover, disc, details, edgeWidth;
    };
    const Case cases[] = {
        {"defaults", 1, 0, 0, 100, 0, 0, false, false, false, false, true, false, false},
        {"coverage exactly 100 keeps its six controls off", 1, 0, 0, 100, 0, 0, false, false, false, false, true, false, false},
        {"coverage 99.9", 1, 0, 0, 99.9f, 0, 0, false, false, false, true, true, false, false},
        {"coverage NaN counts as different", 1, 0, 0, nan, 0, 0, false, false, false, true, true, false, false},
        {"low noise on", 1, 5, 0, 100, 0, 0, true, false, false, false, true, false, false},
        {"roughness on a line pattern: no polar", 1, 0, 3, 100, 0, 0, false, true, false, false, true, false, false},
        {"roughness on rings: polar", 8, 0, 3, 100, 0, 0, false, true, true, false, true, false, false},
        {"roughness on a spiral: polar", 27, 0, 3, 100, 0, 0, false, true, true, false, true, false, false},
        {"roughness on a box: no polar", 28, 0, 3, 100, 0, 0, false, true, false, false, true, false, false},
        {"discontinuity on", 1, 0, 0, 100, 20, 0, false, false, false, false, true, true, false},
        {"iso lines have no discontinuity", 45, 0, 0, 100, 20, 0, false, false, false, false, false, false, false},
        {"edge type on", 1, 0, 0, 100, 0, 3, false, false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        PatternLayerParams p = layerWith(c.geometry);
        p.LnI = c.loNoise;
        p.RgI = c.roughness;
        p.Cvr = c.coverage;
        p.Dcn = c.discontinuity;
        p.EdT = uint8_t(c.edge);
        const NoiseRules r = noiseRules(1, false, p);
        EXPECT_EQ(r.loNoiseScale, c.scale) << c.name;
        EXPECT_EQ(r.roughness, c.rough) << c.name;
        EXPECT_EQ(r.roughnessPolar, c.polar) << c.name;
        EXPECT_EQ(r.coverage, c.cover) << c.name;
        EXPECT_EQ(r.discontinuous, c.disc) << c.name;
        EXPECT_EQ(r.discontinuousDetails, c.details) << c.name;
        EXPECT_EQ(r.edgeWidth, c.edgeWidth) << c.name;
    }
}

TEST(PageRules, SpecialFollowsSchemaAndPaper) {
    struct Case {
        const char* name;
        int schema;
        const char* paper;
        int paperSchema;
        // enabled: ink count, choose/eyedrop, remove, paper type, paper scale, intensity/colorize, paper colour,
        // ink opacity; paper-type label grey
        bool inks, pick, remove, type, scale, tint, colour, opacity, labelGrey;
    };
    const Case cases[] = {
        {"one ink on solid paper", 0, "Solid", 0, false, true, false, false, false, false, true, true, true},
        {"picture inks", 1, "Solid", 0, true, true, true, false, false, false, true, true, true},
        {"paper name SOLID in capitals", 1, "SOLID", 2, true, true, true, false, false, false, true, true, true},
        {"paper name sOlId", 2, "sOlId", 0, false, true, false, false, false, false, true, true, true},
        {"original colours on solid", 4, "Solid", 0, false, false, false, false, false, false, true, false, true},
        {"no paper", 3, "None", 0, false, true, false, false, false, false, false, false, true},
        {"texture unchanged", 2, "Laid.png", 0, false, true, false, true, true, false, false, true, false},
        {"texture colourised", 2, "Laid.png", 1, false, true, false, true, true, true, true, true, false},
        {"texture with original colours", 4, "Laid.png", 2, false, false, false, true, true, true, true, false, false},
        {"a name that only starts like Solid is a texture", 1, "Solidity.png", 0, true, true, true, true, true, false,
         false, true, false},
    };
    for (const Case& c : cases) {
        const SpecialRules r = specialRules(0, recordWith(c.schema, c.paper, c.paperSchema));
        EXPECT_TRUE(r.palette) << c.name;
        EXPECT_EQ(r.inkCount, c.inks) << c.name;
        EXPECT_EQ(r.chooseColor, c.pick) << c.name;
        EXPECT_EQ(r.eyeDrop, c.pick) << c.name;
        EXPECT_EQ(r.remove, c.remove) << c.name;
        EXPECT_EQ(r.paperType, c.type) << c.name;
        EXPECT_EQ(r.paperScale, c.scale) << c.name;
        EXPECT_EQ(r.paperIntensity, c.tint) << c.name;
        EXPECT_EQ(r.paperColorize, c.tint) << c.name;
        EXPECT_EQ(r.paperColor, c.colour) << c.name;
        EXPECT_EQ(r.inkOpacity, c.opacity) << c.name;
        EXPECT_EQ(r.paperTypeLabelGrey, c.labelGrey) << c.name;
    }
    // Emboss depth opens the light pad; the Original view closes everything.
    EXPECT_FALSE(specialRules(0, recordWith(1, "Solid", 0, 0)).embossPos);
    EXPECT_TRUE(specialRules(0, recordWith(1, "Solid", 0, -0.5f)).embossPos);
    const SpecialRules original = specialRules(3, recordWith(1, "Laid.png", 1, 30));
    EXPECT_FALSE(original.palette || original.inkCount || original.chooseColor || original.remove ||
                 original.paperType || original.paperScale || original.paperColor || original.inkOpacity ||
                 original.emboss || original.embossPos);
    EXPECT_TRUE(original.paperTypeLabelGrey);
}

TEST(PageRules, TypedSeedIsKeptWithinTheStoresRange) {
    struct Case {
        int64_t typed;
        uint32_t stored;
    };
    const Case cases[] = {{0, 0},      {999, 999}, {1000, 0},  {1500, 500},
                          {-1500, 500}, {-1, 999},  {-1000, 0}, {INT32_MIN, 352}, {INT32_MAX, 647}};
    for (const Case& c : cases) EXPECT_EQ(coverageSeedFromEntry(c.typed), c.stored) << c.typed;
}

// "Random" keeps giving new numbers although every render reseeds the engine's generator, and it
// takes nothing from the engine's sequence.
TEST(PageRules, RandomSeedDoesNotRepeatAcrossRenders) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 40; ++i) {
        engineSrand(0);  // what a render does
        const uint32_t seed = drawCoverageSeed();
        EXPECT_LT(seed, 1000u);
        seen.insert(seed);
        EXPECT_EQ(engineRandom().position(), 0u);
    }
    EXPECT_GT(seen.size(), 30u);
}
