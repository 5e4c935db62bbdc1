#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/render/box_star_pattern.h"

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
