#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/render/box_star_pattern.h"
#include "engine/render/pattern_drawers.h"
#include "engine/render/random.h"
#include "engine_planes.h"

using effects_test::EnginePlanes;

namespace {

constexpr point kMin{0, 0};
constexpr point kMax{100, 50};

struct Segment {
    float x1, y1, x2, y2;
};

// Parametric clipping in double precision, as a reference for the visible part.
std::optional<Segment> referenceClip(Segment s) {
    double t0 = 0, t1 = 1;
    const double dx = double(s.x2) - s.x1, dy = double(s.y2) - s.y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {s.x1 - double(kMin.x), double(kMax.x) - s.x1, s.y1 - double(kMin.y), double(kMax.y) - s.y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return std::nullopt;
    return Segment{float(s.x1 + t0 * dx), float(s.y1 + t0 * dy), float(s.x1 + t1 * dx), float(s.y1 + t1 * dy)};
}

// The clipper may hand the visible part back in either direction.
void expectSameSegment(Segment got, Segment want, float tolerance) {
    const bool forward = std::fabs(got.x1 - want.x1) <= tolerance && std::fabs(got.y1 - want.y1) <= tolerance &&
                         std::fabs(got.x2 - want.x2) <= tolerance && std::fabs(got.y2 - want.y2) <= tolerance;
    const bool backward = std::fabs(got.x1 - want.x2) <= tolerance && std::fabs(got.y1 - want.y2) <= tolerance &&
                          std::fabs(got.x2 - want.x1) <= tolerance && std::fabs(got.y2 - want.y1) <= tolerance;
    EXPECT_TRUE(forward || backward) << "got (" << got.x1 << "," << got.y1 << ")-(" << got.x2 << "," << got.y2
                                     << ") want (" << want.x1 << "," << want.y1 << ")-(" << want.x2 << ","
                                     << want.y2 << ")";
}

}  // namespace

TEST(FCClipLine, CasesOfTheLineCodes) {
    struct Case {
        const char* what;
        Segment in;
        bool visible;
        Segment out;
    };
    const Case cases[] = {
        {"inside stays", {10, 10, 20, 30}, true, {10, 10, 20, 30}},
        {"on the left edge is visible", {0, 10, 0, 50}, true, {0, 10, 0, 50}},
        {"1 to 3, above the plane", {-10, -5, 110, -5}, false, {}},
        {"4 to 6 at mid height: full width", {-10, 25, 120, 25}, true, {0, 25, 100, 25}},
        {"6 to 4 the other way round", {120, 25, -10, 25}, true, {0, 25, 100, 25}},
        {"2 to 8 straight down", {40, -20, 40, 90}, true, {40, 0, 40, 50}},
        {"1 to 7 on the left", {-5, -5, -5, 60}, false, {}},
        {"3 to 9 on the right", {105, -5, 110, 70}, false, {}},
        {"7 to 9 below", {-5, 60, 110, 70}, false, {}},
        {"4 to 2 beside the top-left corner", {-10, 5, 5, -10}, false, {}},
        {"4 to 2 across the top-left corner", {-10, 20, 20, -10}, true, {0, 10, 10, 0}},
        {"1 to 9 through the plane", {-10, -10, 110, 60}, true, {10.0f * 12 / 7 - 10, 0, 60.0f * 12 / 7 - 10, 50}},
        {"1 to 8 passing left of the plane", {-50, -5, 5, 200}, false, {}},
        {"5 to 3 leaving over the top", {90, 10, 110, -10}, true, {90, 10, 100, 0}},
        {"9 to 5 coming in from below right", {130, 80, 70, 20}, true, {100, 50, 70, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Segment s = c.in;
        const bool visible = FCClipLine(s.x1, s.y1, s.x2, s.y2, kMin, kMax);
        ASSERT_EQ(visible, c.visible);
        if (visible) expectSameSegment(s, c.out, 1e-3f);
    }
}

TEST(FCClipLine, AgreesWithParametricClippingEverywhere) {
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24) * 300.0f - 100.0f;
    };
    int visibleCount = 0;
    for (int i = 0; i < 20000; ++i) {
        Segment s{next(), next() * 0.6f, next(), next() * 0.6f};
        const std::optional<Segment> want = referenceClip(s);
        Segment got = s;
        const bool visible = FCClipLine(got.x1, got.y1, got.x2, got.y2, kMin, kMax);
        // Segments that only graze a corner may go either way in single precision.
        if (want && dlinaf(want->x1, want->y1, want->x2, want->y2) < 1e-2f) continue;
        ASSERT_EQ(visible, want.has_value()) << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
        if (!visible) continue;
        ++visibleCount;
        for (float v : {got.x1, got.x2}) EXPECT_TRUE(v >= kMin.x && v <= kMax.x) << v;
        for (float v : {got.y1, got.y2}) EXPECT_TRUE(v >= kMin.y && v <= kMax.y) << v;
        expectSameSegment(got, *want, 2e-3f);
    }
    EXPECT_GT(visibleCount, 1000);
}

TEST(FCClipLine, LineCodesAndLengths) {
    EXPECT_EQ(getlinecode({-1, -1}, {5, 5}, kMin, kMax), 15);
    EXPECT_EQ(getlinecode({0, 0}, {100, 50}, kMin, kMax), 55);  // the edges belong to the inside
    EXPECT_EQ(getlinecode({101, 51}, {50, -1}, kMin, kMax), 92);
    EXPECT_EQ(getlinecode({-1, 25}, {101, 25}, kMin, kMax), 46);
    EXPECT_FLOAT_EQ(dlinaf(1, 2, 4, 6), 5.0f);
}

TEST(BoxPatternLastRadius, UnrotatedBoxesReachTheFarthestEdge) {
    struct Case {
        float cx, cy;
        float farthest;
    };
    // A wide plane: the half diagonal falls short of the sides, whatever the centre.
    for (const Case& c : {Case{150, 45, 150}, Case{40, 80, 260}, Case{-50, 45, 350}, Case{150, 200, 200}}) {
        const float loop = std::sqrt(150.0f * 150 + 45.0f * 45) + 10;  // what the loop had for a centred box
        const float last = BoxPatternLastRadius(loop, 28, 0, c.cx, c.cy, 300, 90, 0, 10);
        EXPECT_GE((last - 10) / 1.4142135f, c.farthest * 0.99999f) << c.cx << "," << c.cy;
        EXPECT_GE(last, loop);
        // A wavy box reaches further by its amplitude.
        EXPECT_FLOAT_EQ(BoxPatternLastRadius(loop, 29, 0, c.cx, c.cy, 300, 90, -7, 10), last + 7);
    }
    // Rotated boxes, stars and rings keep the loop's own last radius.
    EXPECT_EQ(BoxPatternLastRadius(123, 28, 0.5f, 150, 45, 300, 90, 0, 10), 123);
    EXPECT_EQ(BoxPatternLastRadius(123, 41, 0, 150, 45, 300, 90, 0, 10), 123);
    EXPECT_EQ(BoxPatternLastRadius(123, 8, 0, 150, 45, 300, 90, 0, 10), 123);
    // A loop value that already goes further stays.
    EXPECT_EQ(BoxPatternLastRadius(5000, 28, 0, 150, 45, 300, 90, 0, 10), 5000);
}

namespace {

// A box or star layer in the final render: plain dots of width 4 on the 3x plane.
BoxStarDrawArgs outline(uint8_t kind, float cx, float cy, float r) {
    BoxStarDrawArgs a;
    a.kind = kind;
    a.cx = cx;
    a.cy = cy;
    a.r = r;
    a.w = 4;
    return a;
}

size_t lit(const std::vector<uint8_t>& plane) { return plane.size() - size_t(std::count(plane.begin(), plane.end(), 0)); }

bool anyLit(int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (EnginePlanes::scaleAt(x, y)) return true;
    return false;
}

}  // namespace

TEST(DrawBoxPattern, UnrotatedBoxesCoverAWidePlaneToEveryEdge) {
    EnginePlanes planes(40, 12);  // a 120 x 36 pattern plane
    planes.drawing(128);
    const float cx = 60, cy = 18, D = 6;
    const float halfDiagonal = std::sqrt(60.0f * 60 + 18.0f * 18);
    auto drawLoop = [&](float lastRadius) {
        EnginePlanes::clearDrawing();
        for (float r = 0; r < lastRadius; r += D) DrawBoxPattern(outline(0, cx, cy, r));
    };
    const float loopOwn = halfDiagonal + D;  // what the radius loop takes for an unrotated box
    drawLoop(loopOwn);
    EXPECT_FALSE(anyLit(0, 5, 0, 35)) << "the loop's own radius leaves the ends blank";

    drawLoop(BoxPatternLastRadius(loopOwn, 28, 0, cx, cy, 120, 36, 0, D));
    EXPECT_TRUE(anyLit(0, int(D), 0, 35));
    EXPECT_TRUE(anyLit(119 - int(D), 119, 0, 35));
    EXPECT_TRUE(anyLit(0, 119, 0, int(D)));
    EXPECT_TRUE(anyLit(0, 119, 35 - int(D), 35));
}

TEST(DrawBoxPattern, DrawsOnlyTheSidesThatReachThePlane) {
    EnginePlanes planes(40, 20);  // 120 x 60
    planes.drawing(128);
    // Centre far to the left: only the right side, at x = 30, crosses the plane.
    DrawBoxPattern(outline(0, -200, 30, 230 * 1.4142135f));
    for (int y = 0; y < 60; ++y) EXPECT_GT(EnginePlanes::scaleAt(30, y), 0) << y;
    EXPECT_FALSE(anyLit(0, 26, 0, 59));
    EXPECT_FALSE(anyLit(34, 119, 0, 59));

    // Wholly outside: no side is handed to the line drawer, so no dot draws a random number.
    EnginePlanes::clearDrawing();
    DrawBoxPattern(outline(0, -200, 30, 20));
    EXPECT_EQ(engineRandom().position(), 0u);
    EXPECT_EQ(lit(EnginePlanes::scalePlane()), 0u);
}

TEST(DrawBoxPattern, WaveBoxesReachInFromSidesJustOutside) {
    EnginePlanes planes(40, 20);  // 120 x 60
    planes.drawing(128);
    // The top side lies 10 pixels above the plane; the upright sides stand at x = 10 and 110.
    BoxStarDrawArgs box = outline(0, 60, 40, 50 * 1.4142135f);
    DrawBoxPattern(box);
    EXPECT_FALSE(anyLit(20, 100, 0, 3));
    box.kind = 1;  // "Box Wave 1"
    box.A = 20;
    box.freq = 0.2f;
    EnginePlanes::clearDrawing();
    DrawBoxPattern(box);
    EXPECT_TRUE(anyLit(20, 100, 0, 3));
}

TEST(DrawStarPattern, PointFactorShapesTheStar) {
    EnginePlanes planes(40, 40);  // 120 x 120
    planes.drawing(128);
    const float cx = 60, cy = 60, r = 30, a = 0.3f;
    BoxStarDrawArgs star = outline(41, cx, cy, r);  // "Star 4"
    star.a = a;
    star.A = -1;  // a regular octagon
    DrawStarPattern(star);
    const float inner = r * std::cos(3.14159265f / 8);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            if (!EnginePlanes::scaleAt(x, y)) continue;
            const float d = std::hypot(float(x) - cx, float(y) - cy);
            EXPECT_GT(d, inner - 3) << x << "," << y;
            EXPECT_LT(d, r + 3) << x << "," << y;
        }
    EXPECT_GT(EnginePlanes::scaleAt(int(cx + r * std::cos(a)), int(cy + r * std::sin(a))), 0);

    // Point factor 0: the tips reach 1.75 r, half a point step round from the first corner.
    EnginePlanes::clearDrawing();
    star.A = 0;
    DrawStarPattern(star);
    const float tip = a + 3.14159265f / 4;
    EXPECT_GT(EnginePlanes::scaleAt(int(cx + 1.75f * r * std::cos(tip)), int(cy + 1.75f * r * std::sin(tip))), 0);

    // Codes below the stars draw nothing.
    EnginePlanes::clearDrawing();
    star.kind = 40;
    DrawStarPattern(star);
    EXPECT_EQ(lit(EnginePlanes::scalePlane()), 0u);
}
