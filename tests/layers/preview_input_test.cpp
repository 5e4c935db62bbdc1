/*
 * Drives the preview's input path against fake layers. InitializeUnderlied reads the target layer
 * into _PreviewPixmap and merges the visible layers beneath it into _Background. CropBackground
 * then turns the background into three-byte rows over a checkerboard, and PreviewPixToByte turns
 * the target into four-byte rows, both for the region, origin and zoom divisor held in the
 * engine's globals. AdvancedState fills both buffers for the host's output rectangle. Because all
 * of this is shared global state, the fixture sets it as the dialog would and frees and resets it
 * after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/platform/memory.h"
#include "engine/render/engine_state.h"
#include "engine/render/render_driver.h"
#include "fake_host.h"
#include "fake_layers.h"
#include "host/bridge_state.h"
#include "host/input_step.h"
#include "host/pixmap.h"

using qmtest::FakeHost;
using qmtest::FakeLayer;
using qmtest::FakeLayers;

namespace {

// Every fake plane is 24 x 10, stored row by row.
constexpr int32_t kW = 24, kH = 10;

template <class F>
std::vector<uint16_t> plane(F f) {
    std::vector<uint16_t> v(size_t(kW * kH));
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) v[size_t(y * kW + x)] = uint16_t(f(x, y));
    return v;
}

std::vector<uint16_t> flat(uint16_t value) {
    return plane([value](int32_t, int32_t) { return value; });
}

using Rgba = std::array<uint32_t, 4>;

// Planes the pixmap lacks read as 0, so a three-plane pixmap gives an alpha of 0.
Rgba pixel(const APixmap* pix, int32_t x, int32_t y) {
    Rgba v{};
    for (int p = 0; p < std::min<int>(4, pix->Planes()); ++p) v[size_t(p)] = pix->Sample(p, x, y);
    return v;
}

// The preview road's engine state, set as the dialog and the input step would, and released after.
class PreviewInput : public ::testing::Test {
protected:
    void SetUp() override { DialogActive = 1; }
    // Frees the engine buffers and both pixmaps and puts the view globals back, so the next test
    // starts from nothing.
    void TearDown() override {
        EngineDelete();
        delete _PreviewPixmap;
        delete _Background;
        _PreviewPixmap = _Background = nullptr;
        disposeEngineBuffer(_byteBackground);
        disposeEngineBuffer(_byte1);
        DialogActive = 0;
        ScaleF = 1.0f;
        Starti = Startj = 0;
    }

    // The region the preview renders: size, origin and zoom divisor.
    void region(int32_t width, int32_t height, int32_t i, int32_t j, float scale) {
        // The region, the render size and the source size are set alike, with origin 0 and four
        // bytes a pixel.
        _width = _regionWidth = _sourceWidth = width;
        _height = _regionHeight = _sourceHeight = height;
        _regionLeft = _regionTop = _sourceLeft = _sourceTop = 0;
        _rowbytes = 4 * width;
        Starti = i;
        Startj = j;
        ScaleF = scale;
        // The previous buffer is freed first, so calling region again within a test keeps only
        // one; the new buffer is zero-filled.
        disposeEngineBuffer(_byte1);
        _byte1 = reinterpret_cast<uint8_t*>(NewPtrClear(size_t(4 * width * height)));
    }
    std::array<uint32_t, 3> background(int32_t x, int32_t y) const {
        // Three bytes a pixel, in rows _rowbytesBackground apart.
        const uint8_t* p = _byteBackground + size_t(y) * size_t(_rowbytesBackground) + size_t(3 * x);
        return {p[0], p[1], p[2]};
    }
    Rgba source(int32_t x, int32_t y) const {
        // Four bytes a pixel, in rows of _width pixels.
        const uint8_t* p = _byte1 + size_t(4 * (y * _width + x));
        return {p[0], p[1], p[2], p[3]};
    }

    // Bottom to top: "Paper" (visible, covering the right side), "Hidden" (opaque red, no
    // transparency, hidden), "Target" (the layer the filter works on).
    void threeLayers(int32_t depth = 8) {
        host.setImage(kW, kH, plugInModeRGBColor, 4, depth, {});
        layers = std::make_unique<FakeLayers>(host, depth);
        // Opaque is 32768 at 16 bits, while level scales 8-bit values by 128, so level(255) is
        // 32640 and not opaque.
        const uint16_t full = depth == 16 ? 32768 : 255;
        auto level = [depth](uint16_t v) { return depth == 16 ? uint16_t(v * 128) : v; };
        // Paper is a flat 10, 20, 30; it is transparent left of x = 12, half covered (128) for x
        // from 12 to 15, and opaque from x = 16.
        FakeLayer paper{"Paper", true, {flat(level(10)), flat(level(20)), flat(level(30))},
                        plane([&](int32_t x, int32_t) { return x >= 16 ? full : x >= 12 ? level(128) : 0; })};
        FakeLayer hidden{"Hidden", false, {flat(level(200)), flat(0), flat(0)}, {}};
        // Target has red 10 * x, green 10 * y, blue 7 and transparency 255 - x, so pixel (20, 3)
        // is 200, 30, 7, 235.
        FakeLayer target{"Target", true,
                         {plane([&](int32_t x, int32_t) { return level(uint16_t(10 * x)); }),
                          plane([&](int32_t, int32_t y) { return level(uint16_t(10 * y)); }), flat(level(7))},
                         plane([&](int32_t x, int32_t) { return level(uint16_t(255 - x)); })};
        // Layers are added bottom first.
        layers->addLayer(paper);
        layers->addLayer(hidden);
        layers->addLayer(target);
        layers->target = "Target";
        layers->install();
        qmtest::enterCall(host);
    }

    FakeHost host;
    std::unique_ptr<FakeLayers> layers;
};

}  // namespace

TEST_F(PreviewInput, TheBackgroundHoldsTheVisibleLayersBeneathTheTarget) {
    threeLayers();
    ASSERT_TRUE(InitializeUnderlied());
    ASSERT_NE(_Background, nullptr);
    ASSERT_NE(_PreviewPixmap, nullptr);
    EXPECT_EQ(host.result, noErr);

    // Transparent where the paper leaves it, half covered, covered; the hidden red never shows.
    EXPECT_EQ(pixel(_Background, 0, 0), (Rgba{0, 0, 0, 0}));
    // At half coverage the colour comes back scaled by it, so 10, 20, 30 becomes 5, 10, 15.
    EXPECT_EQ(pixel(_Background, 13, 5), (Rgba{5, 10, 15, 128}));
    EXPECT_EQ(pixel(_Background, 20, 9), (Rgba{10, 20, 30, 255}));
    // The hidden layer is never read.
    EXPECT_EQ(std::count(layers->events.begin(), layers->events.end(), "read Hidden 0"), 0);
    // The target layer with its transparency.
    EXPECT_EQ(pixel(_PreviewPixmap, 20, 3), (Rgba{200, 30, 7, 235}));

    // The checkerboard of 7-pixel cells where nothing covers the background.
    region(kW, kH, 0, 0, 1.0f);
    CropBackground();
    ASSERT_NE(_byteBackground, nullptr);
    EXPECT_EQ(_rowbytesBackground, 3 * kW);
    // Cells alternate 204 and 255, starting with 204 at the origin.
    EXPECT_EQ(background(0, 0), (std::array<uint32_t, 3>{204, 204, 204}));
    EXPECT_EQ(background(7, 0), (std::array<uint32_t, 3>{255, 255, 255}));
    EXPECT_EQ(background(7, 7), (std::array<uint32_t, 3>{204, 204, 204}));
    EXPECT_EQ(background(13, 5), (std::array<uint32_t, 3>{129, 132, 134}));  // half over a 255 cell
    EXPECT_EQ(background(20, 9), (std::array<uint32_t, 3>{10, 20, 30}));

    // At zoom divisor 2 with origin (10, 0), rendered pixel (0, 0) is image pixel (20, 0).
    region(2, 2, 10, 0, 2.0f);
    PreviewPixToByte(0);
    EXPECT_EQ(source(0, 0), (Rgba{200, 0, 7, 235}));
    // Rendered (1, 1) is image ((10 + 1) * 2, (0 + 1) * 2) = (22, 2): red 220, green 20 and alpha
    // 255 - 22 = 233.
    EXPECT_EQ(source(1, 1), (Rgba{220, 20, 7, 233}));
    CropBackground();
    // The background is cropped with the same mapping, and image (20, 0) lies fully under the
    // paper.
    EXPECT_EQ(background(0, 0), (std::array<uint32_t, 3>{10, 20, 30}));
    // Each layer descriptor and suite must be released once initialisation is over.
    EXPECT_EQ(layers->liveDescriptors(), 0);
    EXPECT_EQ(host.acquiredSuites(), 0);
}

TEST_F(PreviewInput, ALayerWithoutTransparencyHidesWhatLiesBelow) {
    threeLayers();
    // "Hidden" now shows; it is opaque, has no transparency, and lies above the paper.
    layers->setVisible("Hidden", true);
    ASSERT_TRUE(InitializeUnderlied());
    for (auto [x, y] : {std::pair{0, 0}, {13, 5}, {20, 9}}) EXPECT_EQ(pixel(_Background, x, y), (Rgba{200, 0, 0, 255}));
    region(kW, kH, 0, 0, 1.0f);
    CropBackground();
    EXPECT_EQ(background(0, 0), (std::array<uint32_t, 3>{200, 0, 0}));
}

TEST_F(PreviewInput, SixteenBitLayersAreNarrowedForThePreview) {
    threeLayers(16);
    ASSERT_TRUE(InitializeUnderlied());
    EXPECT_EQ(_PreviewPixmap->Depth(), 16);
    // Stored at 16 bits: 5, 10, 15 scaled by 128, and half coverage as 16384 of 32768.
    EXPECT_EQ(pixel(_Background, 13, 5), (Rgba{640, 1280, 1920, 16384}));
    region(kW, kH, 0, 0, 1.0f);
    PreviewPixToByte(0);
    // Narrowed to 8 bits, the target reads as it does in the 8-bit test.
    EXPECT_EQ(source(20, 3), (Rgba{200, 30, 7, 235}));
    CropBackground();
    EXPECT_EQ(background(20, 9), (std::array<uint32_t, 3>{10, 20, 30}));
    EXPECT_EQ(background(0, 0), (std::array<uint32_t, 3>{204, 204, 204}));
}

TEST_F(PreviewInput, WhenTheLayersCannotBeReadThePreviewFallsBackToTheHostInput) {
    struct Case {
        const char* what;
        const char* failing;  // a layer whose read fails, or none
        bool documentInfo, targetName;
        bool expected, background;
    };
    const Case cases[] = {
        {"a layer beneath fails", "Paper", true, true, false, false},
        {"the target fails", "Target", true, true, false, false},
        {"no document information", nullptr, false, true, true, true},
        {"no target name", nullptr, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case above leaves -5 in the result, and an earlier error makes reads do nothing, so
        // the result is cleared for each case.
        host.result = noErr;
        threeLayers();
        if (c.failing) layers->failRead(c.failing, -5);
        if (!c.targetName) layers->target.clear();
        if (!c.documentInfo) host.record.documentInfo = nullptr;
        // A failing read makes InitializeUnderlied fail with no background. Missing document
        // information or a missing target name makes it succeed, with a background but no target
        // pixmap.
        EXPECT_EQ(InitializeUnderlied(), c.expected);
        EXPECT_EQ(_Background != nullptr, c.background);
        EXPECT_EQ(_PreviewPixmap, nullptr);
        if (_Background) {
            // Where the paper would be opaque, the background stays empty, so no layer went into
            // it.
            EXPECT_EQ(pixel(_Background, 20, 9), (Rgba{0, 0, 0, 0}));
        }
        // Freed here because TearDown runs only once, after the whole loop.
        delete _Background;
        _Background = nullptr;
    }
}

TEST_F(PreviewInput, TheBlackInkOfACmykTargetIsNotTakenForTransparency) {
    // CMYK with four planes; the target has four channels and no transparency plane.
    host.setImage(kW, kH, plugInModeCMYKColor, 4, 8, {});
    layers = std::make_unique<FakeLayers>(host);
    layers->addLayer(FakeLayer{"Target", true, {flat(1), flat(2), flat(3), flat(40)}, {}});
    layers->target = "Target";
    layers->install();
    qmtest::enterCall(host);
    ASSERT_TRUE(InitializeUnderlied());
    ASSERT_NE(_PreviewPixmap, nullptr);
    // The fourth plane keeps the black value 40.
    EXPECT_EQ(pixel(_PreviewPixmap, 5, 5), (Rgba{1, 2, 3, 40}));
}

TEST_F(PreviewInput, TheInputStepTakesTheTargetLayerAndCropsTheBackground) {
    threeLayers();
    ASSERT_TRUE(InitializeUnderlied());
    // The dialog's zoom divisor and a region of 12 x 5 at the preview's origin.
    ScaleF = 2.0f;
    host.record.outRect = Rect{0, 0, 5, 12};
    // With the origin at 0, rendered (x, y) is image (2x, 2y): (10, 0) is (20, 0), and (3, 4) is
    // (6, 8), with red 60, green 80 and alpha 255 - 6 = 249.
    AdvancedState();
    ASSERT_EQ(_width, 12);
    ASSERT_NE(_byte1, nullptr);
    ASSERT_NE(_byteBackground, nullptr);
    EXPECT_EQ(source(10, 0), (Rgba{200, 0, 7, 235}));
    EXPECT_EQ(source(3, 4), (Rgba{60, 80, 7, 249}));
    // Background (4, 0) is image (8, 0), in the second cell, so it is 255; (10, 4) is image (20,
    // 8), under opaque paper.
    EXPECT_EQ(background(0, 0), (std::array<uint32_t, 3>{204, 204, 204}));
    EXPECT_EQ(background(4, 0), (std::array<uint32_t, 3>{255, 255, 255}));
    EXPECT_EQ(background(10, 4), (std::array<uint32_t, 3>{10, 20, 30}));
}
