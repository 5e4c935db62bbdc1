// Host pixel rows to and from RGBA bytes, sample depths and the fixed CMYK formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fake_color_space.h"
#include "host/input_step.h"

namespace {

// The fake colour-space suite; passing a null pointer instead exercises the path without a suite.
const PSColorSpaceSuite1* const kColorSpace = &qmtest::fakeColorSpaceSuite();

TEST(HostRows, LongRowsConvertEveryPixelOnBothRoads) {
    // 40000 pixels runs the index past both 32767 and 32768, the values checked below, so a row
    // longer than int16 can count must still be converted to its end.
    const int32_t n = 40000;
    for (bool deep : {false, true}) {
        HostPixelLayout layout;
        layout.planes = 4;
        layout.deep = deep;
        layout.cmyk = true;
        std::vector<uint16> row16(size_t(n) * 4, 16384);
        std::vector<uint8_t> row8(size_t(n) * 4, 128);
        const void* row = deep ? static_cast<const void*>(row16.data()) : row8.data();
        // Each depth is converted once through the suite and once without it.
        const PSColorSpaceSuite1* const suites[] = {kColorSpace, nullptr};
        for (const PSColorSpaceSuite1* suite : suites) {
            std::vector<uint8_t> rgba(size_t(n) * 4, 7);
            ASSERT_TRUE(HostRowToRGBA(row, layout, suite, n, rgba.data()));
            for (int32_t x : {1, 32767, 32768, n - 1})
                EXPECT_TRUE(std::equal(rgba.begin(), rgba.begin() + 4, rgba.begin() + 4 * x)) << x;
        }
    }
}

// Alpha 128 over black scales each channel by 128/255: 200 gives 100, 100 gives 50 and 50 gives
// 25.
TEST(HostRows, WriteBackComposesOverBlackWithoutTransparency) {
    const uint8_t px[4] = {200, 100, 50, 128};
    HostPixelLayout rgb;
    uint8_t out3[3];
    ASSERT_TRUE(RGBAToHostRow(px, rgb, nullptr, 1, out3));
    EXPECT_EQ((std::vector<int>{out3[0], out3[1], out3[2]}), (std::vector<int>{100, 50, 25}));
    rgb.planes = 4;
    uint8_t out4[4];
    ASSERT_TRUE(RGBAToHostRow(px, rgb, nullptr, 1, out4));
    // With a fourth plane the alpha goes to the host and the colour is written unscaled.
    EXPECT_EQ((std::vector<int>{out4[0], out4[1], out4[2], out4[3]}), (std::vector<int>{200, 100, 50, 128}));
    rgb.deep = true;
    uint16 wide[4];
    ASSERT_TRUE(RGBAToHostRow(px, rgb, nullptr, 1, wide));
    // 16-bit samples run from 0 to 32768, so each byte is scaled by 32768/255 with rounding.
    EXPECT_EQ((std::vector<int>{wide[0], wide[3]}), (std::vector<int>{(200 * 32768 + 127) / 255, (128 * 32768 + 127) / 255}));
}

TEST(SampleDepths, SixteenToEightAndBack) {
    struct Case {
        uint16 wide;
        uint8_t narrow;
    } cases[] = {{32768, 255}, {32767, 255}, {255, 1}, {127, 0}, {16384, 128}, {0, 0}};
    // 16-bit 32768 and 32767 both map to 255, 16384 maps to 128, and small values map to 0 or 1 as
    // listed.
    for (const Case& c : cases) EXPECT_EQ(Convert16to8(c.wide), c.narrow) << c.wide;
    EXPECT_EQ(Convert8to16(255), 32768);
    EXPECT_EQ(Convert8to16(1), 129);
    // Every byte value must survive a trip up to 16 bits and back.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(Convert16to8(Convert8to16(uint8_t(v))), v);
}

TEST(FixedCmyk, FormulaCases) {
    uint8_t r, g, b;
    // Host samples of 255 mean no ink, so all four at 255 give white.
    HostCMYKToRGB(255, 255, 255, 255, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
    HostCMYKToRGB(0, 255, 255, 255, &r, &g, &b);
    // A host cyan of 0 gives red 85, which is 255 minus 170, the largest cyan the search in the
    // next test allows.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{85, 255, 255}));
    // CMYKtoRGB works in ink amounts, so zero ink gives white and a cyan of 100 takes red to 0.
    CMYKtoRGB(0, 0, 0, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
    CMYKtoRGB(100, 0, 0, 155, &r, &g, &b);
    EXPECT_EQ(r, 0);
}

TEST(FixedCmyk, InverseIsAsCloseAsTheFormulaAllows) {
    // The best any host samples can do, by trying every black amount: the smallest largest
    // channel error.
    auto bestError = [](int r, int g, int b) {
        int best = 256;
        for (int k = 0; k <= 100; ++k) {
            int worst = 0;
            for (int x : {r, g, b}) {
                int e = 256;
                // For each black amount from 0 to 100, each channel takes the nearest value 255 −
                // (c + k) (floored at 0) for any c from 0 to 170; the worst channel at the best
                // black amount is the least error possible.
                for (int c = 0; c <= 170; ++c) e = std::min(e, std::abs((c + k < 255 ? 255 - (c + k) : 0) - x));
                worst = std::max(worst, e);
            }
            best = std::min(best, worst);
        }
        return best;
    };
    // Steps of 51, 85 and 17 give 6 × 4 × 16 = 384 colours.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 85)
            for (int b = 0; b < 256; b += 17) {
                uint8_t C, M, Y, K, r2, g2, b2;
                HostRGBToCMYK(r, g, b, &C, &M, &Y, &K);
                HostCMYKToRGB(C, M, Y, K, &r2, &g2, &b2);
                const int err = std::max({std::abs(r2 - r), std::abs(g2 - g), std::abs(b2 - b)});
                // Converting to host CMYK and back must reach exactly that least error, no more
                // and no less.
                ASSERT_EQ(err, bestError(r, g, b)) << r << "," << g << "," << b;
            }
}

}  // namespace
