/*
 * Exercises APixmap and the helpers that copy, blend, mask and colour-fill its planes. A pixmap is
 * built from an image mode, a VRect of top, left, bottom and right, a plane count, a depth and an
 * optional border width. It starts without memory and gets it once something needs it. fillPlane
 * is the tests' way to put one value across a plane's inner area. The colour tests enter a fake
 * host call and install a colour-services callback that records the colour space it was asked for,
 * so the mapping from image modes to spaces can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_host.h"
#include "fake_layers.h"
#include "host/pixmap.h"
#include "sdk/filter_utilities.h"

namespace {

// Writes only inside Width x Height, leaving any border at the zero the memory was filled with.
void fillPlane(APixmap& pix, int plane, uint32_t v) {
    pix.Allocate();
    for (int32_t y = 0; y < pix.Height(); ++y)
        for (int32_t x = 0; x < pix.Width(); ++x) pix.SetSample(plane, x, y, v);
}

}  // namespace

TEST(Pixmap, GeometryOfAPaddedPixmap) {
    struct Case {
        int32_t depth, rowBits, bitOffset;
        size_t channelSize, memory, dataOffset;
    };
    // With bounds of 10 x 20 and a border of 2, a row is 20 + 2 * 2 = 24 samples, so at depth 8
    // RowBits is 192, and a plane of 10 + 4 = 14 rows takes 336 bytes, or 1344 for four planes.
    // The first inner sample lies 2 rows and 2 samples in, 2 * 24 + 2 = 50 bytes, which is
    // bitOffset 400. Depth 16 doubles each figure, and depth 0 gives the depth-8 figures.
    for (const Case& c : {Case{8, 192, 400, 336, 1344, 50}, Case{16, 384, 800, 672, 2688, 100}, Case{0, 192, 400, 336, 1344, 50}}) {
        SCOPED_TRACE(c.depth);
        APixmap pix(plugInModeRGBColor, VRect{0, 0, 10, 20}, 4, c.depth, 2);
        // Construction makes no memory; desc.data below is still expected to be non-null.
        EXPECT_FALSE(pix.HasMemory());
        EXPECT_EQ(pix.RowBits(), c.rowBits);
        EXPECT_EQ(pix.ChannelSize(), c.channelSize);
        const PixelMemoryDesc desc = pix.MemoryDescription();
        EXPECT_EQ(desc.bitOffset, c.bitOffset);
        // Depth 0 is described as 8 bits per column.
        EXPECT_EQ(desc.colBits, c.depth ? c.depth : 8);
        ASSERT_NE(desc.data, nullptr);
        EXPECT_EQ(desc.data, pix.Memory());
        EXPECT_EQ(size_t(pix.Data() - pix.Memory()), c.dataOffset);
        EXPECT_EQ(size_t(pix.Planes()) * pix.ChannelSize(), c.memory);
        // The whole memory is there and zero-filled (the sanitizer build checks the bound).
        EXPECT_EQ(pix.Memory()[c.memory - 1], 0);
    }
}

TEST(Pixmap, UnusableGeometryGetsNoMemory) {
    // Top and bottom are both 5, so the height is zero and Data stays null.
    APixmap empty(plugInModeRGBColor, VRect{5, 5, 5, 9}, 4, 8);
    EXPECT_EQ(empty.Data(), nullptr);
    // Two hundred planes also leave the memory description without data.
    APixmap noPlanes(plugInModeRGBColor, VRect{0, 0, 4, 4}, 200, 8);
    EXPECT_EQ(noPlanes.MemoryDescription().data, nullptr);
}

TEST(Pixmap, CopyWithMaskBlendsThroughTheMask) {
    struct Case {
        int32_t depth;
        uint32_t s, d, m, expected;
    };
    // Mask 255 takes the source, mask 0 keeps the destination, and a mask near half lands near
    // halfway. At depth 16 the full level is 32768, so mask 16384 is half and mask 32768 takes the
    // source.
    const Case cases[] = {
        {8, 77, 200, 255, 77},      {8, 77, 200, 0, 200},       {8, 0, 200, 128, 100},
        {8, 200, 0, 128, 100},      {16, 0, 32768, 16384, 16384}, {16, 32768, 0, 32768, 32768},
    };
    const VRect bounds{0, 0, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << ": " << c.s << " over " << c.d << " at " << c.m);
        APixmap dst(plugInModeRGBColor, bounds, 4, c.depth), src(plugInModeRGBColor, bounds, 4, c.depth),
            mask(plugInModeRGBColor, bounds, 1, c.depth);
        for (int p = 0; p < 4; ++p) {
            fillPlane(dst, p, c.d);
            fillPlane(src, p, c.s);
        }
        fillPlane(mask, 0, c.m);
        ASSERT_TRUE(CopyWithMask(&dst, &src, &mask, bounds));
        // Pixel (2, 1) is the bottom right of the 2 x 3 bounds.
        for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.Sample(p, 2, 1), c.expected);
        EXPECT_EQ(dst.Sample(3, 2, 1), c.d) << "the transparency plane is not blended";
    }
}

TEST(Pixmap, CopyWithMaskCoversOnlyItsRectangleInsideTheDestination) {
    const VRect dstBounds{0, 0, 4, 6};
    // A one-pixel border surrounds the 4 x 6 destination.
    APixmap dst(plugInModeRGBColor, dstBounds, 3, 8, 1);
    // A layer reaching past the destination's bottom right corner.
    const VRect layerBounds{2, 4, 6, 9};
    APixmap src(plugInModeRGBColor, layerBounds, 3, 8), mask(plugInModeRGBColor, layerBounds, 1, 8);
    fillPlane(dst, 0, 10);
    fillPlane(src, 0, 90);
    fillPlane(mask, 0, 255);
    // Only the overlap of layer and destination, rows 2 to 3 and columns 4 to 5, is passed.
    ASSERT_TRUE(CopyWithMask(&dst, &src, &mask, VRect{2, 4, 4, 6}));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dst.Sample(0, x, y), (y >= 2 && x >= 4) ? 90u : 10u) << x << "," << y;
    // The border beside the destination's last column is left alone.
    EXPECT_EQ(dst.Sample(0, 6, 2), 0u);
    EXPECT_EQ(dst.Sample(0, 6, 3), 0u);

    // Refused: a mask that does not cover the layer, a rectangle larger than the destination.
    APixmap smallMask(plugInModeRGBColor, VRect{2, 4, 5, 9}, 1, 8);
    fillPlane(smallMask, 0, 255);
    // The mask's bottom is 5 against the layer's 6.
    EXPECT_FALSE(CopyWithMask(&dst, &src, &smallMask, VRect{2, 4, 4, 6}));
    // A bottom of 5 passes the destination's height of 4.
    EXPECT_FALSE(CopyWithMask(&dst, &src, &mask, VRect{0, 0, 5, 6}));
    EXPECT_FALSE(CopyWithMask(&dst, nullptr, &mask, dstBounds));
}

TEST(Pixmap, CopyRefusesPixmapsOfAnotherShape) {
    const VRect bounds{0, 0, 3, 4};
    APixmap src(plugInModeRGBColor, bounds, 3, 8);
    fillPlane(src, 1, 42);
    struct Case {
        const char* what;
        VRect bounds;
        int16_t planes;
        int32_t depth, padding;
    };
    // Each case differs from the 3 x 4, three-plane, depth-8, borderless source in a single
    // respect.
    for (const Case& c : {Case{"width", VRect{0, 0, 3, 5}, 3, 8, 0}, Case{"planes", bounds, 4, 8, 0},
                          Case{"padding", bounds, 3, 8, 1}, Case{"depth", bounds, 3, 16, 0}}) {
        SCOPED_TRACE(c.what);
        APixmap dst(plugInModeRGBColor, c.bounds, c.planes, c.depth, c.padding);
        EXPECT_FALSE(Copy(&dst, &src));
        // A refused copy must not allocate the destination.
        EXPECT_FALSE(dst.HasMemory());
    }
    // src has memory from fillPlane; unread never got any.
    APixmap unread(plugInModeRGBColor, bounds, 3, 8), dst(plugInModeRGBColor, bounds, 3, 8);
    EXPECT_FALSE(Copy(&dst, &unread)) << "a source without pixels";

    // Sample (3, 2) is the bottom right of the 3 x 4 bounds, in the plane fillPlane set to 42.
    ASSERT_TRUE(Copy(&dst, &src));
    EXPECT_EQ(dst.Sample(1, 3, 2), 42u);
}

TEST(Pixmap, TransparencyIsRaisedToTheMask) {
    const VRect bounds{0, 0, 2, 2};
    for (int32_t depth : {8, 16}) {
        SCOPED_TRACE(depth);
        // 16-bit samples run to 32768, so that is the opaque level there.
        const uint32_t full = depth == 16 ? 32768 : 255;
        // The mask is 8-bit at both depths, so its values are rescaled to the pixmap's range.
        APixmap pix(plugInModeRGBColor, bounds, 4, depth), mask(plugInModeRGBColor, bounds, 1, 8);
        pix.Allocate();
        pix.SetSample(3, 0, 0, full);
        fillPlane(mask, 0, 0);
        mask.SetSample(0, 1, 0, 255);
        mask.SetSample(0, 0, 1, 51);
        // Each transparency sample ends at least at its mask value: already opaque stays opaque,
        // mask 255 makes opaque, mask 51 gives 51 (or 51 * 32768 / 255 = 6553.6, rounded to 6554
        // at depth 16), and mask 0 leaves 0.
        MergeWithMask(&pix, &mask);
        EXPECT_EQ(pix.Sample(3, 0, 0), full);
        EXPECT_EQ(pix.Sample(3, 1, 0), full);
        EXPECT_EQ(pix.Sample(3, 0, 1), depth == 16 ? 6554u : 51u);
        EXPECT_EQ(pix.Sample(3, 1, 1), 0u);
        // Colour planes are left untouched.
        EXPECT_EQ(pix.Sample(2, 1, 0), 0u);

        // Filling with 255 makes the last transparent pixel, (1, 1), opaque.
        JustFillWithMask(&pix, 255);
        EXPECT_EQ(pix.Sample(3, 1, 1), full);
    }
    // A mask of other bounds, or a pixmap without a transparency plane, changes nothing.
    APixmap pix(plugInModeRGBColor, bounds, 4, 8), offset(plugInModeRGBColor, VRect{1, 0, 3, 2}, 1, 8);
    pix.Allocate();
    fillPlane(offset, 0, 255);
    // The mask starts one row lower, so nothing is merged.
    MergeWithMask(&pix, &offset);
    EXPECT_EQ(pix.Sample(3, 0, 1), 0u);
    APixmap rgb(plugInModeRGBColor, bounds, 3, 8);
    JustFillWithMask(&rgb, 255);
    // With no fourth plane to fill, not even memory is made.
    EXPECT_FALSE(rgb.HasMemory());
}

namespace {
// Set by the callback below so tests can see which colour space was asked for; it is -1 until the
// first call.
int16_t lastResultSpace = -1;
// Any selector other than colour conversion fails with -1. A CMYK result gets the fixed components
// 11, 22, 33, 44, and every other space keeps the components it was given.
OSErr convertToFixedColour(ColorServicesInfo* info) {
    lastResultSpace = info->resultSpace;
    if (info->selector != plugIncolorServicesConvertColor) return -1;
    if (info->resultSpace == plugIncolorServicesCMYKSpace) CSSetColor(info->colorComponents, 11, 22, 33, 44);
    return noErr;
}
}  // namespace

TEST(Pixmap, FillWithColorFillsEveryPlaneInTheImageMode) {
    qmtest::FakeHost host;
    host.setImage(4, 3, plugInModeRGBColor, 3, 8, {});
    qmtest::enterCall(host);
    // At depth 8, 0xFF00, 0x8000 and 0 are expected to narrow to 255, 128 and 0.
    const _t_ADMRGBColor orange{0xFF00, 0x8000, 0x0000};

    // No colour services: RGB values pass as they are; the border is filled too.
    APixmap rgb(plugInModeRGBColor, VRect{0, 0, 3, 4}, 3, 8, 1);
    ASSERT_TRUE(FillWithColor(&rgb, orange));
    const uint8_t expected[3] = {255, 128, 0};
    // Every byte of each plane is checked, border included.
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < rgb.ChannelSize(); ++i) ASSERT_EQ(rgb.Memory()[size_t(p) * rgb.ChannelSize() + i], expected[p]);

    // Through the host's colour services into CMYK; 16-bit samples in the host's range.
    host.record.colorServices = convertToFixedColour;
    APixmap cmyk(plugInModeCMYKColor, VRect{0, 0, 3, 4}, 5, 16);
    ASSERT_TRUE(FillWithColor(&cmyk, orange));
    EXPECT_EQ(lastResultSpace, plugIncolorServicesCMYKSpace);
    EXPECT_EQ(cmyk.Sample(0, 3, 2), (11u * 32768 + 127) / 255);
    EXPECT_EQ(cmyk.Sample(3, 0, 0), (44u * 32768 + 127) / 255);
    EXPECT_EQ(cmyk.Sample(4, 0, 0), 0u) << "only four planes take the colour";

    // A mode the conversion refuses keeps the RGB values.
    APixmap multichannel(plugInModeMultichannel, VRect{0, 0, 1, 1}, 3, 8);
    ASSERT_TRUE(FillWithColor(&multichannel, orange));
    // Green keeps the 128 narrowed from 0x8000.
    EXPECT_EQ(multichannel.Sample(1, 0, 0), 128u);

    EXPECT_FALSE(FillWithColor(nullptr, orange));
    // A zero-size pixmap is refused like a null one.
    APixmap empty(plugInModeRGBColor, VRect{0, 0, 0, 0}, 3, 8);
    EXPECT_FALSE(FillWithColor(&empty, orange));
}

TEST(Pixmap, ImageModesMapToColourSpaces) {
    qmtest::FakeHost host;
    host.setImage(1, 1, plugInModeRGBColor, 3, 8, {});
    qmtest::enterCall(host);
    host.record.colorServices = convertToFixedColour;
    const std::pair<int16_t, int16_t> table[] = {
        {plugInModeGrayScale, plugIncolorServicesGraySpace}, {plugInModeRGBColor, plugIncolorServicesRGBSpace},
        {plugInModeCMYKColor, plugIncolorServicesCMYKSpace}, {plugInModeHSLColor, plugIncolorServicesHSLSpace},
        {plugInModeHSBColor, plugIncolorServicesHSBSpace},   {plugInModeLabColor, plugIncolorServicesLabSpace},
        {plugInModeRGB48, plugIncolorServicesRGBSpace},
    };
    // Each conversion from RGB into the listed mode must ask the callback for the matching space;
    // 48-bit RGB uses the RGB space.
    for (auto [mode, space] : table) {
        int16_t components[4] = {1, 2, 3, 0};
        EXPECT_TRUE(ConvertColor(components, plugInModeRGBColor, mode));
        EXPECT_EQ(lastResultSpace, space) << mode;
    }
    int16_t components[4] = {};
    // Duotone is refused.
    EXPECT_FALSE(ConvertRgbColor(_t_ADMRGBColor{}, components, plugInModeDuotone));
    // Without a colour-services callback, even RGB to RGB fails.
    host.record.colorServices = nullptr;
    EXPECT_FALSE(ConvertColor(components, plugInModeRGBColor, plugInModeRGBColor));
}
