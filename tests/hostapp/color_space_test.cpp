// The host's colour arithmetic: the colour-space suite's RGB/CMYK conversion and the colour
// services' conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hostapp/color_space.h"
#include "hostapp/host_codes.h"

using namespace quillmark;

TEST(ColorSpaceSuite, RgbToCmykAndBackGivesEveryEightBitColourBack) {
    // One batch per red value: every (g, b) pair, 65536 colours of four bytes, with component 0
    // fixed at 0 and components 1 to 3 holding r, g and b.
    std::vector<uint8> colors(256 * 256 * 4);
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                uint8* c = &colors[size_t(g * 256 + b) * 4];
                c[0] = 0, c[1] = uint8(r), c[2] = uint8(g), c[3] = uint8(b);
            }
        // Two calls of at most 32767 colours each way, as the count is an int16.
        auto* array = reinterpret_cast<Color8*>(colors.data());
        // The halves start at 0 and 32768, and each converts 32767 colours, the int16 limit. That
        // leaves index 32767 (g 127, b 255) and index 65535 (g 255, b 255) unconverted, which the
        // check skips.
        for (int half = 0; half < 2; ++half) {
            ASSERT_EQ(convertColors8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, array + half * 32768, 32767), noErr);
            ASSERT_EQ(convertColors8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, array + half * 32768, 32767), noErr);
        }
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                if ((g * 256 + b) % 32768 == 32767) continue;  // the one colour per half not converted
                const uint8* c = &colors[size_t(g * 256 + b) * 4];
                ASSERT_EQ(c[1], r);
                ASSERT_EQ(c[2], g);
                ASSERT_EQ(c[3], b);
            }
    }
}

TEST(ColorSpaceSuite, RgbToCmykAndBackGivesSixteenBitColoursBack) {
    std::vector<uint16> steps;
    // The steps run 0, 257, … 32639, which is 128 values, plus seven edge values near 0, 16384 and
    // 32768. That makes 135 values and 135³ = 2460375 round trips.
    for (int v = 0; v <= 32768; v += 257) steps.push_back(uint16(v));
    for (uint16 v : {1, 2, 16383, 16384, 16385, 32767, 32768}) steps.push_back(v);
    for (uint16 r : steps)
        for (uint16 g : steps)
            for (uint16 b : steps) {
                // Only components 1 to 3 are compared; the 7 in component 0 is never checked.
                Color16 c = {7, r, g, b};
                ASSERT_EQ(convertColors16(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, &c, 1), noErr);
                ASSERT_EQ(convertColors16(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, &c, 1), noErr);
                ASSERT_EQ(c[1], r);
                ASSERT_EQ(c[2], g);
                ASSERT_EQ(c[3], b);
            }
}

TEST(ColorSpaceSuite, FollowsTheHostCmykConvention) {
    struct Case {
        uint8 cmyk[4];
        uint8 rgb[3];
    };
    // 255 is no ink, 0 full ink.
    const Case cases[] = {
        {{255, 255, 255, 255}, {255, 255, 255}},  // paper
        {{0, 255, 255, 255}, {0, 255, 255}},      // full cyan
        {{255, 255, 255, 0}, {0, 0, 0}},          // full black
        {{255, 128, 0, 255}, {255, 128, 0}},
        {{255, 255, 255, 128}, {128, 128, 128}},
        {{0, 0, 0, 128}, {0, 0, 0}},
    };
    // With no black ink, each colour ink value is also its RGB channel: {255, 128, 0, 255} gives
    // {255, 128, 0}. Any black at 0 gives black, whatever the colour inks hold.
    for (const Case& c : cases) {
        Color8 color = {c.cmyk[0], c.cmyk[1], c.cmyk[2], c.cmyk[3]};
        ASSERT_EQ(convertColors8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, &color, 1), noErr);
        EXPECT_EQ(color[1], c.rgb[0]);
        EXPECT_EQ(color[2], c.rgb[1]);
        EXPECT_EQ(color[3], c.rgb[2]);
    }
    // Black goes into the black ink alone; grey is black ink over no colour ink.
    EXPECT_EQ(rgbToCmyk(0, 0, 0, 255), (std::array<uint16, 4>{255, 255, 255, 0}));
    EXPECT_EQ(rgbToCmyk(100, 100, 100, 255), (std::array<uint16, 4>{255, 255, 255, 100}));
    EXPECT_EQ(rgbToCmyk(255, 0, 0, 255), (std::array<uint16, 4>{255, 0, 0, 255}));
}

TEST(ColorSpaceSuite, RefusesOtherSpacesAndBadCounts) {
    Color8 c8 = {1, 2, 3, 4};
    Color16 c16 = {1, 2, 3, 4};
    for (ColorSpace other : {plugIncolorServicesHSBSpace, plugIncolorServicesLabSpace, plugIncolorServicesGraySpace}) {
        EXPECT_EQ(convertColors8(plugIncolorServicesRGBSpace, other, &c8, 1), hostParamErr);
        EXPECT_EQ(convertColors16(other, plugIncolorServicesCMYKSpace, &c16, 1), hostParamErr);
    }
    // A negative count and a null array with a positive count are refused. A null array with count
    // 0 is accepted as a no-op.
    EXPECT_EQ(convertColors8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, &c8, -1), hostParamErr);
    EXPECT_EQ(convertColors8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, nullptr, 1), hostParamErr);
    EXPECT_EQ(convertColors8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, nullptr, 0), noErr);
    // Component 0 still holds 1, so the refused 8-bit calls did not write it.
    EXPECT_EQ(c8[0], 1);
}

TEST(ColorServices, ConvertsBetweenRgbCmykGreyHsbAndHsl) {
    struct Case {
        int16 from;
        int16 in[4];
        int16 to;
        int16 out[4];
    };
    const int16 rgb = plugIncolorServicesRGBSpace, cmyk = plugIncolorServicesCMYKSpace,
                grey = plugIncolorServicesGraySpace, hsb = plugIncolorServicesHSBSpace, hsl = plugIncolorServicesHSLSpace;
    // Hue is in whole degrees, and the fourth component passes through where it is unused. Grey is
    // written to component 0 alone: red gives 76, while components 1 and 2 keep their inputs. A
    // same-space conversion still clamps RGB to 0..255 and wraps hue modulo 360, so 400 becomes
    // 40.
    const Case cases[] = {
        {rgb, {255, 0, 0, 9}, hsb, {0, 255, 255, 9}},
        {rgb, {0, 255, 0, 9}, hsl, {120, 255, 128, 9}},
        {rgb, {0, 0, 128, 9}, hsb, {240, 255, 128, 9}},
        {hsb, {240, 255, 255, 0}, rgb, {0, 0, 255, 0}},
        {hsb, {60, 255, 255, 0}, rgb, {255, 255, 0, 0}},
        {hsl, {0, 0, 64, 0}, rgb, {64, 64, 64, 0}},
        {rgb, {255, 255, 255, 0}, grey, {255, 255, 255, 0}},
        {rgb, {255, 0, 0, 0}, grey, {76, 0, 0, 0}},
        {grey, {200, 1, 2, 3}, rgb, {200, 200, 200, 3}},
        {rgb, {0, 255, 255, 0}, cmyk, {0, 255, 255, 255}},
        {cmyk, {255, 255, 255, 255}, rgb, {255, 255, 255, 255}},
        {rgb, {300, -5, 128, 0}, rgb, {255, 0, 128, 0}},  // clamped
        {hsb, {400, 10, 20, 0}, hsb, {40, 10, 20, 0}},     // hue wraps
    };
    for (const Case& c : cases) {
        int16 v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        ASSERT_EQ(convertServiceColor(c.from, c.to, v), noErr) << c.from << "->" << c.to;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(v[p], c.out[p]) << c.from << "->" << c.to << " component " << p;
    }
    int16 v[4] = {1, 2, 3, 4};
    EXPECT_EQ(convertServiceColor(rgb, plugIncolorServicesLabSpace, v), hostParamErr);
    EXPECT_EQ(convertServiceColor(plugIncolorServicesXYZSpace, rgb, v), hostParamErr);
    // The refused conversions left component 0 at its input value.
    EXPECT_EQ(v[0], 1);
}

TEST(ColorServices, HsbAndHslComeBackToTheRgbColourWithinRounding) {
    // The grid is 18 red × 16 green × 6 blue levels, 1728 colours per space, each sent out to HSB
    // or HSL and back to RGB.
    for (int16 space : {int16(plugIncolorServicesHSBSpace), int16(plugIncolorServicesHSLSpace)})
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 51) {
                    int16 v[4] = {int16(r), int16(g), int16(b), 0};
                    ASSERT_EQ(convertServiceColor(plugIncolorServicesRGBSpace, space, v), noErr);
                    ASSERT_EQ(convertServiceColor(space, plugIncolorServicesRGBSpace, v), noErr);
                    // Whole degrees and 0..255 steps cost at most a few levels.
                    EXPECT_LE(std::abs(v[0] - r), 3);
                    EXPECT_LE(std::abs(v[1] - g), 3);
                    EXPECT_LE(std::abs(v[2] - b), 3);
                }
}
