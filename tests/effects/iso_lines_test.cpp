#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/render/iso_lines.h"
#include "engine/render/pattern_drawers.h"
#include "engine/render/random.h"
#include "engine_planes.h"

using effects_test::EnginePlanes;

namespace {

std::vector<uint8_t> marks(std::vector<uint8_t> plane, int w, int h) {
    EdgeDedect(plane.data(), w, h);
    return plane;
}

// Geometry, spacing and dot width of a plain iso-line layer in the final render.
SurfaceDrawArgs isoLines(uint8_t geometry) {
    SurfaceDrawArgs a;
    a.geometry = geometry;
    a.w = 3 * 2.828f;
    a.S0 = 6;
    a.Q = 10;
    return a;
}

// Draws again on a cleared plane from the start of the random sequence; the plane drawn.
std::vector<uint8_t> redraw(const SurfaceDrawArgs& args) {
    EnginePlanes::clearDrawing();
    DrawSurfacePattern(args);
    return EnginePlanes::scalePlane();
}

size_t lit(const std::vector<uint8_t>& plane) { return plane.size() - size_t(std::count(plane.begin(), plane.end(), 0)); }

}  // namespace

TEST(EdgeDedect, MarksBoundariesUpAndLeftOfTheStep) {
    // A step between the last two columns is marked in the two columns before the last.
    std::vector<uint8_t> step(6 * 4, 0);
    for (int y = 0; y < 4; ++y) step[y * 6 + 5] = 2;
    const std::vector<uint8_t> m = marks(step, 6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(m[y * 6 + x], (x == 3 || x == 4) ? 255 : 0) << x << "," << y;

    // The same across rows; a difference of 1 (a response of 4) stays below the threshold of 8.
    std::vector<uint8_t> rows(5 * 6, 0);
    for (int x = 0; x < 5; ++x) rows[3 * 5 + x] = rows[4 * 5 + x] = rows[5 * 5 + x] = 9;
    const std::vector<uint8_t> r = marks(rows, 5, 6);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(r[y * 5 + 2], (y == 1 || y == 2) ? 255 : 0) << y;
    std::vector<uint8_t> faint(6 * 4, 0);
    for (int y = 0; y < 4; ++y) faint[y * 6 + 5] = 1;
    const std::vector<uint8_t> f = marks(faint, 6, 4);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t v) { return v == 0; }));

    // Wrapped band values still differ from their neighbours.
    std::vector<uint8_t> wrapped = {250, 250, 4, 4, 250, 250, 4, 4};
    EXPECT_EQ(marks(wrapped, 4, 2)[0], 255);
}

TEST(DrawSurfacePattern, FlatPictureAndWideSpacingDrawNothing) {
    EnginePlanes planes(24, 20);
    planes.drawing(140);
    DrawSurfacePattern(isoLines(46));
    EXPECT_EQ(lit(EnginePlanes::scalePlane()), 0u);

    SurfaceDrawArgs wide = isoLines(45);
    wide.S0 = 60;  // 25 - 23 * 60 / 50 levels: none
    DrawSurfacePattern(wide);
    EXPECT_EQ(lit(EnginePlanes::scalePlane()), 0u);

    DrawSurfacePattern(isoLines(45));
    EXPECT_GT(lit(EnginePlanes::scalePlane()), 100u);
}

TEST(DrawSurfacePattern, ImageContoursFollowTheSteps) {
    EnginePlanes planes(60, 16);
    planes.drawing(0);
    // A bright band across the middle third: contours near its two sides only.
    for (int y = 0; y < 16; ++y)
        for (int x = 20; x < 40; ++x) _byteDistance[y * 60 + x] = 255;
    SurfaceDrawArgs args = isoLines(46);
    args.Q = 0;  // the narrowest blur the frequency allows: 2 * 12 + 1 taps
    DrawSurfacePattern(args);
    std::vector<int> columns(180, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 180; ++x) columns[x] += EnginePlanes::scaleAt(x, y) > 0;
    int nearFirst = 0, nearSecond = 0;
    for (int x = 0; x < 180; ++x) {
        // The blur spreads each step over 12 canvas pixels to either side.
        if (std::abs(x - 60) <= 40) nearFirst += columns[x];
        else if (std::abs(x - 120) <= 40) nearSecond += columns[x];
        else EXPECT_EQ(columns[x], 0) << x;
    }
    EXPECT_GT(nearFirst, 48);
    EXPECT_GT(nearSecond, 48);

    // Inverting the picture before the square root moves the contours; invert mode 2 does not.
    const std::vector<uint8_t> plain = EnginePlanes::scalePlane();
    args.inv = 2;
    EXPECT_EQ(redraw(args), plain);
    args.inv = 1;
    EXPECT_NE(redraw(args), plain);
}

TEST(DrawSurfacePattern, InksShareTheNoiseUnlessShifted) {
    EnginePlanes planes(30, 20);
    planes.drawing(128);
    SurfaceDrawArgs args = isoLines(45);
    const std::vector<uint8_t> ink0 = redraw(args);
    args.ink = 1;
    EXPECT_EQ(redraw(args), ink0);
    args.h = 0.3f;
    EXPECT_NE(redraw(args), ink0);
}

TEST(DrawSurfacePattern, JitterMovesDotsAndDrawsOneNumberEach) {
    EnginePlanes planes(30, 20);
    planes.drawing(128);
    SurfaceDrawArgs args = isoLines(45);
    DrawSurfacePattern(args);
    EXPECT_EQ(engineRandom().position(), 0u);  // undisplaced dots draw no random numbers

    auto displaced = [&](float jitter) {
        args.N = jitter;
        return redraw(args);
    };
    const std::vector<uint8_t> tiny = displaced(1e-6f);
    EXPECT_GT(engineRandom().position(), 100u);
    EXPECT_NE(displaced(20), tiny);  // the jitter is a fraction of N, not always 0
}

TEST(DrawSurfacePattern, ReportsABandPlaneItCannotHave) {
    EnginePlanes planes(8, 8);
    planes.drawing(128);
    _widthSCALE = 1 << 21;  // a band plane no allocator gives
    _heightSCALE = 1 << 20;
    _EngineOutOfMemory = 0;
    DrawSurfacePattern(isoLines(45));
    EXPECT_EQ(_EngineOutOfMemory, 1);
    _EngineOutOfMemory = 0;
}
