#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/render/simplex_noise.h"
#include "vector_roads.h"

namespace {

constexpr double kG2 = 0.211324865;

// The input-space position of simplex lattice corner (i, j).
std::pair<float, float> corner(int i, int j) {
    const double t = (i + j) * kG2;
    return {float(i - t), float(j - t)};
}

TEST(SimplexNoise, VanishesAtLatticeCorners) {
    // Zero up to the rounding of the corner's single-precision position (0 falls into cell -1).
    EXPECT_NEAR(SimplexNoise1234::noise(0.0f, 0.0f), 0.0f, 1e-6f);
    for (auto [i, j] : {std::pair{1, 0}, {0, 1}, {3, 7}, {-1, -2}, {-5, 4}, {20, -30}}) {
        const auto [x, y] = corner(i, j);
        EXPECT_NEAR(SimplexNoise1234::noise(x, y), 0.0f, 1e-5f) << i << "," << j;
    }
}

TEST(SimplexNoise, NegativeCellsWrapIntoThePermutation) {
    // Moving by 256 lattice cells along either axis reads the same table entries, so the field
    // repeats; the negative cells (i = -1 uses entry 255) must match their positive twins.
    const auto [sx, sy] = corner(256, 0);
    const auto [tx, ty] = corner(0, 256);
    for (auto [x, y] : {std::pair{-1.5f, -2.5f}, {-0.3f, 0.7f}, {-17.25f, -3.5f}, {2.2f, -9.9f}}) {
        const float n = SimplexNoise1234::noise(x, y);
        EXPECT_NEAR(SimplexNoise1234::noise(x + sx, y + sy), n, 2e-4f) << x << "," << y;
        EXPECT_NEAR(SimplexNoise1234::noise(x + tx, y + ty), n, 2e-4f) << x << "," << y;
    }
}

TEST(SimplexNoise, StaysInRangeAndIsSmooth) {
    float lo = 0, hi = 0;
    for (int j = -200; j < 200; ++j) {
        for (int i = -200; i < 200; ++i) {
            const float x = i * 0.073f, y = j * 0.049f;
            const float n = SimplexNoise1234::noise(x, y);
            lo = std::min(lo, n);
            hi = std::max(hi, n);
            EXPECT_NEAR(SimplexNoise1234::noise(x + 1e-3f, y), n, 0.02f);
        }
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, -0.6f);
    EXPECT_GT(hi, 0.6f);
}

TEST(SimplexNoise, FarOrNonFinitePointsGiveZero) {
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [x, y] : {std::pair{std::nanf(""), 0.0f}, {0.0f, inf}, {-inf, 1.0f}, {1e30f, 2.0f}, {3.0f, -4e24f}})
        EXPECT_EQ(SimplexNoise1234::noise(x, y), 0.0f);
}

// Bit patterns, so that -0 and 0 (and NaN payloads) count as different.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

TEST(SimplexNoise, EveryGroupOnEveryRoadGivesTheSameBitsAsOneByOne) {
    // Random points near and far, points on and beside the lattice corners and the cell diagonals,
    // the edges of the domain, and non-finite and huge coordinates.
    std::mt19937 random(2024);
    std::vector<std::pair<float, float>> points;
    std::uniform_real_distribution<float> nearby(-300.0f, 300.0f), far(-3.0e7f, 3.0e7f);
    std::uniform_int_distribution<int> cell(-400, 400);
    for (int k = 0; k < 200000; ++k) points.push_back({nearby(random), nearby(random)});
    for (int k = 0; k < 20000; ++k) points.push_back({far(random), far(random)});
    for (int k = 0; k < 20000; ++k) {
        const auto [x, y] = corner(cell(random), cell(random));
        points.push_back({x, y});
        points.push_back({std::nextafter(x, 1e9f), std::nextafter(y, -1e9f)});
        const float d = nearby(random);
        points.push_back({d, d});  // on the diagonal between the two triangles
    }
    // A point in each triangle of every cell of the permutation's period, so that every pair of
    // table bytes the hashes read is read on every road.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            const auto [x, y] = corner(i, j);
            points.push_back({x + 0.6f, y + 0.3f});
            points.push_back({x + 0.3f, y + 0.6f});
        }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    for (float v : {0.0f, -0.0f, 16777215.0f, 16777216.0f, -16777215.0f, -16777216.0f, 8388607.5f, 1e30f, -1e38f, inf,
                    -inf, nan, std::numeric_limits<float>::denorm_min(), 0.5f, -0.5f})
        for (float u : {0.0f, 1.25f, -7.5f, 16777215.0f, -16777216.0f, inf, nan}) {
            points.push_back({v, u});
            points.push_back({u, v});
        }
    while (points.size() % 16) points.push_back({0.1f, 0.2f});

    const size_t n = points.size();
    std::vector<float> xs(n), ys(n), one(n);
    for (size_t k = 0; k < n; ++k) {
        std::tie(xs[k], ys[k]) = points[k];
        one[k] = SimplexNoise1234::noise(xs[k], ys[k]);
    }
    struct Group {
        int width;
        void (*noise)(const float*, const float*, float*);
    };
    const Group groups[] = {{4, SimplexNoise1234::noise4}, {8, SimplexNoise1234::noise8}, {16, SimplexNoise1234::noise16}};
    qmtest::onEveryVectorRoad([&](VectorIsa road) {
        for (const Group& g : groups) {
            if (g.width > SimplexNoise1234::width()) continue;
            std::vector<float> out(n);
            for (size_t k = 0; k < n; k += size_t(g.width)) g.noise(&xs[k], &ys[k], &out[k]);
            size_t wrong = 0;
            for (size_t k = 0; k < n && wrong < 10; ++k) {
                wrong += bitsOf(out[k]) != bitsOf(one[k]);
                EXPECT_EQ(bitsOf(out[k]), bitsOf(one[k]))
                    << g.width << " at a time on " << vectorIsaName(road) << " at " << xs[k] << "," << ys[k];
            }
        }
        // Any number of points, in the road's widest groups and a shorter last one; nothing
        // written past them.
        for (size_t count : {n - 5, size_t(13), size_t(1)}) {
            std::vector<float> out(count + 1, -7.0f);
            SimplexNoise1234::noiseMany(xs.data(), ys.data(), out.data(), count);
            size_t wrong = 0;
            for (size_t k = 0; k < count && wrong < 10; ++k) {
                wrong += bitsOf(out[k]) != bitsOf(one[k]);
                EXPECT_EQ(bitsOf(out[k]), bitsOf(one[k])) << count << " points on " << vectorIsaName(road) << " at " << k;
            }
            EXPECT_EQ(out[count], -7.0f) << count << " points on " << vectorIsaName(road);
        }
    });
}

TEST(FractalSimplexSum, WeighsFiveOctavesAndDividesByOneAndAHalf) {
    using N = SimplexNoise1234;
    EXPECT_NEAR(fractalSimplexSum(0.0f, 0.0f), 0.0f, 1e-6f);
    for (auto [u, v] : {std::pair{0.37f, -1.21f}, {5.5f, 2.25f}, {-13.1f, 8.8f}}) {
        const double sum = double(N::noise(u, v)) + 0.5 * N::noise(2 * u, 2 * v) + 0.25 * N::noise(4 * u, 4 * v) +
                           0.125 * N::noise(8 * u, 8 * v) + 0.0625 * N::noise(16 * u, 16 * v);
        EXPECT_EQ(fractalSimplexSum(u, v), float(sum) / 1.5f);
    }
    float peak = 0;
    for (int k = 0; k < 20000; ++k) peak = std::max(peak, std::fabs(fractalSimplexSum(k * 0.0137f, k * 0.0291f - 50)));
    EXPECT_LT(peak, 1.2917f);  // five octaves of 1 would give 1.9375 / 1.5
    EXPECT_GT(peak, 0.5f);
}

}  // namespace
