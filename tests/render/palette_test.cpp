// The ink palette: fixed schemas, picture inks by median cut, removals and offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/platform/memory.h"
#include "engine/render/palette.h"
#include "engine_fixture.h"

namespace {

using Ink = std::vector<int>;

// One picture colour and how many pixels of it the test picture holds.
struct Colour {
    uint8_t r, g, b;
    int count;
};

class PaletteTest : public qmtest::EngineFixture {
protected:
    // The picture copy and achv are released before the base teardown, which clears the palette
    // flags.
    void TearDown() override {
        disposeEngineBuffer(_WholeSource);
        pam_freeacolorhist(achv);
        EngineFixture::TearDown();
    }
    // The small copy of the picture: the colours in a row, each repeated `count` times.
    void setPicture(const std::vector<Colour>& colours) {
        std::vector<uint8_t> px;
        for (const Colour& c : colours)
            for (int i = 0; i < c.count; ++i) px.insert(px.end(), {c.r, c.g, c.b, 0});
        // A single row, four bytes a pixel with the fourth left at 0, so the width is the pixel
        // count.
        setPicture(px, int32_t(px.size() / 4), 1);
    }
    void setPicture(const std::vector<uint8_t>& rgba, int32_t w, int32_t h) {
        disposeEngineBuffer(_WholeSource);
        _WholeSource = reinterpret_cast<uint8_t*>(NewPtr(rgba.size()));
        std::memcpy(_WholeSource, rgba.data(), rgba.size());
        _WholeWidth = w;
        _WholeHeight = h;
    }
    // Clearing the created flag and asking for a histogram makes every call build afresh from the
    // current record and picture.
    std::vector<Ink> build(uint8_t schema, int32_t inks = 2) {
        record.ClSt = schema;
        record.NInk = inks;
        _PaletteCreated = 0;
        _NeedHistogram = 1;
        CreateColorPalette();
        EXPECT_EQ(_PaletteCreated, 1);
        return palette();
    }
    // Only the first _iNPal entries of iPalette are read.
    static std::vector<Ink> palette() {
        std::vector<Ink> v;
        for (int i = 0; i < _iNPal; ++i) v.push_back({iPalette[i].r, iPalette[i].g, iPalette[i].b});
        return v;
    }
    const std::vector<Colour> fourColours{{220, 30, 30, 40}, {30, 180, 30, 30}, {30, 30, 120, 20}, {20, 20, 20, 10}};
};

TEST_F(PaletteTest, FixedSchemas) {
    // The CMYK schema gives four inks even when one is asked for.
    EXPECT_EQ(build(2, 1), (std::vector<Ink>{{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}}));
    record.PaletteCMYKADD[3] = 300;   // magenta's red
    record.PaletteCMYKADD[11] = -40;  // black's blue
    // Offsets are clamped to 0..255: magenta's red stays 255 after +300 and black's blue stays 0
    // after -40; three entries an ink, so index 11 is ink 3's blue.
    EXPECT_EQ(build(2), (std::vector<Ink>{{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}}));
    record.PaletteCMYKADD[4] = 300;
    // Magenta's green of 0 plus 300 clamps to 255, turning the ink white.
    EXPECT_EQ(build(2)[1], (Ink{255, 255, 255}));
    EXPECT_EQ(build(3), (std::vector<Ink>{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
    record.PaletteColorADD[0] = -20, record.PaletteColorADD[1] = 128, record.PaletteColorADD[2] = 400;
    // The single ink is built from the offsets alone, each clamped: -20 gives 0 and 400 gives 255.
    EXPECT_EQ(build(0, 4), (std::vector<Ink>{{0, 128, 255}}));
    EXPECT_EQ(build(4, 3).size(), 1u);
}

TEST_F(PaletteTest, PictureInks) {
    setPicture({{90, 40, 10, 50}});
    EXPECT_EQ(build(1, 4), (std::vector<Ink>{{90, 40, 10}}));
    setPicture({{255, 255, 255, 20}});
    EXPECT_EQ(build(1, 4), (std::vector<Ink>{{255, 255, 255}}));
    // The white pixels are left out, and the two inks come back sorted rather than by pixel count.
    setPicture({{240, 200, 10, 30}, {10, 20, 60, 30}, {255, 255, 255, 40}});
    EXPECT_EQ(build(1, 4), (std::vector<Ink>{{10, 20, 60}, {240, 200, 10}}));
    setPicture(fourColours);
    EXPECT_EQ(build(1, 4), (std::vector<Ink>{{20, 20, 20}, {30, 30, 120}, {30, 180, 30}, {220, 30, 30}}));
    // One ink: the record's own colour.
    record.PaletteColorADD[0] = 5;
    EXPECT_EQ(build(1, 1), (std::vector<Ink>{{5, 0, 0}}));
    // Offsets are added to the sorted picture inks.
    record.PaletteColorADD[3] = 100;
    // Index 3 is the second ink's red: 30 + 100 = 130.
    EXPECT_EQ(build(1, 4)[1], (Ink{130, 30, 120}));
}

TEST_F(PaletteTest, RemovedColoursGoInSlotOrder) {
    setPicture(fourColours);
    record.removedColors[0] = 1;
    // Removal 1 takes {30, 30, 120}, slot 1 of the sorted inks.
    EXPECT_EQ(build(1, 4), (std::vector<Ink>{{20, 20, 20}, {30, 180, 30}, {220, 30, 30}}));
    record.removedColors[1] = 1;
    // The second removal also says 1, but it indexes the list left by the first, so {30, 180, 30}
    // goes.
    EXPECT_EQ(build(1, 4), (std::vector<Ink>{{20, 20, 20}, {220, 30, 30}}));
}

TEST_F(PaletteTest, RemovalAndSortEdges) {
    record.ClSt = 1;
    _iNPal = 1;
    iPalette[0] = TPalItem{1, 2, 3, 0};
    // The last remaining ink is not removed.
    RemoveOneColor(0);
    EXPECT_EQ(_iNPal, 1);

    for (int s = 0; s < 4; ++s) record.removedColors[s] = int8_t(s);
    const ParameterRecord before = record;
    AddInRemove(2);
    // No slot holds -1, so AddInRemove leaves the record byte for byte the same.
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
    record.removedColors[2] = -1;
    AddInRemove(3);
    // With slot 2 free, 3 is written there even though slot 3 already holds 3.
    EXPECT_EQ(record.removedColors[2], 3);

    _iNPal = 3;
    iPalette[0] = TPalItem{90, 0, 0, 0};
    iPalette[1] = TPalItem{0, 0, 90, 0};
    iPalette[2] = TPalItem{10, 0, 0, 0};
    SortPalette();
    // The two inks that differ only in which channel holds 90 keep their input order.
    EXPECT_EQ(palette(), (std::vector<Ink>{{10, 0, 0}, {90, 0, 0}, {0, 0, 90}}));
}

TEST_F(PaletteTest, InkCountFromOutsideStaysWithinFourInks) {
    setPicture(fourColours);
    // Counts below 1, above four and above a byte's range all end in the 1..4 ink range.
    for (int32_t n : {0, 200, -3, 0x104}) {
        build(1, n);
        EXPECT_GE(_iNPal, 1) << n;
        EXPECT_LE(_iNPal, 4) << n;
    }
}

TEST_F(PaletteTest, PictureWithTooManyColoursIsRequantisedAndPutBack) {
    // 512 x 512 pixels of 262144 different colours.
    std::vector<uint8_t> px;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) px.insert(px.end(), {uint8_t(x / 2), uint8_t(y / 2), uint8_t((x % 2) * 2 + y % 2), 0});
    setPicture(px, 512, 512);
    const auto inks = build(1, 4);
    EXPECT_EQ(inks.size(), 4u);
    // A lowered maxval shows the picture was requantised before the histogram.
    EXPECT_LT(iOldMaxValWhole, 255);
    EXPECT_EQ(std::memcmp(_WholeSource, px.data(), px.size()), 0) << "the small copy is restored";
}

TEST(MedianCut, SplitsTheWidestChannelAtTheMedian) {
    acolorhist_item hist[4] = {{{0, 0, 0, 0}, 1}, {{200, 0, 0, 0}, 1}, {{10, 0, 0, 0}, 1}, {{190, 0, 0, 0}, 1}};
    // Four colours, four pixels, maxval 255, two boxes asked for.
    acolorhist_item* map = mediancut(hist, 4, 4, 255, 2);
    ASSERT_NE(map, nullptr);
    // The lower box holds 0 and 10, the upper 190 and 200.
    std::vector<int> reds = {map[0].color.r, map[1].color.r};
    std::sort(reds.begin(), reds.end());
    // The order of the boxes is not fixed, hence the sort; each box averages its two reds:
    // (0+10)/2 = 5, (190+200)/2 = 195.
    EXPECT_EQ(reds, (std::vector<int>{5, 195}));
    DisposePtr(map);
}

TEST(Histogram, LeavesOutNearWhiteAndCountsColours) {
    const uint8_t px[] = {250, 250, 250, 0, 10, 20, 30, 0, 10, 20, 30, 0, 255, 255, 255, 0};
    int32_t colours = 0;
    // The 250 and 255 pixels are left out, so only (10, 20, 30) is counted, twice.
    acolorhist_item* hist = pam_computeacolorhist(px, 4, 1, 100, &colours);
    ASSERT_NE(hist, nullptr);
    ASSERT_EQ(colours, 1);
    EXPECT_EQ(hist[0].value, 2);
    pam_freeacolorhist(hist);
    // A limit of 0 colours is exceeded by that one colour, so no histogram is returned.
    EXPECT_EQ(pam_computeacolorhist(px, 4, 1, 0, &colours), nullptr);
}

}  // namespace
