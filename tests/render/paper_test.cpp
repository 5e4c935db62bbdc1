// The paper laid into the canvas before the inks.
#include <gtest/gtest.h>

#define GIMP_DISABLE_DEPRECATION_WARNINGS
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gegl.h>
#include <libgimpcolor/gimpcolor.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/paths.h"
#include "engine/render/paper.h"
#include "engine_fixture.h"
#include "test_paths.h"

namespace {

using Pixel = std::vector<uint8_t>;

class PaperTest : public qmtest::EngineFixture {
protected:
    // A 3 x 2 canvas preset to 7 shows any pixel the paper did not write.
    void SetUp() override {
        EngineFixture::SetUp();
        makeEngine(3, 2, false);
        std::memset(_byte, 7, 4 * canvasPixels());
        // usePapersFolder overwrites the global TexturesPath, so it is saved here and put back in
        // TearDown.
        std::strcpy(savedTextures, TexturesPath);
    }
    void TearDown() override {
        std::strcpy(TexturesPath, savedTextures);
        EngineFixture::TearDown();
    }
    void usePapersFolder(const std::string& folder) {
        const std::string path = (qmtest::sourceDir() / "resources/data/QuillmarkIII" / folder).string() + "/";
        std::strcpy(TexturesPath, path.c_str());
    }
    bool everyPixelIs(const Pixel& p) const {
        for (int32_t y = 0; y < _height; ++y)
            for (int32_t x = 0; x < _width; ++x)
                if (canvasPixel(x, y) != p) return false;
        return true;
    }
    // A planar texture of one pixel a channel value list per channel.
    static void makeTexture(TMyTexture& t, const std::vector<uint8_t>& channels) {
        t.Construct(1, 1, int32_t(channels.size()));
        std::memcpy(t.data, channels.data(), channels.size());
        t.flags[0] = 1;
    }
    // Runs one paper schema over a single pixel preset to 1, 2, 3, 4, with a one-texel texture.
    Pixel schema(void (*fn)(uint8_t*, int32_t, int32_t, const TMyTexture&, float, uint32_t, float),
                 const std::vector<uint8_t>& texel, float intensity, uint32_t colour, float colourisation) {
        TMyTexture t;
        makeTexture(t, texel);
        uint8_t px[4] = {1, 2, 3, 4};
        fn(px, 1, 1, t, intensity, colour, colourisation);
        return {px[0], px[1], px[2], px[3]};
    }
    char savedTextures[kPathCapacity]{};
};

TEST_F(PaperTest, NamedPapers) {
    struct Case {
        const char* name;
        uint32_t colour;
        Pixel expected;
    } cases[] = {
        {"", 0, {255, 255, 255, 255}},          {"None", 0, {255, 255, 255, 0}},
        {"NONE", 0, {255, 255, 255, 0}},        {"Solid", 0x000000FF, {255, 0, 0, 255}},
        {"solid", 0x00332211, {0x11, 0x22, 0x33, 255}},
    };
    for (const Case& c : cases) {
        std::strcpy(record.PrNm, c.name);
        record.PrCr = c.colour;
        FillPaper();
        EXPECT_TRUE(everyPixelIs(c.expected)) << c.name;
    }
}

TEST_F(PaperTest, PaperSwitchOffClearsTheCanvasExceptForOriginalColours) {
    record.paperSwitch = 0;
    FillPaper();
    // With the paper switched off the canvas becomes all zero, unless the colour schema is 4,
    // which gives opaque white.
    EXPECT_TRUE(everyPixelIs({0, 0, 0, 0}));
    record.ClSt = 4;
    FillPaper();
    EXPECT_TRUE(everyPixelIs({255, 255, 255, 255}));
}

TEST_F(PaperTest, PaperImagesComeOnlyFromInsideThePaperFolder) {
    usePapersFolder("Papers");
    std::strcpy(record.PrNm, "Laid.png");
    FillPaper();
    ASSERT_NE(surfTexture, nullptr) << "a bare name of a paper in the folder loads";
    // The loaded texture changes the canvas from plain white.
    EXPECT_FALSE(everyPixelIs({255, 255, 255, 255}));

    struct Case {
        const char* folder;
        const char* name;
    } refused[] = {{"Papers", "NoSuchPaper.png"}, {"Presets", "../Papers/Laid.png"}, {"Papers", ".hidden.png"}};
    for (const Case& c : refused) {
        // Dropping the texture first keeps the earlier case's loaded paper from standing in.
        DropPaperTexture();
        usePapersFolder(c.folder);
        std::strcpy(record.PrNm, c.name);
        testing::internal::CaptureStderr();
        FillPaper();
        const std::string alert = testing::internal::GetCapturedStderr();
        EXPECT_NE(alert.find("FreeImage_Load: failed to open file"), std::string::npos) << c.name;
        EXPECT_TRUE(everyPixelIs({255, 255, 255, 255})) << c.name;
        // A refused paper leaves no texture, so the next render tries the load again.
        EXPECT_EQ(surfTexture, nullptr) << c.name << ": tried again at the next render";
    }
}

TEST_F(PaperTest, TextureThatWasNotTiledGivesWhite) {
    std::strcpy(record.PrNm, "Laid.png");
    surfTexture = new TMyTexture;
    makeTexture(*surfTexture, {1, 2, 3, 4});
    // A texture that is present but not tiled gives white instead of loading the named file.
    surfTexture->flags[0] = 0;
    FillPaper();
    EXPECT_TRUE(everyPixelIs({255, 255, 255, 255}));
}

TEST_F(PaperTest, OriginalSchemaByChannelCount) {
    struct Case {
        std::vector<uint8_t> texel;
        Pixel expected;
    } cases[] = {{{10, 20, 30, 40}, {10, 20, 30, 40}},
                 {{10, 20, 30}, {10, 20, 30, 255}},
                 {{90}, {90, 90, 90, 255}},
                 {{10, 20}, {255, 255, 255, 0}}};
    for (const Case& c : cases) {
        TMyTexture t;
        makeTexture(t, c.texel);
        uint8_t px[4] = {0, 0, 0, 0};
        CopyPaperOriginal(px, 1, 1, t);
        EXPECT_EQ((Pixel{px[0], px[1], px[2], px[3]}), c.expected) << c.texel.size() << " channels";
    }
}

TEST_F(PaperTest, MultiplySchema) {
    // Intensity 100 and no colourisation: the texture's grey; intensity 0: white.
    EXPECT_EQ(schema(RasterSurfMultiply, {30, 60, 180, 77}, 100, 0x000000FF, 0), (Pixel{90, 90, 90, 77}));
    EXPECT_EQ(schema(RasterSurfMultiply, {30, 60, 180, 77}, 0, 0x000000FF, 0), (Pixel{255, 255, 255, 77}));
    // Full colourisation multiplies the paper colour by the grey.
    EXPECT_EQ(schema(RasterSurfMultiply, {30, 60, 180}, 100, 0x0000FF80, 100), (Pixel{128 * 90 / 255, 90, 0, 255}));
    // Above 100 the grey darkens below 0 and is clamped.
    EXPECT_EQ(schema(RasterSurfMultiply, {0}, 200, 0x00FFFFFF, 0), (Pixel{0, 0, 0, 255}));
}

TEST_F(PaperTest, ColouriseSchema) {
    // Intensity 0 gives white, whatever the texture; the alpha is the texture's.
    EXPECT_EQ(schema(RasterSurf, {12, 200, 90, 66}, 0, 0x000000FF, 100), (Pixel{255, 255, 255, 66}));
    // Intensity 200 gives the colourised texture: the paper's hue with the texture's saturation
    // and lightness.
    gint h = 0x40, s = 0x80, l = 0xC0;  // paper colour 0x00C08040 as R, G, B
    gimp_rgb_to_hsl_int(&h, &s, &l);
    gint th = 12, ts = 200, tl = 90;
    gimp_rgb_to_hsl_int(&th, &ts, &tl);
    // Hue from the paper colour, saturation and lightness from the texel, converted back in place.
    gint r = h, g = ts, b = tl;
    gimp_hsl_to_rgb_int(&r, &g, &b);
    EXPECT_EQ(schema(RasterSurf, {12, 200, 90, 255}, 200, 0x00C08040, 100),
              (Pixel{uint8_t(r), uint8_t(g), uint8_t(b), 255}));
    // Intensity 100 without colourisation: the self soft light, a quarter of it.
    EXPECT_EQ(schema(RasterSurf, {100, 200, 0, 255}, 100, 0x00C08040, 0), (Pixel{97, 203, 0, 255}));
}

// All 16777216 colours are checked against the library conversion.
TEST(PaperColourise, SaturationAndLightnessFollowTheLargestAndSmallestChannel) {
    // The colourise schema reads them from a table of those two channels: every colour agrees
    // with the library's own conversion.
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                gint h = r, s = g, l = b;
                gimp_rgb_to_hsl_int(&h, &s, &l);
                // Starting at -1 makes a value the function never wrote count as a mismatch.
                int ts = -1, tl = -1;
                paperSaturationLightness(r, g, b, &ts, &tl);
                mismatches += ts != s || tl != l;
            }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(PaperTest, PaperNamesAndPaths) {
    surfTexture = new TMyTexture;
    std::strcpy(record.PrNm, "solid");
    // A name that matches the current one in another case keeps both the stored name and the
    // texture.
    SetPaperFile("SOLID");
    EXPECT_STREQ(record.PrNm, "solid");
    EXPECT_NE(surfTexture, nullptr);
    SetPaperFile("Laid.png");
    EXPECT_STREQ(record.PrNm, "Laid.png");
    // A different name replaces the stored name and drops the texture.
    EXPECT_EQ(surfTexture, nullptr);

    EXPECT_STREQ(WrapFullName("Laid.png", "/papers/"), "/papers/Laid.png");
    const std::string longFolder(1020, 'a');
    // A folder this long does not fit, so no name is returned and _FullName is left empty.
    EXPECT_EQ(WrapFullName("Laid.png", longFolder.c_str()), nullptr);
    EXPECT_STREQ(_FullName, "");
}

}  // namespace
