#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "engine/render/coverage_edges.h"
#include "engine/render/vector_isa.h"
#include "engine_planes.h"
#include "vector_roads.h"

using effects_test::EnginePlanes;

namespace {

// A canvas-sized pattern of strokes: every fourth column lit.
void fillStripes(uint8_t* plane, int32_t w, int32_t h, uint8_t value) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) plane[y * w + x] = x % 4 == 0 ? value : 0;
}

// The distance transform written out plainly, one pixel after the other in the passes' order.
std::vector<uint8_t> referenceChamfer(std::vector<uint8_t> p, int w, int h) {
    auto at = [&](int x, int y) -> int { return p[size_t(y) * w + x]; };
    auto set = [&](int x, int y, int v) { p[size_t(y) * w + x] = uint8_t(std::min(v, 255)); };
    for (auto& v : p)
        if (v) v = uint8_t(std::min(w * h, 255));
    for (int y = 1; y <= h - 2; ++y)
        for (int x = w - 1; x >= 1; --x)
            if (at(x, y)) set(x, y, std::min({at(x, y - 1) + 3, at(x - 1, y - 1) + 4, at(x - 1, y) + 3, at(x - 1, y + 1) + 4}));
    for (int y = h - 2; y >= 1; --y)
        for (int x = 0; x <= w - 2; ++x)
            if (at(x, y))
                set(x, y, std::min({at(x, y), at(x, y + 1) + 3, at(x + 1, y + 1) + 4, at(x + 1, y) + 3, at(x + 1, y - 1) + 4}));
    for (int x = 0; x < w && h >= 2; ++x) {
        if (at(x, 0)) set(x, 0, std::max(at(x, 1) - 1, 0));
        if (at(x, h - 1)) set(x, h - 1, std::max(at(x, h - 2) - 1, 0));
    }
    for (int y = 0; y <= h - 2 && w >= 2; ++y) {
        if (at(0, y)) set(0, y, std::max(at(1, y) - 1, 0));
        if (at(w - 1, y)) set(w - 1, y, std::max(at(w - 2, y) - 1, 0));
    }
    return p;
}

}  // namespace

TEST(ChamferDistanceFastCPU, SameDistancesInBandsOnAnyNumberOfThreads) {
    // Sparse sources, so that distances run far across the bands' borders; in the last planes
    // a handful of sources, so that they run as far as the cap lets them.
    const int saved = omp_get_max_threads();
    uint32_t seed = 99;
    for (auto [w, h, sources] : {std::tuple{700, 300, 3}, std::tuple{130, 97, 3}, std::tuple{65, 2000, 3},
                                 std::tuple{40, 3, 3}, std::tuple{1600, 200, 0}, std::tuple{300, 1602, 0}}) {
        std::vector<uint8_t> src(size_t(w) * h, 1);
        for (auto& v : src) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 24) < uint32_t(sources)) v = 0;
        }
        // Sources about 60 columns before and after each border of eight strips: the longest
        // reach of a pass (a diagonal run of steps of 4 up to the cap) crosses the border.
        if (sources == 0 && w > h)
            for (int border = 200; border < w; border += 200) {
                src[size_t(20) * w + size_t(border - 62)] = 0;
                src[size_t(180) * w + size_t(border + 62)] = 0;
            }
        // Sources 84 rows (a straight run of steps of 3 up to the cap) and 60 rows before and after
        // each border of eight bands (rows 1 + 200 k).
        if (sources == 0 && h > w)
            for (int border = 201; border < h - 1; border += 200)
                for (int reach : {-84, -60, 60, 84}) src[size_t(border + reach) * w + size_t(40 + 40 * (reach > 0))] = 0;
        const auto expected = referenceChamfer(src, w, h);
        for (int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            auto plane = src;
            ASSERT_TRUE(ChamferDistanceFastCPU(plane.data(), w, h));
            EXPECT_EQ(plane, expected) << w << "x" << h << " on " << threads << " threads";
        }
    }
    omp_set_num_threads(saved);
}

TEST(CoveragePattern, ErasesKeepsOrHalvesByCoverage) {
    EnginePlanes planes(48, 32);
    const size_t n = 48 * 32;
    uint8_t* p = EnginePlanes::make(_bytePattern, n);

    for (float coverage : {100.0f, -100.0f}) {
        std::fill(p, p + n, 200);
        CoveragePattern(coverage, 100, 7, 0, 50, 0);
        EXPECT_TRUE(std::all_of(p, p + n, [](uint8_t v) { return v == 200; })) << coverage;
    }
    std::fill(p, p + n, 200);
    CoveragePattern(0, 100, 7, 0, 50, 0);
    EXPECT_TRUE(std::all_of(p, p + n, [](uint8_t v) { return v == 0; }));

    // At 50 the mask is 0.5 - v/2, inverted v/2: the two add up to half the pattern everywhere.
    for (uint8_t smooth : {0, 1}) {
        std::fill(p, p + n, 200);
        CoveragePattern(50, 100, 7, 0, 50, smooth);
        const std::vector<uint8_t> plain = EnginePlanes::copy(p, n);
        std::fill(p, p + n, 200);
        CoveragePattern(-50, 100, 7, 1, 50, smooth);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_LE(plain[i], 100);
            EXPECT_GE(plain[i] + p[i], 99) << i;
            EXPECT_LE(plain[i] + p[i], 100) << i;
        }
        EXPECT_GT(*std::max_element(plain.begin(), plain.end()) - *std::min_element(plain.begin(), plain.end()), 20);
    }
}

TEST(CoveragePattern, TheSeedMovesTheMask) {
    EnginePlanes planes(40, 40);
    const size_t n = 40 * 40;
    uint8_t* p = EnginePlanes::make(_bytePattern, n);
    auto mask = [&](uint32_t seed) {
        std::fill(p, p + n, 255);
        CoveragePattern(60, 100, seed, 0, 50, 0);
        return EnginePlanes::copy(p, n);
    };
    EXPECT_EQ(mask(3), mask(3));
    EXPECT_NE(mask(3), mask(4));
}

TEST(ChamferDistanceFastCPU, StepsThreeStraightAndFourDiagonal) {
    std::vector<uint8_t> plane(7 * 7, 9);
    plane[3 * 7 + 3] = 0;
    ChamferDistanceFastCPU(plane.data(), 7, 7);
    auto at = [&](int x, int y) { return int(plane[y * 7 + x]); };
    EXPECT_EQ(at(3, 3), 0);
    for (auto [x, y] : {std::pair{2, 3}, {4, 3}, {3, 2}, {3, 4}}) EXPECT_EQ(at(x, y), 3) << x << "," << y;
    for (auto [x, y] : {std::pair{2, 2}, {4, 2}, {2, 4}, {4, 4}}) EXPECT_EQ(at(x, y), 4) << x << "," << y;
    EXPECT_EQ(at(3, 1), 6);  // spread fully downward and upward...
    EXPECT_EQ(at(5, 3), 8);  // ...but sideways one step per pass: two along the row comes by the diagonal
    // The outer rows and columns take their inner neighbour less one.
    EXPECT_EQ(at(3, 0), at(3, 1) - 1);
    EXPECT_EQ(at(3, 6), at(3, 5) - 1);
    EXPECT_EQ(at(0, 3), at(1, 3) - 1);

    // Far from every source the distance stops at 255; a plane without pixels stays empty.
    std::vector<uint8_t> wide(300 * 3, 1);
    wide[1 * 300 + 0] = 0;
    ChamferDistanceFastCPU(wide.data(), 300, 3);
    EXPECT_EQ(wide[1 * 300 + 298], 255);
    std::vector<uint8_t> empty(16, 0);
    ChamferDistanceFastCPU(empty.data(), 4, 4);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t v) { return v == 0; }));
    std::vector<uint8_t> line(5, 7);
    ChamferDistanceFastCPU(line.data(), 5, 1);  // one row: nothing to reach, nothing read outside
}

TEST(ProcessEdges, DoesNothingWithoutWidthOrForUnknownTypes) {
    EnginePlanes planes(32, 24);
    const size_t n = 32 * 24;
    uint8_t* p = EnginePlanes::make(_bytePattern, n);
    fillStripes(p, 32, 24, 220);
    const std::vector<uint8_t> before = EnginePlanes::copy(p, n);
    for (int type : {1, 2, 3}) EXPECT_TRUE(ProcessEdges(p, 32, 24, type, 0, 0));
    for (int type : {0, 4, 7, 255}) EXPECT_TRUE(ProcessEdges(p, 32, 24, type, 80, 0));
    EXPECT_EQ(EnginePlanes::copy(p, n), before);
    EXPECT_EQ(_byteEdges, nullptr);
}

TEST(ProcessEdges, RoughEdgesOnlyBrightenAroundTheStrokes) {
    EnginePlanes planes(40, 30);
    const size_t n = 40 * 30;
    uint8_t* p = EnginePlanes::make(_bytePattern, n);
    std::vector<std::vector<uint8_t>> results;
    for (int type : {1, 2}) {
        fillStripes(p, 40, 30, 230);
        const std::vector<uint8_t> before = EnginePlanes::copy(p, n);
        ASSERT_TRUE(ProcessEdges(p, 40, 30, type, 120, 0));
        int lit = 0;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_GE(p[i] + 1, before[i]) << i;  // a screen never darkens (but for float truncation)
            lit += before[i] == 0 && p[i] > 0;
        }
        EXPECT_GT(lit, 40) << type;
        results.push_back(EnginePlanes::copy(p, n));
    }
    EXPECT_NE(results[0], results[1]);  // type 2 reads what it has already moved
    ASSERT_NE(_byteEdges, nullptr);
    EXPECT_EQ(sizeScaled, 0);
}

TEST(ProcessEdges, DoubleEdgeCopiesStrokesOutwardOnTheSupersampledPlane) {
    EnginePlanes planes(20, 20);
    const int32_t w = 60, h = 60;
    uint8_t* p = EnginePlanes::make(_byteScale, size_t(w) * h);
    uint8_t* intensity = EnginePlanes::make(_byteDistance, 20 * 20);
    std::fill(intensity, intensity + 400, 128);

    // Nothing drawn: the plane stays empty.
    ASSERT_TRUE(ProcessEdges(p, w, h, 3, 100, 0));
    EXPECT_TRUE(std::all_of(p, p + w * h, [](uint8_t v) { return v == 0; }));
    // Its distances and edge share one supersampled work plane.
    EXPECT_EQ(sizeScaledEmboss, 1);
    EXPECT_EQ(_byteEdges, nullptr);

    // One vertical stroke: a second one appears beside it, away from the first.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 28; x <= 31; ++x) p[y * w + x] = 255;
    ASSERT_TRUE(ProcessEdges(p, w, h, 3, 100, 0));
    int farLit = 0;
    for (int32_t y = 10; y < h - 10; ++y) {
        for (int32_t x = 28; x <= 31; ++x) EXPECT_GE(p[y * w + x], 254);
        for (int32_t x = 0; x < w; ++x) farLit += (x < 24 || x > 35) && p[y * w + x] > 0;
    }
    EXPECT_GT(farLit, 0);
}

TEST(ProcessEdges, ReportsAWorkPlaneItCannotHave) {
    EnginePlanes planes(16, 16);
    uint8_t tiny[4] = {};
    // No buffer that large can be had; the plane is not touched.
    EXPECT_FALSE(ProcessEdges(tiny, 1 << 21, 1 << 20, 1, 50, 0));
    EXPECT_EQ(_byteEdges, nullptr);
}

namespace {

// A plane of strokes in varied widths and slants with some noise: every kind of gradient.
void fillStrokes(uint8_t* plane, int32_t w, int32_t h, uint32_t seed) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int u = (x * 5 + y * 3 + int(seed >> 29)) % 23;
            plane[size_t(y) * w + x] = u < 1 + (x + y) % 7 ? uint8_t(255 - (seed >> 26)) : uint8_t(0);
        }
}

// The double edge on every road the processor has: the baseline's bytes in the plane and in the
// edge plane (_byteEdges for the copy's road, else the work plane the edge stage makes it in).
void expectEveryRoadAlike(int32_t mapW, int32_t mapH, int32_t w, int32_t h, float edgeWidth, int layer, bool fromCopy) {
    EnginePlanes planes(mapW, mapH);
    ScaleF = 1.5f;
    Starti = 37;
    Startj = 1201;
    uint8_t* intensity = EnginePlanes::make(_byteDistance, size_t(mapW) * mapH);
    for (size_t i = 0; i < size_t(mapW) * mapH; ++i) intensity[i] = uint8_t(i * 37 + i / 5);
    std::vector<uint8_t> strokes(size_t(w) * h);
    fillStrokes(strokes.data(), w, h, uint32_t(w * 131 + h));
    std::vector<uint8_t> baseline, baselineEdges;
    qmtest::onEveryVectorRoad([&](VectorIsa road) {
        std::vector<uint8_t> plane = strokes;
        if (fromCopy) {
            // The double edge of the copy in _byteEdges, written back into it.
            EnginePlanes::make(_byteEdges, plane.size());
            std::copy(strokes.begin(), strokes.end(), _byteEdges);
            sizeScaled = 1;
            ASSERT_TRUE(ProcessEdgeDouble(plane.data(), w, h, 0, edgeWidth, layer));
        } else {
            ASSERT_TRUE(ProcessEdges(plane.data(), w, h, EdgeDouble, edgeWidth, layer));
        }
        std::vector<uint8_t> edges = EnginePlanes::copy(fromCopy ? _byteEdges : _byteEmboss, plane.size());
        if (road == VectorIsa::Baseline) {
            baseline = plane;
            baselineEdges = edges;
            return;
        }
        EXPECT_EQ(plane, baseline) << w << "x" << h << " width " << edgeWidth << " layer " << layer << " on "
                                   << vectorIsaName(road);
        EXPECT_EQ(edges, baselineEdges) << w << "x" << h << " width " << edgeWidth << " layer " << layer << " on "
                                        << vectorIsaName(road);
    });
}

}  // namespace

TEST(ProcessEdges, DoubleEdgeTheSameOnEveryRoad) {
    const float inf = std::numeric_limits<float>::infinity();
    // Widths around the groups of eight and sixteen; a map that covers the plane, one narrower and
    // lower than it; a moderate, a huge and an unbounded push.
    for (auto [mapW, mapH, w, h] : {std::tuple{70, 40, 210, 120}, std::tuple{5, 7, 15, 21}, std::tuple{6, 3, 17, 9},
                                    std::tuple{11, 11, 33, 33}, std::tuple{20, 10, 47, 25}, std::tuple{1, 1, 1, 1},
                                    std::tuple{2, 30, 6, 90}})
        for (float edgeWidth : {50.0f, 7.5f, 3.0e6f, inf})
            for (int layer : {0, 1}) expectEveryRoadAlike(mapW, mapH, w, h, edgeWidth, layer, false);
    // The copy's own road also takes widths the edge stage turns away.
    for (float edgeWidth : {-80.0f, std::nanf(""), 200.0f}) expectEveryRoadAlike(20, 15, 60, 45, edgeWidth, 1, true);
}
