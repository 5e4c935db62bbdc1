/*
 * Tests the halftone cone table and the dot stamper: the table's values and falloff, the scaled
 * lookup, how small, clipped, overlapping and huge dots are stamped, agreement across vector
 * roads, and the wrapping trilinear sampler. The Halftone fixture rebuilds the table before each
 * test, because lookups and stamps read it. Plane owns a zeroed, row-major byte buffer and hands
 * the stamper a StampPlane view over it, so stamps land in its bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/render/halftone.h"
#include "vector_roads.h"

namespace {

// Test canvas whose bytes are read back through at() and nonZero() after stamping.
struct Plane {
    int w, h;
    std::vector<uint8_t> bytes;
    Plane(int width, int height) : w(width), h(height), bytes(size_t(width) * height, 0) {}
    StampPlane stamp() { return {bytes.data(), w, h}; }
    uint8_t at(int x, int y) const { return bytes[size_t(y) * w + x]; }
    int nonZero() const {
        int n = 0;
        for (uint8_t b : bytes) n += b != 0;
        return n;
    }
};

class Halftone : public ::testing::Test {
protected:
    // Runs before every test, so no test depends on a table left behind by another.
    void SetUp() override { GenerateHTElementCircle(); }
};

TEST_F(Halftone, TableIsAQuarterCone) {
    struct Case {
        int row, column, value;
    } cases[] = {
        {0, 0, 255}, {0, 80, 50}, {80, 0, 50}, {80, 80, 0}, {0, 99, 2}, {60, 80, 0}, {71, 71, 0}, {30, 40, 127},
    };
    // The table is 100 by 100, indexed row * 100 + column: (30, 40) lies 50 from the corner and
    // holds 127, while (60, 80) lies 100 from it and holds 0.
    for (const Case& c : cases) EXPECT_EQ(_HTElement[c.row * 100 + c.column], c.value) << c.row << "," << c.column;
    // Each row must be non-increasing as the column grows.
    for (int r = 0; r < 100; ++r)
        for (int c = 1; c < 100; ++c) ASSERT_LE(_HTElement[r * 100 + c], _HTElement[r * 100 + c - 1]);
}

TEST_F(Halftone, ScaledLookupTruncatesAndWraps) {
    EXPECT_EQ(GetHTElementScaleSimple(80, 0, 1.0f), 50);
    EXPECT_EQ(GetHTElementScaleSimple(1, 0, 0.0125f), 50);  // 1 / 0.0125 is column 80
    // Column 150 wraps to column 50.
    EXPECT_EQ(GetHTElementScaleSimple(150, 0, 1.0f), _HTElement[50]);
    // Row 3 at scale 0.5 reads row 3 / 0.5 = 6.
    EXPECT_EQ(GetHTElementScaleSimple(0, 3, 0.5f), _HTElement[6 * 100]);
}

TEST_F(Halftone, SmallDiameters) {
    // Tiny, zero, negative and non-finite diameters must leave the plane untouched.
    for (float d : {0.1f, 0.0f, -3.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        Plane p(5, 5);
        stampConeDot(p.stamp(), d, 2, 2);
        EXPECT_EQ(p.nonZero(), 0) << d;
    }
    for (float d : {0.2f, 2.0f}) {
        Plane p(5, 5);
        stampConeDot(p.stamp(), d, 2, 2);
        EXPECT_EQ(p.nonZero(), 1) << d;
        EXPECT_EQ(p.at(2, 2), 255) << d;
    }
    // A diameter of 2.5 gives a plus shape: 255 at the centre and 50 on the four neighbours.
    Plane p(5, 5);
    stampConeDot(p.stamp(), 2.5f, 2, 2);
    const uint8_t expected[3][3] = {{0, 50, 0}, {50, 255, 50}, {0, 50, 0}};
    EXPECT_EQ(p.nonZero(), 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(p.at(1 + x, 1 + y), expected[y][x]);
}

TEST_F(Halftone, DotsAreClippedToThePlaneExactly) {
    // The same dot drawn into a wider plane, shifted by ten columns, must agree on the shared part.
    for (auto [x, y, d] : {std::tuple{-1, 5, 6.0f}, {-4, -3, 17.0f}, {13, 11, 9.5f}, {6, 6, 40.0f}}) {
        Plane small(12, 12), wide(32, 32);
        stampConeDot(small.stamp(), d, x, y);
        // The wide plane is shifted by ten, so the same pixel is compared once clipped and once
        // unclipped.
        stampConeDot(wide.stamp(), d, x + 10, y + 10);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i) ASSERT_EQ(small.at(i, j), wide.at(i + 10, j + 10)) << x << "," << y << " " << i << "," << j;
    }
    Plane p(12, 12);
    stampConeDot(p.stamp(), 6.0f, -4, 5);  // radius 3: nothing reaches column 0
    // Row 16 lies outside the 12 rows, and radius 3 reaches only row 13.
    stampConeDot(p.stamp(), 6.0f, 5, 16);
    EXPECT_EQ(p.nonZero(), 0);
}

TEST_F(Halftone, OverlapKeepsTheLargerValueInAnyOrder) {
    Plane a(20, 20), b(20, 20), ab(20, 20), ba(20, 20);
    stampConeDot(a.stamp(), 11.0f, 8, 9);
    stampConeDot(b.stamp(), 7.3f, 12, 10);
    stampConeDot(ab.stamp(), 11.0f, 8, 9);
    stampConeDot(ab.stamp(), 7.3f, 12, 10);
    stampConeDot(ba.stamp(), 7.3f, 12, 10);
    stampConeDot(ba.stamp(), 11.0f, 8, 9);
    EXPECT_EQ(ab.bytes, ba.bytes);
    // Overlaps keep the per-pixel maximum, which is why the stamping order does not matter.
    for (size_t k = 0; k < ab.bytes.size(); ++k) EXPECT_EQ(ab.bytes[k], std::max(a.bytes[k], b.bytes[k]));
}

TEST_F(Halftone, DotsOfEveryWidthAreTheSameOnEveryRoad) {
    // Cones one, two and several blocks of 16 wide, whole and cut by the plane's edges, odd rows.
    std::mt19937 rng(7);
    std::vector<uint8_t> base;
    qmtest::onEveryVectorRoad([&](VectorIsa road) {
        Plane p(411, 307);
        ConeStamper stamper(p.stamp());
        // Reseeding makes every road stamp the same 120 dots: diameters 1.5 to 61.4, x from -20 to
        // 430 and y from -20 to 326, so some dots are cut by the edges.
        rng.seed(7);
        for (int k = 0; k < 120; ++k) {
            const float d = 1.5f + float(rng() % 600) / 10.0f;
            stamper.stamp(d, int(rng() % 451) - 20, int(rng() % 347) - 20);
        }
        stamper.finish();
        // The Baseline road's plane is the reference the other roads are compared against.
        if (road == VectorIsa::Baseline)
            base = p.bytes;
        else
            EXPECT_EQ(p.bytes, base) << vectorIsaName(road);
    });
}

TEST_F(Halftone, HugeDotsAndFarCentresStayCheap) {
    const auto start = std::chrono::steady_clock::now();
    Plane p(64, 48);
    // A far centre must be rejected without walking the enormous radius, within the five-second
    // bound.
    stampConeDot(p.stamp(), 1e30f, 2000000000, -2000000000);
    EXPECT_EQ(p.nonZero(), 0);
    // A diameter of 3e9 covers the whole 64 x 48 plane.
    for (int k = 0; k < 200; ++k) stampConeDot(p.stamp(), 3e9f, 30, 20);
    EXPECT_EQ(p.at(30, 20), 255);
    EXPECT_EQ(p.nonZero(), 64 * 48);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TrilinearSampler, InterpolatesAndWrapsEveryIndex) {
    const int w = 4, h = 3;
    const uint8_t plane[h][w] = {{10, 20, 30, 200}, {40, 50, 60, 70}, {80, 90, 100, 110}};
    const uint8_t* p = &plane[0][0];
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, 1.0f, 1.0f, w, h), 50.0f);
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, 1.5f, 0.0f, w, h), 25.0f);
    // The midpoint of four texels averages 10, 20, 40 and 50 to give 30.
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, 0.5f, 0.5f, w, h), 30.0f);
    // At x = 3.5 the last column's 200 and the first column's 10 average to 105.
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, w - 0.5f, 0.0f, w, h), 105.0f);  // last and first column
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, 0.0f, h - 0.5f, w, h), 45.0f);   // last and first row
    // Indices beyond the plane wrap too, the left/top ones as well as their neighbours.
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, w + 1.25f, 2 * h + 1.0f, w, h),
                    GetTrilinearTextureSeamless(p, 1.25f, 1.0f, w, h));
    // Column -1 wraps to column 3, which holds 200.
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, -1.0f, 0.0f, w, h), 200.0f);
    EXPECT_FLOAT_EQ(GetTrilinearTextureSeamless(p, float(-w), float(-h), w, h), 10.0f);
    EXPECT_EQ(GetTrilinearTextureSeamless(p, std::nanf(""), 0.0f, w, h), 0.0f);
    EXPECT_EQ(GetTrilinearTextureSeamless(nullptr, 0.0f, 0.0f, w, h), 0.0f);
}

}  // namespace
