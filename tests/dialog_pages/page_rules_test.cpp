/*
 * Tests the rules that decide which controls on the engraving, noise and special pages are
 * enabled, and how the coverage seed is kept and drawn. Each rules function takes the layer-view
 * state, whether a second layer exists, and the layer parameters or the whole record, so the cases
 * vary one of these at a time. Helpers build a default layer with a chosen geometry and Big flag,
 * or a record with colour schema, paper name, paper schema and emboss depth. engravingWord turns
 * eight flags into one comparable string. The seed tests fix how a typed number wraps and check
 * that drawing a random seed leaves the engine's generator untouched.
 */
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
    // Starting from the defaults of ResetLayerParameters means each case differs only in geometry
    // and Big, which are set afterwards.
    ResetLayerParameters(p, 0);
    p.Gmt = uint8_t(geometry);
    p.Big = big ? 1 : 0;
    return p;
}

ParameterRecord recordWith(int schema, const char* paper, int paperSchema = 0, float emboss = 0) {
    ParameterRecord r{};
    // Copying at most the size minus one byte into a zeroed record leaves the last byte zero, so a
    // long name is cut but stays terminated.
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
    // Big adds L in every row; the rings geometry 8 lacks R, and the iso-line geometries 45 and 46
    // lose R, C, U and X.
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
        // State 1 with no second layer is an unlocked layer view, so common must hold in every
        // row.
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
    // The pages lock in Original and in Composite with two layers, where no single layer is being
    // edited; interfere opens whenever a second layer exists outside Original.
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
        // Locked pages still leave the cross-hair on, so the word shrinks to X.
        EXPECT_EQ(engravingWord(e), c.locked ? "X" : "RCSFAUX") << c.name;
        EXPECT_EQ(e.interfere, c.interfere) << c.name;
        const NoiseRules n = noiseRules(c.state, c.layerTwo, layer);
        EXPECT_EQ(n.locked, c.locked) << c.name;
        EXPECT_EQ(n.common, !c.locked) << c.name;
        // Discontinuity follows the lock here because geometry 9 is not an iso-lines geometry, and
        // the next test shows iso lines close it.
        EXPECT_EQ(n.discontinuous, !c.locked) << c.name;
        // The Special page is locked in Original only.
        EXPECT_EQ(specialRules(c.state, recordWith(1, "Solid")).locked, c.state == 3) << c.name;
    }
}

TEST(PageRules, NoiseDetailsFollowTheirSwitch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A row names what differs from the default layer and which controls it opens.
    struct Layer {
        // The defaults give geometry 1, coverage 100 and every noise amount zero. Rows below use
        // designated initializers, so they name fields in this declaration order and leave the
        // rest at these values.
        int geometry = 1;
        float loNoise = 0, roughness = 0, coverage = 100, discontinuity = 0;
        int edge = 0;
    };
    struct Open {
        bool loNoiseScale = false;
        bool roughness = false;  // scale, shift and positive
        bool polar = false;
        bool coverage = false;   // its six controls
        bool discontinuous = true;
        bool details = false;    // the discontinuity's randomness, length and shift
        bool edgeWidth = false;
    };
    struct Case {
        const char* name;
        Layer layer;
        Open open;
    };
    // Coverage 100 keeps its controls closed while 99.9 and NaN open them, so the rule has to
    // treat NaN as different from 100; a comparison that is false for NaN would close it.
    const Case cases[] = {
        {"defaults", {}, {}},
        {"coverage exactly 100 keeps its six controls off", {.coverage = 100}, {}},
        {"coverage 99.9", {.coverage = 99.9f}, {.coverage = true}},
        {"coverage NaN counts as different", {.coverage = nan}, {.coverage = true}},
        {"low noise on", {.loNoise = 5}, {.loNoiseScale = true}},
        {"roughness on a line pattern: no polar", {.roughness = 3}, {.roughness = true}},
        {"roughness on rings: polar", {.geometry = 8, .roughness = 3}, {.roughness = true, .polar = true}},
        {"roughness on a spiral: polar", {.geometry = 27, .roughness = 3}, {.roughness = true, .polar = true}},
        {"roughness on a box: no polar", {.geometry = 28, .roughness = 3}, {.roughness = true}},
        {"discontinuity on", {.discontinuity = 20}, {.details = true}},
        {"iso lines have no discontinuity", {.geometry = 45, .discontinuity = 20}, {.discontinuous = false}},
        {"edge type on", {.edge = 3}, {.edgeWidth = true}},
    };
    for (const Case& c : cases) {
        PatternLayerParams p = layerWith(c.layer.geometry);
        p.LnI = c.layer.loNoise;
        p.RgI = c.layer.roughness;
        p.Cvr = c.layer.coverage;
        p.Dcn = c.layer.discontinuity;
        p.EdT = uint8_t(c.layer.edge);
        // Layer one with no second layer, so only the layer's own values decide what opens; among
        // the roughness rows, geometries 8 and 27 turn polar on and 1 and 28 do not.
        const NoiseRules r = noiseRules(1, false, p);
        EXPECT_EQ(r.loNoiseScale, c.open.loNoiseScale) << c.name;
        EXPECT_EQ(r.roughness, c.open.roughness) << c.name;
        EXPECT_EQ(r.roughnessPolar, c.open.polar) << c.name;
        EXPECT_EQ(r.coverage, c.open.coverage) << c.name;
        EXPECT_EQ(r.discontinuous, c.open.discontinuous) << c.name;
        EXPECT_EQ(r.discontinuousDetails, c.open.details) << c.name;
        EXPECT_EQ(r.edgeWidth, c.open.edgeWidth) << c.name;
    }
}

TEST(PageRules, SpecialFollowsSchemaAndPaper) {
    struct Record {
        int schema;
        const char* paper;
        int paperSchema = 0;
    };
    // What a row does not name is closed.
    struct Open {
        bool inks = false;
        bool pick = false;  // choose colour and the eyedropper
        bool remove = false;
        bool paperType = false;
        bool paperScale = false;
        bool tint = false;  // paper intensity and colorize
        bool paperColour = false;
        bool inkOpacity = false;
        bool labelGrey = false;  // the paper-type label
    };
    struct Case {
        const char* name;
        Record record;
        Open open;
    };
    // The paper counts as solid only when its whole name matches Solid in any letter case, so
    // Solidity.png is a texture. Schema 1 alone opens ink count and remove, and schema 4 closes
    // pick and ink opacity. The None row closes paper colour and ink opacity. A texture opens type
    // and scale, with tint and paper colour only when paperSchema is nonzero, and the label is
    // grey exactly when the paper is not a texture.
    const Case cases[] = {
        {"one ink on solid paper", {.schema = 0, .paper = "Solid"},
         {.pick = true, .paperColour = true, .inkOpacity = true, .labelGrey = true}},
        {"picture inks", {.schema = 1, .paper = "Solid"},
         {.inks = true, .pick = true, .remove = true, .paperColour = true, .inkOpacity = true, .labelGrey = true}},
        {"paper name SOLID in capitals", {.schema = 1, .paper = "SOLID", .paperSchema = 2},
         {.inks = true, .pick = true, .remove = true, .paperColour = true, .inkOpacity = true, .labelGrey = true}},
        {"paper name sOlId", {.schema = 2, .paper = "sOlId"},
         {.pick = true, .paperColour = true, .inkOpacity = true, .labelGrey = true}},
        {"original colours on solid", {.schema = 4, .paper = "Solid"}, {.paperColour = true, .labelGrey = true}},
        {"no paper", {.schema = 3, .paper = "None"}, {.pick = true, .labelGrey = true}},
        {"texture unchanged", {.schema = 2, .paper = "Laid.png"},
         {.pick = true, .paperType = true, .paperScale = true, .inkOpacity = true}},
        {"texture colourised", {.schema = 2, .paper = "Laid.png", .paperSchema = 1},
         {.pick = true, .paperType = true, .paperScale = true, .tint = true, .paperColour = true, .inkOpacity = true}},
        {"texture with original colours", {.schema = 4, .paper = "Laid.png", .paperSchema = 2},
         {.paperType = true, .paperScale = true, .tint = true, .paperColour = true}},
        {"a name that only starts like Solid is a texture", {.schema = 1, .paper = "Solidity.png"},
         {.inks = true, .pick = true, .remove = true, .paperType = true, .paperScale = true, .inkOpacity = true}},
    };
    for (const Case& c : cases) {
        // State 0 with a single layer leaves the Special page unlocked, so only schema and paper
        // decide.
        const SpecialRules r = specialRules(0, recordWith(c.record.schema, c.record.paper, c.record.paperSchema));
        EXPECT_TRUE(r.palette) << c.name;
        EXPECT_EQ(r.inkCount, c.open.inks) << c.name;
        EXPECT_EQ(r.chooseColor, c.open.pick) << c.name;
        EXPECT_EQ(r.eyeDrop, c.open.pick) << c.name;
        EXPECT_EQ(r.remove, c.open.remove) << c.name;
        EXPECT_EQ(r.paperType, c.open.paperType) << c.name;
        EXPECT_EQ(r.paperScale, c.open.paperScale) << c.name;
        EXPECT_EQ(r.paperIntensity, c.open.tint) << c.name;
        EXPECT_EQ(r.paperColorize, c.open.tint) << c.name;
        EXPECT_EQ(r.paperColor, c.open.paperColour) << c.name;
        EXPECT_EQ(r.inkOpacity, c.open.inkOpacity) << c.name;
        EXPECT_EQ(r.paperTypeLabelGrey, c.open.labelGrey) << c.name;
    }
    // Emboss depth opens the light pad; the Original view closes everything.
    EXPECT_FALSE(specialRules(0, recordWith(1, "Solid", 0, 0)).embossPos);
    // A negative depth opens the pad too, so the rule tests for nonzero rather than positive.
    EXPECT_TRUE(specialRules(0, recordWith(1, "Solid", 0, -0.5f)).embossPos);
    // Even with a texture, a paper schema and emboss depth 30, Original closes every control
    // listed while the label stays grey.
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
    // The stored seed is the non-negative remainder by 1000: -1500 gives 500 since -1500 is -2
    // times 1000 plus 500, -1 gives 999, and INT32_MIN gives 352.
    const Case cases[] = {{0, 0},      {999, 999}, {1000, 0},  {1500, 500},
                          {-1500, 500}, {-1, 999},  {-1000, 0}, {INT32_MIN, 352}, {INT32_MAX, 647}};
    for (const Case& c : cases) EXPECT_EQ(coverageSeedFromEntry(c.typed), c.stored) << c.typed;
}

// "Random" keeps giving new numbers although every render reseeds the engine's generator, and it
// takes nothing from the engine's sequence.
TEST(PageRules, RandomSeedDoesNotRepeatAcrossRenders) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 40; ++i) {
        // Reseeding with 0 each pass means a seed drawn from the engine's generator would repeat
        // every time.
        engineSrand(0);  // what a render does
        const uint32_t seed = drawCoverageSeed();
        EXPECT_LT(seed, 1000u);
        seen.insert(seed);
        // Position 0 right after the draw shows the seed took nothing from the engine, leaving the
        // render's sequence as seeded.
        EXPECT_EQ(engineRandom().position(), 0u);
    }
    // More than 30 distinct values in 40 draws below 1000 rules out a fixed or repeating seed.
    EXPECT_GT(seen.size(), 30u);
}
