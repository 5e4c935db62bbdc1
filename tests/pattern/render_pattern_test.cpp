#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "engine/render/pattern.h"
#include "pattern_fixture.h"

namespace {

using pattern_test::PatternFixture;

class RenderPatternTest : public PatternFixture {
protected:
    // Rows of column x that hold the top of a ridge (255).
    std::vector<int> ridgeRows(int x) {
        std::vector<int> rows;
        for (int y = 0; y < planeHeight(); ++y)
            if (at(x, y) == 255) rows.push_back(y);
        return rows;
    }
    std::vector<uint8_t> render(int ink = 0) {
        engineSrand(0);
        EXPECT_TRUE(RenderPattern(0, ink));
        return plane();
    }
};

TEST_F(RenderPatternTest, DerivedQuantitiesOfTheWorkedCase) {
    PatternLayerParams& p = plainLayer(0);
    p.Sps = 15;
    p.Wdt = 8;
    p.Ofs = 20;
    const PatternQuantities q = patternQuantities(p, 3);
    EXPECT_FLOAT_EQ(q.S0, 6);
    EXPECT_NEAR(q.w, 8.485f, 1e-3f);
    EXPECT_NEAR(q.D, 20.12f, 1e-2f);
    EXPECT_NEAR(q.O, -12.07f, 1e-2f);
    EXPECT_FLOAT_EQ(q.B, q.D);  // link width on

    p.Big = 1;  // big dots lose the quarter dot width of the step
    EXPECT_FLOAT_EQ(patternQuantities(p, 3).D, 18);
    p.Sps = -40;  // the step never falls below one pixel
    EXPECT_FLOAT_EQ(patternQuantities(p, 3).D, 1);

    // Centre: CnX -100..100 spans the filter rectangle, CnY grows upward.
    _widthIn = 200;
    _heightIn = 100;
    p.CnX = 50;
    p.CnY = 100;
    EXPECT_FLOAT_EQ(patternQuantities(p, 3).cx, 450);
    EXPECT_FLOAT_EQ(patternQuantities(p, 3).cy, 0);
    ScaleF = 2;  // a preview region at half size whose origin is (10, 5): the centre stays the picture's
    Starti = 10;
    Startj = 5;
    EXPECT_FLOAT_EQ(patternQuantities(p, 3).cx, 225);
    EXPECT_FLOAT_EQ(patternQuantities(p, 3).cy, 0);
}

TEST_F(RenderPatternTest, HorizontalLinesOnFlatGrey) {
    canvas(24, 40, 128, true);
    PatternLayerParams& p = plainLayer(0);
    p.Sps = 15;
    p.Wdt = 8;
    p.Ofs = 20;
    const std::vector<uint8_t> bytes = render();
    const int W = planeWidth();
    for (int y = 0; y < planeHeight(); ++y)
        for (int x = 1; x < W; ++x) ASSERT_EQ(bytes[y * W + x], bytes[y * W]) << "column " << x << " row " << y;
    // Ridges at O + n D about the plane's centre (E = H here): rows 8, 28, 48, ...
    const PatternQuantities q = patternQuantities(p, 3);
    const std::vector<int> rows = ridgeRows(0);
    ASSERT_GE(rows.size(), 5u);
    for (size_t n = 0; n < rows.size(); ++n) EXPECT_EQ(rows[n], int(q.O + float(n + 1) * q.D)) << n;
}

TEST_F(RenderPatternTest, VerticalLinesAtNinetyDegrees) {
    canvas(40, 24, 128, true);
    PatternLayerParams& p = plainLayer(0);
    p.Ang = 90;
    // Off pixel boundaries: 3.141592 leaves the lines 3e-7 rad off vertical, so a line that sat
    // exactly on a boundary could step over it on its way down.
    p.Ofs = 20;
    const std::vector<uint8_t> bytes = render();
    const int W = planeWidth();
    for (int y = 1; y < planeHeight(); ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(bytes[y * W + x], bytes[x]) << "column " << x << " row " << y;
    int ridges = 0;
    for (int x = 0; x < W; ++x) ridges += bytes[x] == 255;
    EXPECT_GE(ridges, 5);
}

TEST_F(RenderPatternTest, InksAreShiftedByOffsetSteps) {
    canvas(24, 30, 128, true);
    PatternLayerParams& p = plainLayer(1);
    p.Amp = 10;
    p.Ofs = 35;
    _iNPal = 1;
    const std::vector<uint8_t> single = render();  // the single ink is shifted by one step
    _iNPal = 2;
    EXPECT_EQ(render(1), single);  // of two inks, ink 1 by one step
    const std::vector<uint8_t> first = render(0);
    EXPECT_NE(first, single);
    p.Ofs = 0;  // and ink 0 not at all
    _iNPal = 1;
    EXPECT_EQ(render(), first);
}

TEST_F(RenderPatternTest, SameSettingsGiveTheSameBytes) {
    canvas(20, 16, 0, true);
    for (int k = 0; k < 320; ++k) distance[k] = uint8_t(k * 37);
    PatternLayerParams& p = layer();
    p.Nis = 40;
    p.Rlf = 30;
    p.Dcn = 40;
    p.Cnr = 30;
    _tIntensity = 3;
    _tScale = 0.01f;
    _RoughnessIntensity = 0.5f;
    _RoughnessScale = 0.01f;
    for (uint8_t g : {0, 3, 6, 9, 13, 19, 24, 27}) {
        p.Gmt = g;
        const std::vector<uint8_t> once = render();
        EXPECT_EQ(render(), once) << int(g);
        EXPECT_GT(std::count(once.begin(), once.end(), 255), 0) << int(g);
    }
}

TEST_F(RenderPatternTest, RingsAboutAFarCentreStartAtThePlane) {
    // Centre 22.5 plane pixels right of the plane: the first ring is the one that reaches the
    // plane's nearest point, the rest follow a line step apart.
    canvas(30, 20, 128, true);
    PatternLayerParams& p = plainLayer(8);
    p.CnX = 150;
    render();
    const PatternQuantities q = patternQuantities(p, 3);
    ASSERT_FLOAT_EQ(q.cx, 112.5f);
    std::vector<int> ridges;
    for (int x = 0; x < planeWidth(); ++x)
        if (at(x, 30) == 255) ridges.push_back(x);
    std::vector<int> expected;
    for (int n = 4; n >= 1; --n) expected.push_back(int(90 - n * q.D));
    EXPECT_EQ(ridges, expected);
    EXPECT_GT(at(89, 30), 0);  // the first ring grazes the last column
}

TEST_F(RenderPatternTest, BigDotsSwitchDashesOff) {
    PatternLayerParams& p = plainLayer(0);
    p.Dcn = 60;
    render();
    EXPECT_FLOAT_EQ(_Discontinuous, 0.4f);
    EXPECT_FLOAT_EQ(_DiscontinuousStep1, 0.4f * _DiscontinuousStep);
    p.Big = 1;
    render();
    EXPECT_EQ(_Discontinuous, 1.0f);
}

TEST_F(RenderPatternTest, WithoutThePatternPlaneNothingIsDrawn) {
    _bytePattern = nullptr;
    EXPECT_FALSE(RenderPattern(0, 0));
    canvas(10, 10, 128, false);  // no 3x plane: the canvas-sized plane, one pixel per plane pixel
    EXPECT_TRUE(RenderPattern(0, 0));
    EXPECT_EQ(_UseScale, 0);
    EXPECT_GT(std::count(pattern.begin(), pattern.end(), 255), 0);
}

TEST_F(RenderPatternTest, ARegionDrawsWhatTheWholePictureDrawsAtItsPlace) {
    // A region of a larger picture draws the picture's lines, waves, zigzags, rings, spirals,
    // boxes, stars and iso lines at its place, wave phase included, byte for byte away from its
    // border (there dots of the picture beyond it would read its intensity, which the margin of a
    // region's render supplies).
    struct Case {
        uint8_t geometry;
        float angle;
    } cases[] = {{0, 30}, {1, 0}, {1, 30}, {5, 90}, {9, 0}, {20, 0}, {31, 0}, {38, 20}, {43, 0}, {45, 0}};
    constexpr int kW = 36, kH = 29, kI = 4, kJ = 3, kReach = 30;
    for (const Case& c : cases) {
        canvas(kW, kH, 128, true);
        PatternLayerParams& p = plainLayer(c.geometry);
        p.Amp = 6;
        p.Ang = c.angle;
        p.CnX = 30;
        const std::vector<uint8_t> whole = render();
        canvas(24, 20, 128, true);
        _widthIn = _pictureWidth = kW;
        _heightIn = _pictureHeight = kH;
        Starti = kI;
        Startj = kJ;
        const std::vector<uint8_t> part = render();
        const int W = planeWidth(), H = planeHeight();
        int differ = 0;
        for (int y = kReach; y < H - kReach; ++y)
            for (int x = kReach; x < W - kReach; ++x)
                differ += part[size_t(y) * W + x] != whole[size_t(y + 3 * kJ) * 3 * kW + x + 3 * kI];
        EXPECT_EQ(differ, 0) << int(c.geometry) << " at " << c.angle;
        EXPECT_GT(std::count_if(part.begin(), part.end(), [](uint8_t v) { return v > 200; }), 20) << int(c.geometry);
    }
}

}  // namespace

namespace {

using pattern_test::PatternFixture;

using pattern_test::kLayerRanges;

class ExtremeSettings : public PatternFixture {
protected:
    // Low noise and roughness as the layer driver hands them down.
    void noiseAndRoughness(float strength, float scale, float roughness, float roughnessScale, float shift) {
        _tIntensity = strength;
        _tScale = scale;
        _RoughnessIntensity = roughness;
        _RoughnessScale = roughnessScale;
        _RoughnessShift = shift;
    }
    // Renders every line, ring, spiral, box and star geometry with both switches; fails past the
    // budget. (The iso-line codes, 45 and up, go to the iso-line drawer, which is checked with it.)
    void renderAllGeometries(const char* what, std::chrono::seconds budget) {
        const auto start = std::chrono::steady_clock::now();
        PatternLayerParams& p = layer();
        for (int g = 0; g <= 44; ++g) {
            for (int flags = 0; flags < 4; ++flags) {
                p.Gmt = uint8_t(g);
                p.Big = int8_t(flags & 1);
                p.Lkw = uint8_t(flags >> 1);
                p.RgP = p.RgZ = uint8_t(flags & 1);
                _RoughnessPolar = _RoughnessPositive = p.RgP;
                ASSERT_TRUE(RenderPattern(0, 1)) << what << " " << g;  // the second of two inks: offset once
            }
            ASSERT_LT(std::chrono::steady_clock::now() - start, budget) << what << " up to geometry " << g;
        }
    }
};

TEST_F(ExtremeSettings, FarEndsOfTheTypedRanges) {
    canvas(16, 12, 200, true);
    _iNPal = 2;
    for (bool high : {false, true}) {
        for (const auto& f : kLayerRanges) layer().*f.field = high ? f.high : f.low;
        // At zoom 1: LnI 200 and LnS 400, RgI 100, RgS 400 and RgF 200; the low ends switch both off.
        if (high)
            noiseAndRoughness(30, -0.01f, 1, 1 / 800.75f, 200);
        else
            noiseAndRoughness(0, 0, 0, 0, 0);
        renderAllGeometries(high ? "high ends" : "low ends", std::chrono::seconds(120));
    }
}

TEST_F(ExtremeSettings, NonFiniteAndHugeFloats) {
    canvas(12, 10, 90, true);
    _iNPal = 2;
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""), inf, -inf, 3e38f, -3e38f, 1e-38f};
    for (float v : values) {
        for (const auto& f : kLayerRanges) layer().*f.field = v;
        noiseAndRoughness(v, v, v, v, v);
        renderAllGeometries("every field one value", std::chrono::seconds(60));
    }
    // Mixtures: each field picks one of the odd values or a plain one.
    uint32_t state = 12345;
    for (int round = 0; round < 8; ++round) {
        for (const auto& f : kLayerRanges) {
            state = state * 1103515245u + 12345u;
            const uint32_t pick = (state >> 16) % 9;
            layer().*f.field = pick < 6 ? values[pick] : pick == 6 ? f.low : pick == 7 ? f.high : 0.0f;
        }
        const float pick[] = {layer().LnI, 0.0f, 30.0f};
        noiseAndRoughness(pick[round % 3], layer().LnS, pick[(round + 1) % 3], layer().RgS, layer().RgF);
        renderAllGeometries("mixture", std::chrono::seconds(60));
    }
}

}  // namespace
