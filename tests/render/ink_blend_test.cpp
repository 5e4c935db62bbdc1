// Printing inks through the pattern onto the canvas, and the emboss relief.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/ink_blend.h"
#include "engine/render/paper.h"
#include "engine_fixture.h"

namespace {

using Pixel = std::vector<uint8_t>;

class InkBlendTest : public qmtest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        makeEngine(1, 1, false);
        _NeedEmboss = 0;
        _needbyteOpacity = 0;
    }
    void TearDown() override {
        _hostPlanes = 0;
        EngineFixture::TearDown();
    }
    // Prints one ink of colour k with coverage s over canvas pixel c (source pixel src).
    Pixel print(Pixel c, Pixel k, uint8_t s, Pixel src = {0, 0, 0, 255}) {
        std::memcpy(_byte, c.data(), 4);
        std::memcpy(_byte1, src.data(), 4);
        iPalette[0] = TPalItem{k[0], k[1], k[2], 0};
        if (record.IkOp > 0) {
            _needbyteOpacity = 1;
            disposeEngineBuffer(_byteOpacity);
            _byteOpacity = reinterpret_cast<uint8_t*>(NewPtr(3));
            std::memset(_byteOpacity, 255, 3);
        }
        FinalBlend(&s, 0);
        return canvasPixel(0, 0);
    }
    // How many planes the host's image has.
    void hostPlanes(int16 planes) { _hostPlanes = planes; }
};

TEST_F(InkBlendTest, InkOpacityRoads) {
    record.IkOp = 0;
    EXPECT_EQ(print({255, 255, 255, 255}, {0, 0, 0}, 255), (Pixel{0, 0, 0, 255}));
    record.IkOp = -100;
    EXPECT_EQ(print({255, 255, 255, 255}, {0, 0, 0}, 255), (Pixel{127, 127, 127, 255}));
    EXPECT_EQ(print({128, 128, 128, 255}, {0, 128, 255}, 255)[0], 64);
    // Half coverage mixes the press with the surface.
    EXPECT_EQ(print({255, 255, 255, 255}, {0, 0, 0}, 128), (Pixel{190, 190, 190, 255}));
    // Above 0 the ink mixes with the ink-only layer: at 100 the ink colour itself.
    record.IkOp = 100;
    EXPECT_EQ(print({200, 200, 200, 255}, {10, 20, 30}, 255), (Pixel{10, 20, 30, 255}));
}

TEST_F(InkBlendTest, PressIntoSurfaceChannel) {
    EXPECT_EQ(ChannelBlend_PPress2Surf(0, 255), 127);
    EXPECT_EQ(ChannelBlend_PPress2Surf(100, 255), (255 * 255 + 100 * 100) / 510);
    EXPECT_EQ(ChannelBlend_PPress2Surf(255, 255), 255);
    EXPECT_EQ(ChannelBlend_PPress2Surf(0, 128), 64);
}

TEST_F(InkBlendTest, TransparentPaperTakesThePureInk) {
    SetPaperFile("None");
    hostPlanes(4);
    EXPECT_EQ(print({255, 255, 255, 0}, {10, 20, 30}, 100), (Pixel{10, 20, 30, 100}));
    // A CMYK image's fourth plane is black ink, not transparency.
    _SOURCECMYKMODE = 1;
    const Pixel cmyk = print({255, 255, 255, 0}, {10, 20, 30}, 100);
    EXPECT_NE(cmyk[0], 10);
    _SOURCECMYKMODE = 0;
}

TEST_F(InkBlendTest, OriginalColoursMixBySource) {
    record.ClSt = 4;
    EXPECT_EQ(print({255, 255, 255, 255}, {0, 0, 0}, 255, {10, 100, 200, 255}), (Pixel{10, 100, 200, 255}));
    EXPECT_EQ(print({255, 255, 255, 255}, {0, 0, 0}, 0, {10, 100, 200, 255}), (Pixel{255, 255, 255, 255}));
}

TEST_F(InkBlendTest, EmbossOffLeavesNoMask) {
    record.EmDp = 0;
    print({255, 255, 255, 255}, {0, 0, 0}, 255);
    EXPECT_EQ(_byteEmboss, nullptr);
}

TEST_F(InkBlendTest, EmbossShadesSlopesOnly) {
    const int w = 24, h = 24;
    makeEngine(w, h, false);
    _byteEmbossResult = reinterpret_cast<uint8_t*>(NewPtr(size_t(w) * h));
    std::memset(_byteEmbossResult, 127, size_t(w) * h);
    _byteEmboss = reinterpret_cast<uint8_t*>(NewPtr(size_t(w) * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) _byteEmboss[y * w + x] = x >= 12 ? 255 : 0;
    ProcessEmboss(1.0f, 0.0f, 45.0f, 0, 0);
    int shaded = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = _byteEmbossResult[y * w + x];
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                EXPECT_EQ(v, 127) << "border " << x << "," << y;
            }
            if (v != 127) ++shaded;
        }
    EXPECT_GT(shaded, 0);

    // The shading is added to the canvas, clamped.
    std::memset(_byte, 0, size_t(w) * h * 4);
    _byte[0] = 250;
    _byteEmbossResult[0] = 200;
    _byte[4] = 10;
    _byteEmbossResult[1] = 0;
    ProcessEmbossResult();
    EXPECT_EQ(_byte[0], 255);
    EXPECT_EQ(_byte[4], 0);
}

}  // namespace
