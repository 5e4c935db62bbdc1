// The render driver over layers and inks, on a small picture held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/paper.h"
#include "engine/render/render_driver.h"
#include "engine_fixture.h"

namespace {

class RenderDriverTest : public qmtest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        makeEngine(40, 30);
        for (int32_t y = 0; y < _height; ++y)
            for (int32_t x = 0; x < _width; ++x) {
                uint8_t* p = _byte1 + 4 * (size_t(y) * size_t(_width) + size_t(x));
                p[0] = uint8_t(x * 6), p[1] = uint8_t(y * 8), p[2] = uint8_t((x + y) * 3), p[3] = 255;
            }
    }
    std::vector<uint8_t> render() {
        _PaletteCreated = 0;
        EXPECT_TRUE(doEngine());
        return std::vector<uint8_t>(_byte, _byte + 4 * canvasPixels());
    }
};

TEST_F(RenderDriverTest, SameSettingsGiveTheSameCanvas) {
    record.L2Ex = 1;
    record.EmDp = 40;
    record.IkOp = 30;
    const auto first = render();
    const uint8_t* inkLayer = _byteOpacity;
    EXPECT_EQ(render(), first) << "the ink-only layer starts white at every render";
    EXPECT_EQ(_byteOpacity, inkLayer) << "a re-render of the region allocates nothing";
}

TEST_F(RenderDriverTest, EmbossPlaneOnlyWhenEmbossIsOn) {
    record.EmDp = 0;
    render();
    EXPECT_EQ(_byteEmbossResult, nullptr);
    record.EmDp = 50;
    render();
    EXPECT_NE(_byteEmbossResult, nullptr);
}

TEST_F(RenderDriverTest, InterferenceNeedsTheSecondLayer) {
    record.L2Ex = 0;
    record.Intf = 0;
    const auto plain = render();
    for (uint8_t mode = 1; mode <= 5; ++mode) {
        record.Intf = mode;
        EXPECT_EQ(render(), plain) << "interference " << int(mode) << " without layer two";
    }
    EXPECT_EQ(_byteInterfere, nullptr);
}

// Where layer one shapes layer two and then prints, its printing passes start from the planes of
// its shaping passes; that may never change a byte, whatever the layer does on its way there.
TEST_F(RenderDriverTest, LayerOnePrintsWhatItsShapingPassesDrew) {
    struct Case {
        const char* name;
        void (*edit)(PatternLayerParams&);
        bool kept;  // the shaping passes' planes are taken
    };
    const Case cases[] = {
        {"plain", [](PatternLayerParams&) {}, true},
        {"jitter: every pass draws its own", [](PatternLayerParams& p) { p.Nis = 40; }, false},
        {"relief and low noise", [](PatternLayerParams& p) { p.Rlf = 30; p.LnI = 50; }, true},
        {"rings, dashes, roughness", [](PatternLayerParams& p) { p.Gmt = 13; p.Dcn = 40; p.RgI = 50; }, true},
        {"folding invert", [](PatternLayerParams& p) { p.Inv = InvertFold; p.Tsh = 30; }, true},
        {"full invert and coverage", [](PatternLayerParams& p) { p.Inv = InvertFull; p.Cvr = 50; }, true},
        {"double edge", [](PatternLayerParams& p) { p.EdT = EdgeDouble; }, true},
        {"rough edge", [](PatternLayerParams& p) { p.EdT = EdgeRough2; p.EdW = 80; }, true},
        {"iso lines with jitter", [](PatternLayerParams& p) { p.Gmt = 45; p.Nis = 20; }, false},
    };
    for (const Case& c : cases)
        for (uint8_t mode : {InterfereSubtractFromOne, InterfereMultiplyFromOne})
            for (uint8_t schema : {ColorSchemaOneInk, ColorSchemaCMYK}) {
                ResetParameters();
                record.L2Ex = 1;
                record.layer[1].Gmt = 8;
                record.Intf = mode;
                record.ClSt = schema;
                c.edit(record.layer[0]);
                const std::string what = std::string(c.name) + ", mode " + std::to_string(mode) + ", schema " +
                                         std::to_string(schema);
                reuseShapingPasses(false);
                const auto drawnTwice = render();
                reuseShapingPasses(true);
                EXPECT_EQ(render(), drawnTwice) << what;
                EXPECT_EQ(_byteShaped[0] != nullptr, c.kept) << what;
                for (uint8_t*& plane : _byteShaped) disposeEngineBuffer(plane);
            }
}

// The final render may lay its canvas on the whole-image copy's memory once every intensity map
// is made; the bytes must be those of a canvas of its own, and the copy is given up only where
// nothing reads it again as the source.
TEST_F(RenderDriverTest, FinalCanvasOnTheSourceGivesTheSameBytes) {
    struct Case {
        const char* name;
        uint8_t schema;
        int32_t inks;
        void (*edit)(ParameterRecord&);
        bool onSource;
    };
    auto nothing = [](ParameterRecord&) {};
    const Case cases[] = {
        {"one ink", ColorSchemaOneInk, 1, nothing, true},
        {"palette of two", ColorSchemaPalette, 2, nothing, true},
        {"RGB, three inks", ColorSchemaRGB, 3, nothing, true},
        {"CMYK, four inks: more maps than the canvas", ColorSchemaCMYK, 4, nothing, false},
        {"every stage that follows the maps", ColorSchemaPalette, 3,
         [](ParameterRecord& p) {
             p.EmDp = 40;
             p.IkOp = 30;
             p.layer[0].Inv = InvertFold;
             p.layer[0].Cvr = 50;
             p.layer[0].EdT = EdgeRough2;
             p.layer[0].Gmt = 13;
         },
         true},
        {"Original schema reads the source while blending", ColorSchemaOriginal, 1, nothing, false},
        {"paper None reads the source while blending", ColorSchemaPalette, 2,
         [](ParameterRecord&) { SetPaperFile("None"); }, false},
        {"two layers", ColorSchemaOneInk, 1,
         [](ParameterRecord& p) {
             p.L2Ex = 1;
             p.Intf = InterfereSubtractFromOne;
         },
         false},
    };
    const std::vector<uint8_t> source(_byte1, _byte1 + 4 * canvasPixels());
    // The picture inks are found in the small copy of the whole picture.
    _WholeAllByte = _byte1;
    _WholeAllCreated = true;
    _WholeAllWidth = _width;
    _WholeAllHeight = _height;
    GetWholePicture();
    _WholeAllByte = nullptr;
    _WholeAllCreated = false;
    ASSERT_NE(_WholeSource, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetParameters();
        record.ClSt = c.schema;
        record.NInk = c.inks;
        c.edit(record);
        ResetPaletteAndTextures();
        const auto ownCanvas = render();

        // As the final render hands them over: the copy is the source, no canvas yet.
        disposeEngineBuffer(_byte);
        std::copy(source.begin(), source.end(), _byte1);
        _WholeAllByte = _byte1;
        _WholeAllCreated = true;
        uint8_t* const copy = _byte1;
        const auto onCopy = render();
        EXPECT_EQ(onCopy, ownCanvas) << c.name;
        EXPECT_EQ(_byte == copy, c.onSource) << c.name;
        EXPECT_EQ(_WholeAllByte == nullptr, c.onSource) << c.name;

        // The next case starts from a source and a canvas of their own.
        disposeEnginePlanes();
        disposeEngineBuffer(_WholeAllByte);
        _WholeAllCreated = false;
        makeEngine(40, 30);
        std::copy(source.begin(), source.end(), _byte1);
    }
    disposeEngineBuffer(_WholeSource);
}

TEST_F(RenderDriverTest, MissingSourceIsAFailureNotAWriteThroughNull) {
    disposeEngineBuffer(_byte1);
    EXPECT_FALSE(doEngine());
}

}  // namespace

namespace {

TEST(LayerNoise, DriverHandsNoiseAndRoughnessToTheDrawers) {
    ScaleF = 2.0f;
    PatternLayerParams p{};
    p.LnI = 50, p.LnS = 100, p.RgI = 40, p.RgS = 50, p.RgF = 7, p.RgP = 1;
    setLayerNoiseGlobals(p);
    EXPECT_FLOAT_EQ(_tIntensity, 3.75f);
    EXPECT_FLOAT_EQ(_tScale, 0.0175f);
    EXPECT_FLOAT_EQ(_RoughnessIntensity, 0.4f);
    EXPECT_FLOAT_EQ(_RoughnessScale, 2.0f / 100.75f);
    EXPECT_EQ(_RoughnessPolar, 1);
    // Switched off, the strength is 0 and the scale stays as it was.
    p.LnI = 0;
    setLayerNoiseGlobals(p);
    EXPECT_EQ(_tIntensity, 0.0f);
    EXPECT_FLOAT_EQ(_tScale, 0.0175f);
    ScaleF = 1.0f;
}

}  // namespace
