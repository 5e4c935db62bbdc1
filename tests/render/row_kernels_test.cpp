// The row kernels give the same bytes on every vector road the processor has, and the same bytes
// as the per-pixel formulas they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/render/ink_blend.h"
#include "engine/render/row_kernels.h"
#include "vector_roads.h"

namespace {

// Rows long enough for every vector width and its remainder.
constexpr size_t kWidth = 1000 + 37;

// Seeded with a fixed `seed`, so every run and every road sees the same bytes; `uint8_t(rng())`
// keeps the generator's low byte. Every 97th position starts a run of eight bytes, 0 where the
// index is a multiple of 3 and 255 otherwise.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    // Some runs of the extreme values and of equal neighbours, where selects and clamps turn.
    for (size_t i = 0; i + 8 < n; i += 97) std::fill_n(v.begin() + long(i), 8, uint8_t(i % 3 == 0 ? 0 : 255));
    return v;
}

// Runs `kernel` on every road from the baseline up to the widest the processor has, each on a
// fresh copy of `init`, and expects the bytes of the baseline.
template <class Kernel>
void expectSameOnEveryRoad(const std::vector<uint8_t>& init, Kernel kernel, const char* what) {
    // The baseline road fills `base`, and the helper runs it first, so every other road is
    // compared against a filled vector. A road run before the baseline would meet an empty `base`
    // and fail.
    std::vector<uint8_t> base;
    qmtest::onEveryVectorRoad([&](VectorIsa road) {
        // Each road starts from its own copy of `init`, because kernels such as emboss and screen
        // change the row in place and must not see an earlier road's output.
        std::vector<uint8_t> out = init;
        kernel(out.data());
        if (road == VectorIsa::Baseline)
            base = out;
        else
            EXPECT_EQ(out, base) << what << " on " << vectorIsaName(road);
    });
}

// The intensity of one pixel as the per-pixel stage computed it.
uint8_t intensityReference(const uint8_t* px, IntensityRoad road, bool invert, int ink, const int P[3]) {
    const int R = px[0], G = px[1], B = px[2];
    float a = float(px[3]);
    float v;
    // Each colour's share is its complement less a quarter of the smallest complement. For black
    // at alpha 255: cc = mm = yy = 255 and key = 63, so inks 0 to 2 give 192 and ink 3 gives 63.
    if (road == IntensityRoad::CMYK) {
        const int cc = 255 - R, mm = 255 - G, yy = 255 - B;
        const int key = std::min({cc, mm, yy}) / 4;
        const int part = ink == 0 ? cc - key : ink == 1 ? mm - key : ink == 2 ? yy - key : key;
        v = a * float(part) / 255.0f;
    } else {
        const int sum = R + G + B;
        // Near-white pixels (channel mean of 250 or more) fade out. The factor is (255 - sum/3) /
        // 5 with integer division: a sum of 750 keeps the alpha, and 765 (pure white) makes it 0.
        if (sum >= 750) a = a * float(255 - sum / 3) / 5.0f;
        float d;
        if (road == IntensityRoad::Grey) {
            // Grey measures the root-mean-square distance from black. The palette and RGB roads
            // measure it from the colour P, and only the RGB road clamps that distance at 255.
            d = std::sqrt(float(R * R + G * G + B * B) / 3.0f);
        } else {
            const int dr = R - P[0], dg = G - P[1], db = B - P[2];
            d = std::sqrt(float(dr * dr + dg * dg + db * db) / 3.0f);
            if (road == IntensityRoad::RGB && d > 255.0f) d = 255.0f;
        }
        // The result is closeness times alpha. A pixel equal to P with alpha 255 gives d = 0 and v
        // = 255, and inverting turns that into 0.
        v = (255.0f - d) * a / 255.0f;
    }
    if (invert) v = 255.0f - v;
    // The cast truncates toward zero, so the kernels must truncate as well and not round.
    return uint8_t(v);
}

// Every road is tried with and without invert and for all four inks. The ink changes the result
// only on the CMYK road. Each result is checked first against the per-pixel formula on the current
// road, then road against road.
TEST(RowKernels, IntensityRowMatchesThePixelFormulaOnEveryRoad) {
    const std::vector<uint8_t> rgba = randomBytes(4 * kWidth, 1);
    const int P[3] = {200, 17, 90};
    for (IntensityRoad road : {IntensityRoad::CMYK, IntensityRoad::Palette, IntensityRoad::RGB, IntensityRoad::Grey})
        for (bool invert : {false, true})
            for (int ink = 0; ink < 4; ++ink) {
                std::vector<uint8_t> expected(kWidth);
                for (size_t i = 0; i < kWidth; ++i)
                    expected[i] = intensityReference(&rgba[4 * i], road, invert, ink, P);
                auto run = [&](uint8_t* out) {
                    intensityRow(rgba.data(), out, kWidth, road, invert, ink, P[0], P[1], P[2]);
                };
                std::vector<uint8_t> out(kWidth);
                run(out.data());
                ASSERT_EQ(out, expected) << "road " << int(road) << " invert " << invert << " ink " << ink;
                // The output starts zeroed on every road, so whatever bytes the kernel leaves
                // untouched are equal across roads.
                expectSameOnEveryRoad(std::vector<uint8_t>(kWidth), run, "intensity");
            }
}

// Rows up, mid and down are three consecutive slices of one random buffer, and the row being
// shaded starts from an independent random row.
TEST(RowKernels, EmbossRowMatchesThePixelFormulaOnEveryRoad) {
    const std::vector<uint8_t> mask = randomBytes(3 * kWidth, 2);
    const std::vector<uint8_t> start = randomBytes(kWidth, 3);
    const uint8_t* up = mask.data();
    const uint8_t* mid = up + kWidth;
    const uint8_t* down = mid + kWidth;
    const float lx = 0.3f, ly = -0.6f, lz = 0.74f;
    for (float e : {1.2f, -2.5f}) {
        std::vector<uint8_t> expected = start;
        // The first and last pixels lack a neighbour on one side, so the expected row keeps their
        // starting bytes, and the kernel must leave them as they are.
        for (size_t x = 1; x + 1 < kWidth; ++x) {
            // gx is the left column minus the right column and gy the lower row minus the upper
            // row, each a sum over three pixels.
            const int gx = (up[x - 1] + mid[x - 1] + down[x - 1]) - (up[x + 1] + mid[x + 1] + down[x + 1]);
            const int gy = (down[x - 1] + down[x] + down[x + 1]) - (up[x - 1] + up[x] + up[x + 1]);
            float shade = 0.0f;
            // A flat neighbourhood gives no shade at all, rather than lz divided by 1.
            if (gx != 0 || gy != 0)
                shade = (float(gx) * lx + float(gy) * ly + lz) / std::sqrt(float(gx * gx + gy * gy + 1));
            const int t = up[x];
            // The weight is a triangle over the up row's byte. For example, 0 gives 0, 127 gives 1
            // and 254 gives 0, while 255 gives a small negative weight of -1/127.
            const float weight = t <= 126 ? float(t) / 127.0f : float(254 - t) / 127.0f;
            // The depth e scales the relief, and its sign flips it, so both 1.2 and -2.5 are
            // tried. The sum is clamped to 0..255 and then truncated.
            const float v = float(expected[x]) + weight * shade * e * 127.0f;
            expected[x] = uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
        auto run = [&](uint8_t* out) { embossRow(up, mid, down, out, int32_t(kWidth), lx, ly, lz, e); };
        std::vector<uint8_t> out = start;
        run(out.data());
        ASSERT_EQ(out, expected) << "depth " << e;
        expectSameOnEveryRoad(start, run, "emboss");
    }
}

TEST(RowKernels, InkOverRowMatchesThePixelFormulaOnEveryRoad) {
    const std::vector<uint8_t> canvas = randomBytes(4 * kWidth, 4);
    const std::vector<uint8_t> source = randomBytes(4 * kWidth, 5);
    const std::vector<uint8_t> pattern = randomBytes(kWidth, 6);
    struct Case {
        bool paper, transparent, mask;
        float f;
    };
    const Case cases[] = {{true, false, true, 1.0f},
                          {true, false, false, 0.35f},
                          {false, false, true, 0.8f},
                          {false, true, false, 1.0f},
                          {false, true, true, 0.5f}};
    for (const Case& c : cases) {
        // The ink colour is {30, 140, 250}. f and g = 1 - f weight the darker-of-two and the
        // ChannelBlend_PPress2Surf result.
        const InkOverArgs args{{30, 140, 250}, c.f, 1.0f - c.f, c.paper, c.transparent};
        std::vector<uint8_t> expected = canvas;
        std::vector<uint8_t> expectedMask(kWidth, 7);
        for (size_t i = 0; i < kWidth; ++i) {
            uint8_t* C = &expected[4 * i];
            const uint8_t* S = &source[4 * i];
            const int s = pattern[i];
            // With paper, the coverage is limited by the canvas alpha. For example, a pattern byte
            // of 200 over a canvas alpha of 90 gives m = 90.
            const int m = c.paper ? std::min<int>(s, C[3]) : s;
            // Without paper, the alpha starts from the larger of the pattern byte and the source
            // alpha. It is used only when the transparent flag is also off.
            const int a0 = c.paper ? C[3] : std::max<int>(s, S[3]);
            for (int k = 0; k < 3; ++k) {
                const int K = args.k[k], v = C[k];
                // With f = 1 and g = 0, `over` is just min(K, v), a darken.
                const int over =
                    uint8_t(int(float(ChannelBlend_PPress2Surf(K, v)) * args.g + float(std::min(K, v)) * args.f));
                // In transparent mode a canvas pixel with alpha 0 takes the ink outright.
                // Otherwise the channel moves from v toward `over` by m/255 with integer division.
                // For example, v = 200, over = 30 and m = 255 give 30.
                C[k] = uint8_t(c.transparent && C[3] == 0 ? K : (v * (255 - m) + over * m) / 255);
            }
            // C[3] has not been written yet, so this reads the canvas's own alpha. The new alpha
            // adds the coverage and saturates at 255.
            const int base = (c.paper || c.transparent) ? C[3] : a0;
            C[3] = uint8_t(std::min(255, base + m));
            // The mask gets 255 where any coverage lands and 0 elsewhere. Without a mask it stays
            // at the filler 7, which shows any byte written by mistake.
            if (c.mask) expectedMask[i] = m > 0 ? 255 : 0;
        }
        std::vector<uint8_t> mask(kWidth, 7);
        auto run = [&](uint8_t* out) {
            inkOverRow(out, source.data(), pattern.data(), c.mask ? mask.data() : nullptr, kWidth, args);
        };
        qmtest::onEveryVectorRoad([&](VectorIsa road) {
            std::vector<uint8_t> out = canvas;
            // The mask is refilled with 7 before each road, so a road that skips writing a mask
            // byte cannot pass on an earlier road's bytes.
            std::fill(mask.begin(), mask.end(), uint8_t(7));
            run(out.data());
            ASSERT_EQ(out, expected) << "paper " << c.paper << " transparent " << c.transparent << " on "
                                     << vectorIsaName(road);
            ASSERT_EQ(mask, expectedMask) << vectorIsaName(road);
        });
    }
}

TEST(RowKernels, ScreenEdgeRowMatchesTheLevelTablesOnEveryRoad) {
    // Every pair of edge byte and pattern byte, against the edge stage's tables: the level of each
    // edge byte, and the share 1 - level / 255 of the pattern it lets through.
    std::vector<uint8_t> edges(256 * 256), pattern(256 * 256);
    // Index i pairs the edge byte i >> 8 with the pattern byte i & 255, covering all 65536
    // combinations once.
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = uint8_t(i >> 8), pattern[i] = uint8_t(i);
    // The double edge's steep curve, and the blends of a narrow rough edge (widths 20 and 1).
    auto blend = [](float width) {
        // a = width / 50. For width 20: a = 0.4, b = 0.6, lo = 106.2, gain = 0.9 + 1.28 = 2.18,
        // and add = lo + 19.2 + 30 = 155.4.
        const float a = width / 50, b = 1 - a, lo = 75 * a + 127 * b;
        return EdgeLevels{lo, 1.5f * b + 80 * a / 25, lo + 48 * a + 50 * b, a, b};
    };
    // The first set has a = 1 and b = 0, so the level is the straight line (e - 75) * 3.2 + 123.
    // For example, e = 100 gives 203, and e = 0 goes below 0 and is clamped to 0.
    for (const EdgeLevels& l : {EdgeLevels{75, 3.2f, 123, 1, 0}, blend(20), blend(1)}) {
        uint8_t level[256];
        float through[256];
        for (int v = 0; v < 256; ++v) {
            const float e = float(v);
            const float t = ((e - l.lo) * l.gain + l.add) * l.a + l.b * e;
            level[v] = uint8_t(t < 0 ? 0 : (t > 255 ? 255 : t));
            through[v] = 1 - float(v) / 255;
        }
        std::vector<uint8_t> expected = pattern;
        for (size_t i = 0; i < expected.size(); ++i) {
            const uint8_t ep = level[edges[i]];
            // An edge level of 0 leaves the pattern byte exactly as it was.
            if (ep == 0) continue;
            // Screening keeps the share 1 - level/255 of the pattern and adds the level. For
            // example, pattern 100 with level 51 gives 100 * 0.8 + 51 = 131.
            const float screened = float(expected[i]) * through[ep] + float(ep);
            expected[i] = uint8_t(screened < 0 ? 0 : (screened > 255 ? 255 : screened));
        }
        auto run = [&](uint8_t* row) { screenEdgeRow(row, edges.data(), edges.size(), l); };
        std::vector<uint8_t> out = pattern;
        run(out.data());
        ASSERT_EQ(out, expected) << "gain " << l.gain;
        expectSameOnEveryRoad(pattern, run, "screen");
    }
}

TEST(RowKernels, ChamferRowsTheSameOnEveryRoad) {
    // Rows with runs of zeros (strokes) among marks of every size, the saturation at 255 included.
    std::vector<uint8_t> rows = randomBytes(4 * kWidth, 7);
    // Every 13th position starts a run of up to three zeros; the min keeps the last run inside the
    // buffer.
    for (size_t i = 0; i < rows.size(); i += 13)
        std::fill_n(rows.begin() + long(i), std::min<size_t>(3, rows.size() - i), 0);
    const uint8_t* finished = rows.data();
    const uint8_t* C = finished + kWidth;
    const uint8_t* outside = C + kWidth;
    // There is no per-pixel formula here: each chamfer direction only has to give the baseline's
    // bytes on every road, starting from a zeroed row.
    expectSameOnEveryRoad(
        std::vector<uint8_t>(kWidth), [&](uint8_t* cur) { chamferDownRow(finished, C, outside, cur, kWidth); },
        "chamfer down");
    expectSameOnEveryRoad(
        std::vector<uint8_t>(kWidth), [&](uint8_t* cur) { chamferUpRow(finished, C, outside, cur, kWidth); },
        "chamfer up");
}

}  // namespace
