#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/render/simplex_noise.h"
#include "engine/render/simplex_noise_wide.h"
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
        points.push_back({d, -d});  // x + y is 0, or next to it
        points.push_back({d, std::nextafter(-d, 0.0f)});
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

#if QM_VECTOR_ROADS

// The floats of bit patterns [from, to) and their negatives, every stride-th group of eight, where
// the wide noise's single-precision step differs from the double step it stands for (the first
// few dozen).
template <class Step>
QM_TARGET_AVX2 void differingSteps(uint32_t from, uint32_t to, uint32_t stride, Step step, double k, bool add,
                                   std::vector<float>& out) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint64_t u = from; u < to; u += 8 * uint64_t(stride))
        for (uint32_t sign : {0u, 0x80000000u}) {
            const __m256 v =
                _mm256_castsi256_ps(_mm256_add_epi32(_mm256_set1_epi32(int32_t(uint32_t(u) | sign)), lanes));
            const __m256 exact = simplex_wide::viaDouble8(v, _mm256_set1_pd(k), add);
            const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(exact), _mm256_castps_si256(step(v)));
            const int differ = ~_mm256_movemask_ps(_mm256_castsi256_ps(same)) & 0xFF;
            if (!differ) continue;
            alignas(32) float values[8];
            _mm256_store_ps(values, v);
            for (int l = 0; l < 8; ++l)
                if (differ >> l & 1 && uint64_t(u) + uint64_t(l) < to) out.push_back(values[l]);
            if (out.size() > 64) return;  // a broken step: enough to show
        }
}

// The same over eight threads.
template <class Step>
std::vector<float> differingSteps(uint32_t from, uint32_t to, Step step, double k, bool add) {
#if defined(__SANITIZE_ADDRESS__)
    const uint32_t stride = 61;  // the instrumented build samples the patterns
#else
    const uint32_t stride = 1;
#endif
    constexpr int kThreads = 8;
    std::vector<std::vector<float>> found(kThreads);
    std::vector<std::thread> threads;
    const uint64_t groups = (uint64_t(to - from) + 8 * stride - 1) / (8 * stride);
    for (int t = 0; t < kThreads; ++t) {
        const uint32_t a = uint32_t(from + groups * t / kThreads * 8 * stride);
        const uint32_t b = uint32_t(std::min<uint64_t>(to, from + groups * (t + 1) / kThreads * 8 * stride));
        threads.emplace_back([=, &found] { differingSteps(a, b, stride, step, k, add, found[size_t(t)]); });
    }
    for (std::thread& t : threads) t.join();
    std::vector<float> all;
    for (const auto& f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

constexpr uint32_t bitsOfPower(int e) { return uint32_t(127 + e) << 23; }

// The whole numbers -2^24 .. 2^24 where the single-precision product differs from the double one.
template <class Step>
QM_TARGET_AVX2 size_t differingWholeProducts(Step step, double k) {
    size_t differ = 0;
    for (int32_t n = -(1 << 24); n <= (1 << 24); n += 8) {
        const __m256 v =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256i same = _mm256_cmpeq_epi32(
            _mm256_castps_si256(simplex_wide::viaDouble8(v, _mm256_set1_pd(k), false)), _mm256_castps_si256(step(v)));
        differ += size_t(__builtin_popcount(~_mm256_movemask_ps(_mm256_castsi256_ps(same)) & 0xFF));
    }
    return differ;
}

template <double k>
struct Product {
    QM_TARGET_AVX2 __m256 operator()(__m256 v) const { return simplex_wide::productOf8<k>(v); }
};

template <double k>
struct Sum {
    QM_TARGET_AVX2 __m256 operator()(__m256 v) const { return simplex_wide::sumOf8<k>(v); }
};

TEST(SimplexNoise, SinglePrecisionStepsEqualTheDoubleStepsWithinTheirBounds) {
    if (processorVectorIsa() < VectorIsa::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    using namespace simplex_wide;
    const Product<kF2> productF2;
    const Product<kG2> productG2;
    const Sum<kG2> sumG2;
    const Sum<kLastCorner> sumLast;
    // Products: x + y from 2^-100 on, and t's whole numbers.
    EXPECT_TRUE(differingSteps(bitsOfPower(-100), 0x7F800000u, productF2, kF2, false).empty());
    EXPECT_EQ(differingWholeProducts(productG2, kG2), 0u);
    // Sums: every term below 2^24 but a few below 2^-24, where the double step's two roundings meet
    // a tie (the noise takes the double steps for those).
    for (auto [differing, name] : {std::pair{differingSteps(0, bitsOfPower(24), sumG2, kG2, true), "kG2"},
                                   {differingSteps(0, bitsOfPower(24), sumLast, kLastCorner, true), "kLastCorner"}}) {
        EXPECT_LE(differing.size(), 4u) << name;
        for (float a : differing) EXPECT_LT(std::fabs(a), 0x1p-24f) << name << " at " << a;
    }
}

#endif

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
