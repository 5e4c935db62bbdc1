#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>

#include "engine/render/simplex_noise.h"
#include "pattern_fixture.h"

namespace {

using pattern_test::PatternFixture;

// The draw CalcRelief takes next, as its jitter term.
float nextJitter(float N) {
    const int32_t g = EngineRandom::at(0, engineRandom().position());
    return float(g % 1000 - 500) / 2000.0f * N;
}

TEST(CalcRelief, WaveShapesOfEveryKind) {
    const float pi = 3.141592f, A = 6;
    struct Case {
        uint8_t kind;
        float phase;  // in units of pi, through the position with F = pi
        float expected;
    } cases[] = {
        {0, 0.5f, 0},     {1, 0.5f, 6},      {1, 1.5f, -6},     {2, 0.5f, 3},      {2, 1.0f, -3},
        {3, 0.5f, 6},     {3, 1.5f, -2},     {4, 0.5f, 6},      {4, 1.5f, 0},      {5, 0.25f, 3},
        {5, 0.5f, 6},     {5, 1.0f, 0},      {5, 1.5f, -6},     {5, 1.75f, -3},    {6, 0.5f, 6},
        {6, 1.5f, -2},    {7, 0.5f, 6},      {7, 1.5f, 0},      {8, 0.5f, 0},      {200, 0.5f, 0},
    };
    engineSrand(0);
    for (const Case& c : cases) {
        const uint64_t before = engineRandom().position();
        EXPECT_NEAR(CalcRelief(c.phase, c.kind, A, pi, 0, 0), c.expected, 1e-4f) << int(c.kind) << " " << c.phase;
        EXPECT_EQ(engineRandom().position(), before + 1) << "one draw per call, also without jitter";
    }
    // A shift of 100 (h = 1) moves every wave by half a period; negative phases wrap for zigzags.
    EXPECT_NEAR(CalcRelief(0.5f, 1, A, pi, 1, 0), -6, 1e-4f);
    EXPECT_NEAR(CalcRelief(-0.5f, 5, A, pi, 0, 0), -6, 1e-4f);
    // The jitter is the next draw, -N/4 .. N/4.
    for (int k = 0; k < 50; ++k) {
        const float jitter = nextJitter(8);
        const float got = CalcRelief(0, 0, A, pi, 0, 8);
        EXPECT_EQ(got, jitter);
        EXPECT_GE(got, -2.0f);
        EXPECT_LT(got, 2.0f);
    }
}

class LineDrawer : public PatternFixture {
protected:
    // A horizontal stroke on the canvas-sized plane.
    LineDrawArgs horizontal(float y, float x0, float x1, float w) {
        LineDrawArgs a;
        a.w = w;
        a.x0 = a.refX = x0;
        a.y0 = a.refY = y;
        a.x1 = x1;
        a.y1 = y;
        return a;
    }
    // The row of the brightest pixel of column x.
    int ridgeRow(int x) {
        int best = 0;
        for (int y = 1; y < planeHeight(); ++y)
            if (at(x, y) > at(x, best)) best = y;
        return best;
    }
};

TEST_F(LineDrawer, StraightStrokeIsAUniformRidgeOfDotsOnePixelApart) {
    canvas(40, 20, 128, false);
    DrawLineCirclesPattern(horizontal(10, -5, 60, 6));
    std::vector<uint8_t> expected(pattern.size(), 0);
    for (int x = -5; x <= 59; ++x) stampConeDot({expected.data(), 40, 20}, 6, x, 10);
    EXPECT_EQ(pattern, expected);
    EXPECT_EQ(engineRandom().position(), 65u);  // one draw per dot
    for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, 10), 255);
}

TEST_F(LineDrawer, SineWaveFollowsItsPhaseFromTheReferencePoint) {
    canvas(90, 40, 128, false);
    LineDrawArgs a = horizontal(20, 0, 90, 3);
    a.kind = 1;
    a.A = 12;
    a.F = 6.283184f / 45;  // period of 45 pixels
    a.refX = -10;          // the wave is measured from ten pixels before the segment's start
    DrawLineCirclesPattern(a);
    for (int x = 2; x < 88; ++x) {
        // Offsets go along (sin, -cos) = (0, -1): a positive wave moves the dot up.
        const double want = 20 - 12 * std::sin(6.283184 / 45 * (x + 10));
        EXPECT_NEAR(ridgeRow(x), want, 1.5) << x;
    }
}

TEST_F(LineDrawer, DashesKeepTheirFractionOfEachPeriod) {
    _Discontinuous = 0.5f;
    _DiscontinuousStep = 10;
    _DiscontinuousStep1 = 5;
    _DiscontinuousRandom = 0;
    _DiscontinuousShift = 0;
    int kept = 0, total = 0;
    for (float position = 0; position < 1000; position += 0.25f, ++total) kept += CalcDiscontinuous(position, 7, 3) == 1;
    EXPECT_NEAR(double(kept) / total, 0.5, 0.01);

    _DiscontinuousRandom = 50 / 3000.0f;
    kept = total = 0;
    for (float position = 0; position < 1000; position += 0.25f, ++total) {
        const float d = CalcDiscontinuous(position, position / 7, 3);
        ASSERT_TRUE(d == 0 || d == 1);
        kept += d == 1;
    }
    EXPECT_NEAR(double(kept) / total, 0.5, 0.1);

    // A degenerate period keeps everything rather than failing.
    _DiscontinuousStep = 0;
    _DiscontinuousRandom = 0;
    EXPECT_EQ(CalcDiscontinuous(12, 1, 1), 1.0f);
}

TEST_F(LineDrawer, NoiseFieldsAreThePicturesWhateverTheRegion) {
    // The drawers hand the fields the picture's pixel: a region's origin does not move them.
    _tScale = 0.0175f;
    _RoughnessScale = 1 / 100.75f;
    _RoughnessShift = 30;
    _RoughnessIntensity = 0.8f;
    for (int positive : {0, 1}) {
        _RoughnessPositive = uint8_t(positive);
        for (auto [i, j] : {std::pair{0, 0}, {17, 3}, {-4, 40}}) {
            Starti = Startj = 0;
            const float lo = ApplyLoNoiseij(i, j), rough = ApplyRoughnessij(10, i, j);
            Starti = 5;
            Startj = 2;
            EXPECT_EQ(ApplyLoNoiseij(i, j), lo);
            EXPECT_EQ(ApplyRoughnessij(10, i, j), rough);
            EXPECT_NE(ApplyLoNoiseij(i + 5, j + 2), lo);
        }
    }
    Starti = Startj = 0;
    // A factor of zero or below removes the dot.
    _RoughnessIntensity = -100;
    _RoughnessPositive = 1;
    EXPECT_EQ(ApplyRoughnessij(10, 3, 4), 0.0f);
}

TEST_F(LineDrawer, StrongReliefPutsMoreDotsOnAStrokeAtFullScale) {
    // R / 15 = 1.2 times as many dots in the final render and in the preview at 100 %, which shows
    // the final render's dots; a reduced preview keeps one dot per pixel. Jitter and relief take a
    // second draw per dot.
    canvas(40, 20, 128, false);
    LineDrawArgs a = horizontal(10, 0, 100, 3);
    a.R = 18;
    struct Case {
        uint8_t dialog;
        float scale;
        uint64_t draws;
    } cases[] = {{0, 1, 2u * 120}, {1, 1, 2u * 120}, {1, 2, 2u * 100}};
    for (const Case& c : cases) {
        DialogActive = c.dialog;
        ScaleF = c.scale;
        engineSrand(0);
        DrawLineCirclesPattern(a);
        EXPECT_EQ(engineRandom().position(), c.draws) << int(c.dialog) << " " << c.scale;
    }
    ScaleF = 1;
}

TEST_F(LineDrawer, DotsOffThePlaneAreSkippedWithoutChangingThePicture) {
    // A long wavy, jittered stroke that crosses a small canvas near its end must give exactly the
    // pixels that it gives in the same corner of a large canvas that holds all of it, and leave
    // the generator at the same place.
    LineDrawArgs a = horizontal(0, 0, 0, 4);
    a.kind = 5;
    a.A = 9;
    a.F = 0.05f;
    a.N = 12;
    a.cosA = -std::cos(0.3f);
    a.sinA = -std::sin(0.3f);
    a.x0 = a.refX = 15 - 800 * a.cosA;
    a.y0 = a.refY = 10 - 800 * a.sinA;
    a.x1 = a.x0 + 900 * a.cosA;
    a.y1 = a.y0 + 900 * a.sinA;
    auto draw = [&](int w, int h) {
        canvas(w, h, 128, false);
        engineSrand(0);
        DrawLineCirclesPattern(a);
        return engineRandom().position();
    };
    const uint64_t usedSmall = draw(30, 20);
    const std::vector<uint8_t> small = pattern;
    const uint64_t usedLarge = draw(1200, 600);
    EXPECT_EQ(usedSmall, usedLarge);
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(small[y * 30 + x], pattern[y * 1200 + x]) << x << "," << y;
            inked += small[y * 30 + x] != 0;
        }
    EXPECT_GT(inked, 100);
}

TEST_F(LineDrawer, BandsOfRowsDrawTheWholeStroke) {
    // A wavy, jittered stroke with relief drawn band by band from its own place of the random
    // sequence gives the plane of drawing it at once.
    canvas(40, 30, 128, true);
    for (size_t k = 0; k < distance.size(); ++k) distance[k] = uint8_t(k * 13 % 253);
    LineDrawArgs a = horizontal(0, 0, 0, 4);
    a.kind = 1;
    a.A = 9;
    a.F = 0.05f;
    a.N = 12;
    a.R = 20;
    a.c = 0.5f;
    a.cosA = std::cos(1.1f);
    a.sinA = std::sin(1.1f);
    a.x0 = a.refX = -30;
    a.y0 = a.refY = -20;
    a.x1 = 130;
    a.y1 = 110;
    engineSrand(0);
    DrawLineCirclesPattern(a);
    const std::vector<uint8_t> whole = plane();
    const uint64_t draws = engineRandom().position();
    plane().assign(plane().size(), 0);

    const DotContext ctx = currentDotContext();
    const LineWalk walk = lineWalk(a, ctx);
    EXPECT_EQ(walk.draws(), draws);
    const int cuts[] = {0, 1, 17, 40, 41, 90};
    for (size_t b = 0; b + 1 < std::size(cuts); ++b) {
        StampPlane band = ctx.plane;
        band.rowBegin = cuts[b];
        band.rowEnd = cuts[b + 1];
        ConeStamper stamper(band);
        drawLineWalk(walk, ctx, 0, stamper);
    }
    EXPECT_EQ(plane(), whole);
}

TEST_F(LineDrawer, ExtremeArgumentsFinishQuickly) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    canvas(30, 20, 128, true);
    const auto start = std::chrono::steady_clock::now();
    for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 1e-30f}) {
        for (int field = 0; field < 14; ++field) {
            LineDrawArgs a = horizontal(30, -50, 140, 5);
            a.kind = 1;
            a.A = 6;
            a.F = 0.1f;
            a.N = 3;
            a.step = 2;
            float* fields[] = {&a.c, &a.cw, &a.step, &a.A, &a.F, &a.h, &a.R, &a.cosA, &a.sinA, &a.w, &a.x0, &a.y1, &a.T, &a.N};
            *fields[field] = bad;
            DrawLineCirclesPattern(a);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
