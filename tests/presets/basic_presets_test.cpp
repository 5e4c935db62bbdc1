// The Basic presets that ship in the data folder are made by the preset writer from the table
// below. Run with QM_WRITE_BASIC_PRESETS=1 to write them into the source tree after changing the
// table; the test then checks that every shipped file holds exactly the writer's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "engine/presets/preset_file.h"
#include "preset_fixture.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using qmtest::readFile;

namespace {

// A shipped preset: its folder under Basic, its file name without the .qm3pst extension, and a
// setter that turns a freshly defaulted record into that preset.
struct BasicPreset {
    const char* folder;
    const char* name;
    void (*set)(ParameterRecord& r);
};

// Short accessors for the first and second pattern layer of a record, keeping each table row on as
// few lines as possible.
PatternLayerParams& one(ParameterRecord& r) { return r.layer[0]; }
PatternLayerParams& two(ParameterRecord& r) { return r.layer[1]; }

// Each setter only changes fields that differ from the defaults, since recordOf runs it on a
// freshly reset record. The Gmt values cover all six families that TheSetShowsTheFiltersRange
// groups them into: 0 to 7, 8 to 17, 18 to 27, 28 to 40, 41 to 44, and 45 and up.
const BasicPreset kBasicPresets[] = {
    {"Lines", "Classic Lines", [](ParameterRecord& r) { one(r).Gmt = 0; one(r).Ang = 45; one(r).Sps = 12; one(r).Wdt = 10; }},
    {"Lines", "Soft Waves", [](ParameterRecord& r) { one(r).Gmt = 1; one(r).Amp = 15; one(r).Frq = 8; }},
    {"Lines", "Deep Waves", [](ParameterRecord& r) { one(r).Gmt = 3; one(r).Amp = 35; one(r).Frq = 6; one(r).Wdt = 12; }},
    {"Lines", "ZigZag", [](ParameterRecord& r) { one(r).Gmt = 5; one(r).Amp = 20; one(r).Frq = 12; }},
    {"Lines", "Dashed Lines",
     [](ParameterRecord& r) { one(r).Gmt = 0; one(r).Dcn = 40; one(r).DcR = 30; one(r).DcL = 60; }},
    {"Lines", "Inverted Lines", [](ParameterRecord& r) { one(r).Gmt = 0; one(r).Inv = InvertFull; one(r).Ang = 0; }},
    {"Rings and Spirals", "Rings", [](ParameterRecord& r) { one(r).Gmt = 8; one(r).Sps = 10; }},
    {"Rings and Spirals", "Rings Waves", [](ParameterRecord& r) { one(r).Gmt = 10; one(r).Amp = 25; one(r).Frq = 20; }},
    {"Rings and Spirals", "Rings ZigZag", [](ParameterRecord& r) { one(r).Gmt = 15; one(r).Amp = 15; }},
    {"Rings and Spirals", "Spiral", [](ParameterRecord& r) { one(r).Gmt = 18; one(r).Sps = 9; }},
    {"Rings and Spirals", "Spiral Waves", [](ParameterRecord& r) { one(r).Gmt = 21; one(r).Amp = 20; }},
    {"Rings and Spirals", "Spiral Off Centre",
     [](ParameterRecord& r) { one(r).Gmt = 18; one(r).CnX = -60; one(r).CnY = 40; }},
    {"Boxes and Stars", "Box", [](ParameterRecord& r) { one(r).Gmt = 28; one(r).Ang = 0; }},
    {"Boxes and Stars", "Box Waves", [](ParameterRecord& r) { one(r).Gmt = 30; one(r).Amp = 20; }},
    {"Boxes and Stars", "Box Nonuniform", [](ParameterRecord& r) { one(r).Gmt = 37; one(r).Amp = 25; }},
    {"Boxes and Stars", "Star 5", [](ParameterRecord& r) { one(r).Gmt = 42; one(r).Amp = 40; }},
    {"Boxes and Stars", "Star 8", [](ParameterRecord& r) { one(r).Gmt = 44; one(r).Amp = 30; one(r).Big = 1; }},
    {"Iso Lines", "Iso Lines 1", [](ParameterRecord& r) { one(r).Gmt = 45; one(r).Sps = 8; }},
    {"Iso Lines", "Iso Lines 2", [](ParameterRecord& r) { one(r).Gmt = 46; one(r).Frq = 20; }},
    {"Two Layers", "Crosshatch",
     [](ParameterRecord& r) {
         // Without L2Ex the writer leaves out the layer-two section, as the default preset file
         // shows, and the range test ignores layer two's geometry.
         r.L2Ex = 1;
         one(r).Gmt = 0;
         one(r).Ang = 45;
         two(r).Gmt = 0;
         two(r).Ang = 135;
         two(r).Wdt = 8;
     }},
    {"Two Layers", "Rings over Lines",
     [](ParameterRecord& r) {
         r.L2Ex = 1;
         one(r).Gmt = 0;
         two(r).Gmt = 8;
         two(r).Wdt = 6;
     }},
    {"Two Layers", "Interference Multiply",
     [](ParameterRecord& r) {
         // Layer one keeps its default geometry here; the interference mode and layer two's
         // geometry are all this preset sets.
         r.L2Ex = 1;
         r.Intf = InterfereMultiply;
         two(r).Gmt = 8;
     }},
    {"Two Layers", "Interference Difference",
     [](ParameterRecord& r) {
         r.L2Ex = 1;
         r.Intf = InterfereDifference;
         one(r).Gmt = 0;
         two(r).Gmt = 18;
     }},
    {"Two Layers", "Layer One Shapes Two",
     [](ParameterRecord& r) {
         r.L2Ex = 1;
         r.Intf = InterfereSubtractFromOne;
         one(r).Gmt = 28;
         two(r).Gmt = 0;
         two(r).Wdt = 10;
     }},
    {"Colour", "Sepia Ink",
     [](ParameterRecord& r) {
         r.ClSt = ColorSchemaOneInk;
         r.NInk = 1;
         r.PaletteColorADD[0] = 112;
         r.PaletteColorADD[1] = 66;
         r.PaletteColorADD[2] = 20;
     }},
    {"Colour", "Picture Inks", [](ParameterRecord& r) { r.ClSt = ColorSchemaPalette; r.NInk = 3; }},
    {"Colour", "CMYK Plates", [](ParameterRecord& r) { r.ClSt = ColorSchemaCMYK; one(r).Gmt = 0; }},
    {"Colour", "RGB Plates", [](ParameterRecord& r) { r.ClSt = ColorSchemaRGB; one(r).Gmt = 8; }},
    {"Colour", "Original Colours", [](ParameterRecord& r) { r.ClSt = ColorSchemaOriginal; r.IkOp = 20; }},
    {"Paper and Emboss", "Cream Paper", [](ParameterRecord& r) { r.PrCr = 0x00D8F0FA; }},
    {"Paper and Emboss", "No Paper", [](ParameterRecord& r) { std::strcpy(r.PrNm, "None"); }},
    {"Paper and Emboss", "Embossed",
     [](ParameterRecord& r) {
         r.EmDp = 40;
         r.EmAl = 135;
         r.EmBt = 30;
     }},
    {"Paper and Emboss", "Deep Relief",
     [](ParameterRecord& r) {
         // A negative depth still counts as emboss, since the range test only asks that EmDp is
         // not zero.
         r.EmDp = -60;
         one(r).Rlf = 30;
     }},
    {"Effects", "Rough Edges",
     [](ParameterRecord& r) {
         one(r).EdT = EdgeRough1;
         one(r).EdW = 60;
         one(r).RgI = 40;
         one(r).RgS = 80;
     }},
    {"Effects", "Double Edge", [](ParameterRecord& r) { one(r).EdT = EdgeDouble; one(r).EdW = 40; }},
    {"Effects", "Partial Coverage", [](ParameterRecord& r) { one(r).Cvr = 60; one(r).CvS = 150; one(r).CvR = 7; }},
    {"Effects", "Low Noise", [](ParameterRecord& r) { one(r).LnI = 50; one(r).LnS = 150; one(r).Nis = 20; }},
};

// Resolves to the source tree, not a build copy, so a run with the write switch changes the files
// that ship.
fs::path basicTree() { return qmtest::sourceDir() / "resources/data/QuillmarkIII/Presets/Basic"; }

// ResetParameters fills whatever gParams points at, so the global is aimed at the local record for
// that call and put back before the setter runs; the caller's parameters are untouched.
ParameterRecord recordOf(const BasicPreset& preset) {
    ParameterRecord r{};
    ParameterRecord* const saved = gParams;
    gParams = &r;
    ResetParameters();
    gParams = saved;
    preset.set(r);
    return r;
}

// Captures the writer's output in memory with POSIX open_memstream; buffer and size are only final
// after fclose, so the string is built afterwards and the buffer released with free.
std::string writerBytes(const ParameterRecord& r) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    WritePresetLines(f, r);
    std::fclose(f);
    std::string s(buffer, size);
    std::free(buffer);
    return s;
}

}  // namespace

TEST(BasicPresets, ShippedFilesAreWhatTheWriterMakes) {
    if (const char* w = std::getenv("QM_WRITE_BASIC_PRESETS"); w && std::strcmp(w, "1") == 0) {
        // The whole Basic tree is removed first, so files of rows that left the table do not
        // linger and trip the stray-file check below.
        fs::remove_all(basicTree());
        for (const BasicPreset& p : kBasicPresets) {
            fs::create_directories(basicTree() / p.folder);
            const fs::path file = basicTree() / p.folder / (std::string(p.name) + ".qm3pst");
            ASSERT_TRUE(WritePresetFile(file.c_str(), recordOf(p))) << file;
        }
    }
    // All paths the table names; the walk below flags any regular file in the tree that is not one
    // of them.
    std::set<fs::path> expected;
    for (const BasicPreset& p : kBasicPresets) {
        const fs::path file = basicTree() / p.folder / (std::string(p.name) + ".qm3pst");
        expected.insert(file);
        EXPECT_EQ(readFile(file), writerBytes(recordOf(p))) << file;
    }
    // Only regular files are checked, so empty folders pass, while a preset renamed or added by
    // hand fails.
    for (const auto& e : fs::recursive_directory_iterator(basicTree())) {
        if (e.is_regular_file()) {
            EXPECT_TRUE(expected.count(e.path())) << "not made from the table: " << e.path();
        }
    }
}

TEST(BasicPresets, TheSetShowsTheFiltersRange) {
    std::set<int> families, schemas, interference;
    std::set<std::string> papers;
    bool emboss = false;
    for (const BasicPreset& p : kBasicPresets) {
        const ParameterRecord r = recordOf(p);
        // Layer two's geometry counts only when L2Ex is set; otherwise that layer holds just
        // defaults.
        for (int layer = 0; layer < (r.L2Ex ? 2 : 1); ++layer) {
            const int g = r.layer[layer].Gmt;
            // Thresholds 8, 18, 28, 41 and 45 split Gmt into families 0 to 5; for example Gmt 37
            // gives 3 and Gmt 44 gives 4.
            families.insert(g < 8 ? 0 : g < 18 ? 1 : g < 28 ? 2 : g < 41 ? 3 : g < 45 ? 4 : 5);
        }
        schemas.insert(r.ClSt);
        if (r.L2Ex) interference.insert(r.Intf);
        // Every row but No Paper keeps the default paper name, which is how Solid enters the set.
        papers.insert(r.PrNm);
        emboss = emboss || r.EmDp != 0;
    }
    EXPECT_EQ(families.size(), 6u);  // lines, rings, spirals, boxes, stars, iso lines
    EXPECT_EQ(schemas.size(), 5u);
    // Five rows set L2Ex; two keep the default mode and three name Multiply, Difference and
    // SubtractFromOne, which meets the minimum of three.
    EXPECT_GE(interference.size(), 3u);
    EXPECT_TRUE(papers.count("Solid") && papers.count("None"));
    EXPECT_TRUE(emboss);
}
