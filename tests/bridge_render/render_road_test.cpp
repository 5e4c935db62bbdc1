// The render road through the host: Start without a dialog fetches the image, renders it and
// writes the result back, for every image mode the filter takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/memory.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "engine/render/render_driver.h"
#include "fake_color_space.h"
#include "fake_host.h"
#include "host/bridge_state.h"
#include "host/final_render.h"
#include "host/input_step.h"
#include "host/whole_image.h"
#include "sdk/filter_utilities.h"

using qmtest::FakeHost;

namespace {

const PSColorSpaceSuite1* const kColorSpace = &qmtest::fakeColorSpaceSuite();

// Reinterprets the bytes of the host's parameter handle as the plug-in's ParameterRecord, so a
// test can change settings between Parameters and Prepare. It is only meaningful after Parameters
// has filled the handle.
ParameterRecord* recordOf(FakeHost& host) {
    return reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
}

// A test picture: its size, the host's image mode, the number of interleaved planes a pixel has,
// and a bit depth of 8 or 16.
struct Image {
    int32 width, height;
    int16 mode, planes;
    int32 depth;
};

// Lays the samples out interleaved, with the plane fastest, then x, then y. In a 9-wide, 3-plane
// picture, plane 1 of pixel (2,1) lands at index (1*9+2)*3+1 = 34.
std::vector<uint16> samples(const Image& im, uint16 (*fn)(int x, int y, int p)) {
    std::vector<uint16> v(size_t(im.width) * size_t(im.height) * size_t(im.planes));
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int p = 0; p < im.planes; ++p) v[(size_t(y) * size_t(im.width) + size_t(x)) * size_t(im.planes) + size_t(p)] = fn(x, y, p);
    return v;
}

// A fixed pattern in 0..255 whose (x*y)%17 term keeps it from being a plain ramp. noise16 scales
// it by 128, so its largest value is 255*128 = 32640, which stays under the 32768 the tests use as
// full in 16 bits.
uint16 noise8(int x, int y, int p) { return uint16((x * 37 + y * 91 + p * 53 + (x * y) % 17) & 0xFF); }
uint16 noise16(int x, int y, int p) { return uint16(noise8(x, y, p) * 128); }

// Runs Parameters, lets the test change the record, then Prepare, Start (no dialog) and Finish.
template <class Edit>
int16 runWithoutDialog(FakeHost& host, const Image& im, const std::vector<uint16>& pixels, Edit edit) {
    host.setImage(im.width, im.height, im.mode, im.planes, im.depth, pixels);
    host.offerDescriptorParameters(true, plugInDialogDontDisplay);
    if (int16 r = host.call(filterSelectorParameters)) return r;
    // The edit sees the record as Parameters left it, and Prepare and Start see whatever it
    // changed.
    edit(*recordOf(host));
    if (int16 r = host.call(filterSelectorPrepare)) return r;
    return host.call(filterSelectorStart);
}

// The same sequence with the record left as Parameters filled it.
int16 runWithoutDialog(FakeHost& host, const Image& im, const std::vector<uint16>& pixels) {
    return runWithoutDialog(host, im, pixels, [](ParameterRecord&) {});
}

// The solid paper colour 0x00336699 as the host stores it for each image kind.
std::array<uint16, 5> solidPaperSamples(const Image& im, bool suite) {
    // These are the bytes of 0x00336699 from the lowest up, the same order the tests write into
    // PaletteColorADD.
    const uint8_t rgb[3] = {0x99, 0x66, 0x33};
    std::array<uint16, 5> out{};
    const bool deep = im.depth == 16;
    if (im.mode == plugInModeCMYKColor || im.mode == plugInModeCMYK64) {
        // With the suite, the expectation goes through the same fake conversion, in 16 bits for
        // deep pictures and in 8 bits otherwise. The RGB values sit in elements 1 to 3 with
        // element 0 at full, and all four elements after the conversion are copied out as the CMYK
        // samples.
        if (suite && deep) {
            Color16 c = {32768, Convert8to16(rgb[0]), Convert8to16(rgb[1]), Convert8to16(rgb[2])};
            qmtest::fakeConvert16(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, c);
            std::copy(c, c + 4, out.begin());
        } else if (suite) {
            Color8 c = {255, rgb[0], rgb[1], rgb[2]};
            qmtest::fakeConvert8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, c);
            std::copy(c, c + 4, out.begin());
        } else {
            // Without the suite, the host's fixed formula gives 8-bit inks, which Convert8to16
            // widens for 16-bit pictures. out[4] is filled in just after.
            uint8_t c, m, y, k;
            HostRGBToCMYK(rgb[0], rgb[1], rgb[2], &c, &m, &y, &k);
            out = {c, m, y, k, 0};
            if (deep)
                for (auto& v : out) v = Convert8to16(uint8_t(v));
        }
        // The fifth plane exists only in 5-plane CMYK pictures and is expected at full. The
        // checking loop stops at im.planes, so 4-plane pictures never read it.
        out[4] = deep ? 32768 : 255;
        return out;
    }
    // RGB pictures take three samples, widened for 16 bits, with index 3 as the transparency plane
    // of 4-plane pictures.
    for (int i = 0; i < 3; ++i) out[size_t(i)] = deep ? Convert8to16(rgb[i]) : rgb[i];
    out[3] = deep ? 32768 : 255;
    return out;
}

class RenderRoad : public ::testing::Test {
protected:
    void TearDown() override { qmtest::resetFakeColorSpaceConversions(); }
};

TEST_F(RenderRoad, EveryModeComesBackInItsOwnModeAndDepthWithThePaperColour) {
    const Image images[] = {
        {9, 7, plugInModeRGBColor, 3, 8},   {9, 7, plugInModeRGBColor, 4, 8},  {9, 7, plugInModeRGB48, 3, 16},
        {9, 7, plugInModeRGB48, 4, 16},     {9, 7, plugInModeCMYKColor, 4, 8}, {9, 7, plugInModeCMYKColor, 5, 8},
        {9, 7, plugInModeCMYK64, 4, 16},    {9, 7, plugInModeCMYK64, 5, 16},
    };
    // Each picture runs once with the colour-space suite offered and once without it.
    for (bool suite : {true, false}) {
        for (const Image& im : images) {
            const bool cmyk = im.mode == plugInModeCMYKColor || im.mode == plugInModeCMYK64;
            // RGB pictures skip the pass without the suite: they never ask for it (see the check
            // below), so that pass would only repeat the first.
            if (!suite && !cmyk) continue;
            FakeHost host;
            if (suite) host.provideSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, kColorSpace);
            const auto in = samples(im, im.depth == 16 ? noise16 : noise8);
            // One ink of the paper's own colour: whatever the pattern, the paper colour comes out.
            const int16 r = runWithoutDialog(host, im, in, [](ParameterRecord& p) {
                std::strcpy(p.PrNm, "Solid");
                p.PrCr = 0x00336699;
                p.ClSt = 0;
                p.PaletteColorADD[0] = 0x99, p.PaletteColorADD[1] = 0x66, p.PaletteColorADD[2] = 0x33;
            });
            const std::string what = "mode " + std::to_string(im.mode) + ", " + std::to_string(im.planes) +
                                     " planes" + (suite ? "" : ", no colour-space suite");
            // The label names mode, planes and suite, so a failure points at its case.
            EXPECT_EQ(r, 0) << what;
            EXPECT_EQ(host.record.imageMode, im.mode);
            EXPECT_EQ(host.record.depth, im.depth);
            const auto expected = solidPaperSamples(im, suite);
            // Every sample of every pixel is compared. ASSERT stops at the first mismatch instead
            // of flooding the output.
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x)
                    for (int p = 0; p < im.planes; ++p)
                        ASSERT_EQ(host.sample(x, y, p), expected[size_t(p)]) << what << " at " << x << "," << y << " plane " << p;
            // Conversions are counted only where the fake suite could have been used, that is for
            // CMYK with the suite offered.
            if (suite && cmyk) {
                EXPECT_GT(qmtest::fakeColorSpaceConversions(), 0) << what;
            }
            // rfind(prefix, 0) == 0 tests whether an event string starts with the acquire of the
            // colour-space suite.
            const bool askedForSuite = std::any_of(host.events.begin(), host.events.end(), [](const std::string& e) {
                return e.rfind(std::string("acquire ") + kPSColorSpaceSuite, 0) == 0;
            });
            EXPECT_EQ(askedForSuite, cmyk) << what << ": only CMYK images need the colour-space suite";
            // A count of zero at the end means each acquire was matched by a release.
            EXPECT_EQ(host.acquiredSuites(), 0) << what << ": every suite is released";
        }
    }
}

TEST_F(RenderRoad, CmykWithoutSuiteRoundTripsThroughTheFixedFormula) {
    // The write-back's samples read back through the fixed formula give the paper colour exactly.
    uint8_t c, m, y, k, r, g, b;
    // This pins the fixed formula itself: the paper colour goes to CMYK and comes back to the same
    // RGB bytes, which is what the no-suite CMYK case above relies on.
    HostRGBToCMYK(0x99, 0x66, 0x33, &c, &m, &y, &k);
    HostCMYKToRGB(c, m, y, k, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x99, 0x66, 0x33}));
}

// Two fresh hosts with the same pixels and settings must produce identical image bytes. The first
// run's image is kept to compare against the second.
TEST_F(RenderRoad, TwoRunsGiveTheSameBytes) {
    const Image im{16, 11, plugInModeRGBColor, 4, 8};
    const auto in = samples(im, noise8);
    std::vector<uint16> first;
    for (int run = 0; run < 2; ++run) {
        FakeHost host;
        ASSERT_EQ(runWithoutDialog(host, im, in, [](ParameterRecord& p) {
                      p.L2Ex = 1;
                      p.EmDp = 60;
                      p.ClSt = 1;
                      p.NInk = 3;
                  }),
                  0);
        if (run == 0)
            first = host.image();
        else
            EXPECT_EQ(host.image(), first);
    }
}

TEST_F(RenderRoad, TransparentPaperOnAnImageWithTransparency) {
    // Black ink: on white paper a pixel darkens by the ink's coverage; on paper "None" the same
    // coverage is all there is of the pixel, and where no ink lands it stays transparent.
    const Image im{24, 20, plugInModeRGBColor, 4, 8};
    // Both hosts get the same pixels, and only the paper name differs between the runs.
    const auto in = samples(im, noise8);
    FakeHost onWhite, onNone;
    ASSERT_EQ(runWithoutDialog(onWhite, im, in), 0);
    ASSERT_EQ(runWithoutDialog(onNone, im, in, [](ParameterRecord& p) { std::strcpy(p.PrNm, "None"); }), 0);
    int transparent = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // With black ink, white paper's red channel is 255 minus the coverage, so the None
            // alpha must equal that coverage. For example, red 200 on white means alpha 55 on
            // None.
            ASSERT_EQ(onNone.sample(x, y, 3), 255 - onWhite.sample(x, y, 0)) << x << "," << y;
            transparent += onNone.sample(x, y, 3) == 0;
        }
    // At least one pixel must have had no ink, which shows the transparency survives rather than
    // being filled.
    EXPECT_GT(transparent, 0);
}

TEST_F(RenderRoad, OriginalColoursOnTransparentPaperGiveTheSourceBack) {
    // Original colours on paper "None" print the source itself wherever the pattern goes: the
    // result is the input read and written back, so both conversions show.
    struct Case {
        Image im;
        bool suite;
    } cases[] = {{{7, 5, plugInModeRGBColor, 3, 8}, false},
                 {{7, 5, plugInModeRGB48, 3, 16}, false},
                 {{7, 5, plugInModeCMYKColor, 4, 8}, true},
                 {{7, 5, plugInModeCMYKColor, 4, 8}, false},
                 {{7, 5, plugInModeCMYK64, 4, 16}, true}};
    for (const Case& c : cases) {
        const Image& im = c.im;
        const bool deep = im.depth == 16;
        const auto in = samples(im, deep ? noise16 : noise8);
        FakeHost host;
        if (c.suite) host.provideSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, kColorSpace);
        ASSERT_EQ(runWithoutDialog(host, im, in, [](ParameterRecord& p) {
                      p.ClSt = 4;
                      std::strcpy(p.PrNm, "None");
                  }),
                  0);
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                // Four entries suffice because no case here has more than four planes.
                uint16 s[4], expected[4];
                for (int p = 0; p < im.planes; ++p) s[p] = in[(size_t(y) * size_t(im.width) + size_t(x)) * size_t(im.planes) + size_t(p)];
                // RGB at 8 bits comes back unchanged. At 16 bits the expectation passes through 8
                // bits and back, because the render works at 8-bit precision between reading and
                // writing.
                if (im.planes == 3) {
                    for (int p = 0; p < 3; ++p) expected[p] = deep ? Convert8to16(Convert16to8(s[p])) : s[p];
                } else if (!c.suite) {
                    uint8_t r, g, b, out[4];
                    HostCMYKToRGB(s[0], s[1], s[2], s[3], &r, &g, &b);
                    HostRGBToCMYK(r, g, b, &out[0], &out[1], &out[2], &out[3]);
                    for (int p = 0; p < 4; ++p) expected[p] = out[p];
                } else if (!deep) {
                    Color8 col = {uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3])};
                    qmtest::fakeConvert8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, col);
                    col[0] = 255;
                    qmtest::fakeConvert8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, col);
                    for (int p = 0; p < 4; ++p) expected[p] = col[p];
                } else {
                    // At 16 bits the RGB values are also cut to 8-bit precision between the two
                    // conversions, mirroring the render's 8-bit working buffer.
                    Color16 col = {s[0], s[1], s[2], s[3]};
                    qmtest::fakeConvert16(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, col);
                    col[0] = 32768;
                    for (int p = 1; p < 4; ++p) col[p] = Convert8to16(Convert16to8(col[p]));
                    qmtest::fakeConvert16(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, col);
                    for (int p = 0; p < 4; ++p) expected[p] = col[p];
                }
                for (int p = 0; p < im.planes; ++p)
                    ASSERT_EQ(host.sample(x, y, p), expected[p]) << "mode " << im.mode << (c.suite ? "" : " without suite")
                                                                 << " at " << x << "," << y << " plane " << p;
            }
    }
}

// A grey picture is not rendered. The alert goes to stderr, the result is still 0, and the image
// comes back untouched.
TEST_F(RenderRoad, GreyImagePassesThroughWithItsAlert) {
    const Image im{5, 4, plugInModeGrayScale, 1, 8};
    const auto in = samples(im, noise8);
    FakeHost host;
    testing::internal::CaptureStderr();
    const int16 r = runWithoutDialog(host, im, in);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    EXPECT_THAT(err, testing::HasSubstr("Wrong Image mode!\r\n Image should be RGB or CMYK"));
    EXPECT_EQ(host.image(), in);
}

TEST_F(RenderRoad, ProgressFromTheInputStepAndBackToZeroAtTheEnd) {
    const Image im{8, 8, plugInModeRGBColor, 3, 8};
    FakeHost host;
    ASSERT_EQ(runWithoutDialog(host, im, samples(im, noise8)), 0);
    std::vector<std::string> progress;
    for (const auto& e : host.events)
        if (e.rfind("progress", 0) == 0) progress.push_back(e);
    // Four events at least keep the first three and the last distinct.
    ASSERT_GE(progress.size(), 4u);
    // The first three steps, 0, 5 and 10 of 100, come from the input step. The final 0 of 100
    // resets the bar.
    EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 3),
              (std::vector<std::string>{"progress 0 100", "progress 5 100", "progress 10 100"}));
    EXPECT_EQ(progress.back(), "progress 0 100");
}

TEST_F(RenderRoad, RowsLongerThanTheConversionCountAreConvertedWhole) {
    // A uniform picture in original colours on paper "None" comes back uniform: a pixel that the
    // input step or the write-back skipped past column 32767 would stand out.
    const Image images[] = {{40000, 4, plugInModeCMYKColor, 4, 8}, {40000, 2, plugInModeCMYK64, 4, 16},
                            {40000, 2, plugInModeRGBColor, 3, 8}};
    for (const Image& im : images) {
        for (bool suite : {true, false}) {
            FakeHost host;
            if (suite) host.provideSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, kColorSpace);
            // Each plane p gets base*(40+50p): 40, 90, 140 and 190 at 8 bits, or 5120, 11520,
            // 17920 and 24320 at 16 bits.
            const uint16 base = im.depth == 16 ? 128 : 1;
            std::vector<uint16> in(size_t(im.width) * size_t(im.height) * size_t(im.planes));
            for (size_t i = 0; i < in.size(); ++i) in[i] = uint16(base * (40 + 50 * (i % size_t(im.planes))));
            ASSERT_EQ(runWithoutDialog(host, im, in, [](ParameterRecord& p) {
                          p.ClSt = 4;
                          std::strcpy(p.PrNm, "None");
                      }),
                      0);
            // The checked columns sit on each side of 32767 and at the last column; all must match
            // pixel (0,0).
            for (int y = 0; y < im.height; ++y)
                for (int x : {0, 32766, 32767, 32768, 39999})
                    for (int p = 0; p < im.planes; ++p)
                        ASSERT_EQ(host.sample(x, y, p), host.sample(0, 0, p)) << "mode " << im.mode << " at " << x << "," << y;
            // RGB must also equal its input exactly. The break skips the pass without the suite,
            // which RGB does not use.
            if (im.planes == 3) {
                EXPECT_EQ(host.image(), in);
                break;
            }
        }
    }
}

// The 32-bit rectangle has to be set up for its size to count, and three RGB planes are declared.
TEST(WholeImage, TooLargeForMemoryIsRefusedWithItsAlert) {
    FilterRecord record{};
    BigDocumentStruct big{};
    big.PluginUsing32BitCoordinates = 1;
    big.filterRect32 = VRect{0, 0, 1 << 20, 1 << 20};  // 4 TiB as RGBA; the product must not wrap
    record.bigDocumentData = &big;
    record.planes = 3;
    record.imageMode = plugInModeRGBColor;
    int16 result = 0;
    // The globals are set as inside a selector call. The refusal must leave userCanceledErr in
    // result and no copy allocated.
    gFilterRecord = &record;
    gResult = &result;
    gData = nullptr;
    // The flag is cleared so that GetWholeAllPicture tries to build the copy instead of reusing
    // one.
    _WholeAllCreated = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetWholeAllPicture());
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Cannot allocate so big intermedia memory"));
    EXPECT_EQ(result, userCanceledErr);
    EXPECT_EQ(_WholeAllByte, nullptr);
    // These are cleared because record and result are locals of this test and stop existing when
    // it returns.
    gFilterRecord = nullptr;
    gResult = nullptr;
}

TEST(WholeImage, SmallCopySamplesNearestPixels) {
    // A 3000-wide picture is reduced to 512 columns while its 2 rows stay. Only the first byte of
    // each 4-byte pixel is set, to its column mod 251.
    _WholeAllWidth = 3000;
    _WholeAllHeight = 2;
    _WholeAllByte = reinterpret_cast<uint8_t*>(NewPtrClear(size_t(3000) * 2 * 4));
    for (int i = 0; i < 3000 * 2; ++i) _WholeAllByte[4 * i] = uint8_t(i % 3000 % 251);
    _WholeAllCreated = true;
    GetWholePicture();
    ASSERT_NE(_WholeSource, nullptr);
    EXPECT_EQ(_WholeWidth, 512);
    EXPECT_EQ(_WholeHeight, 2);
    // The nearest source column is int(i*3000/512). For i = 100 that is 585, and 585 % 251 = 83.
    for (int i : {0, 1, 100, 511}) EXPECT_EQ(_WholeSource[4 * i], uint8_t(int(float(i) * (3000.0f / 512.0f)) % 251)) << i;
    // EngineDelete frees both copies and clears the flag, so a later GetWholeAllPicture builds a
    // fresh copy.
    EngineDelete();
    EXPECT_EQ(_WholeAllByte, nullptr);
    EXPECT_EQ(_WholeSource, nullptr);
    EXPECT_FALSE(_WholeAllCreated);
}

}  // namespace

namespace {

TEST(PreviewRoad, RendersIntoTheOutputBufferAndKeepsTheEngine) {
    // The dialog's road: the source is prepared, DoFilter only renders and writes back.
    const Image im{12, 9, plugInModeRGBColor, 3, 8};
    FakeHost host;
    host.setImage(im.width, im.height, im.mode, im.planes, im.depth, samples(im, noise8));
    ASSERT_EQ(host.call(filterSelectorParameters), 0);
    int16 result = 0;
    // The globals point into the host so LockHandles can lock its data handle; after that gParams
    // reaches the record being edited.
    gFilterRecord = &host.record;
    gResult = &result;
    gDataHandle = &host.data;
    ASSERT_TRUE(LockHandles());
    std::strcpy(gParams->PrNm, "Solid");
    gParams->PrCr = 0x00336699;
    gParams->ClSt = 0;
    gParams->PaletteColorADD[0] = 0x99, gParams->PaletteColorADD[1] = 0x66, gParams->PaletteColorADD[2] = 0x33;
    // The rectangle is top, left, bottom, right, and it covers the whole picture.
    const VRect whole{0, 0, im.height, im.width};
    SetInRect(whole);
    SetOutRect(whole);
    // Planes 0 to 2 are taken, and an inputRate of 0x10000 is 1.0 in 16.16 fixed point, which is
    // zoom 1.
    host.record.inHiPlane = host.record.outHiPlane = 2;
    host.record.inputRate = 0x10000;
    // advance fills inData and outData for the rectangles just set.
    host.advance();
    // DialogActive is raised only around AdvancedState and DoFilter, the span in which the
    // dialog's road keeps the buffers.
    DialogActive = 1;
    AdvancedState();
    DoFilter();
    DialogActive = 0;
    EXPECT_EQ(result, 0);
    // The output holds three interleaved bytes a pixel, and each pixel must carry the paper
    // colour.
    const auto* out = static_cast<const uint8_t*>(host.record.outData);
    for (int i = 0; i < im.width * im.height; ++i)
        ASSERT_EQ((std::vector<int>{out[3 * i], out[3 * i + 1], out[3 * i + 2]}), (std::vector<int>{0x99, 0x66, 0x33})) << i;
    EXPECT_NE(_byte, nullptr) << "the dialog keeps the engine's buffers between renders";
    // The engine is released before the handles are unlocked and the globals cleared.
    EngineDelete();
    UnlockHandles();
    gFilterRecord = nullptr;
    gResult = nullptr;
}

}  // namespace

namespace {

// The host's record for one image, locked as inside a selector call; undone at the end.
class EngineSession {
public:
    // The host's data handle must stay locked for the whole session, since the engine reads the
    // record through the globals.
    EngineSession(FakeHost& host, const Image& im, const std::vector<uint16>& pixels) {
        host.setImage(im.width, im.height, im.mode, im.planes, im.depth, pixels);
        EXPECT_EQ(host.call(filterSelectorParameters), 0);
        gFilterRecord = &host.record;
        gResult = &result;
        gDataHandle = &host.data;
        EXPECT_TRUE(LockHandles());
    }
    // Teardown runs in reverse order: the engine goes first, then the dialog flag, the lock and
    // the globals. This keeps a failing test from leaking state into the next.
    ~EngineSession() {
        EngineDelete();
        DialogActive = 0;
        UnlockHandles();
        gFilterRecord = nullptr;
        gResult = nullptr;
    }
    // gResult points here, so the result lives exactly as long as the session.
    int16 result = 0;
};

// The preview's proxy set-up for a region at zoom 1.
void previewRegion(FakeHost& host, const VRect& region) {
    SetInRect(region);
    SetOutRect(region);
    SetMaskRect(region);
    host.record.inLoPlane = host.record.outLoPlane = 0;
    // All of the picture's planes are taken, from 0 to planes-1.
    host.record.inHiPlane = host.record.outHiPlane = int16(host.record.planes - 1);
    host.record.inputRate = 0x10000;
    host.advance();
}

TEST(InputStep, KeepsThePlanesWhileTheRegionKeepsItsSize) {
    const Image im{40, 30, plugInModeRGBColor, 3, 8};
    FakeHost host;
    EngineSession session(host, im, samples(im, noise8));
    DialogActive = 1;
    previewRegion(host, VRect{0, 0, 20, 24});
    AdvancedState();
    // The plane pointers are kept to show that a same-size region reuses them.
    const uint8_t* planes[] = {_byte1, _byte, _byteScale, _bytePattern, _byteDistance};
    // A scroll: another region of the same size renders into the same planes, from its own pixels.
    previewRegion(host, VRect{10, 16, 30, 40});
    AdvancedState();
    EXPECT_EQ((std::vector<const uint8_t*>{_byte1, _byte, _byteScale, _bytePattern, _byteDistance}),
              std::vector<const uint8_t*>(std::begin(planes), std::end(planes)));
    const auto* in = static_cast<const uint8_t*>(host.record.inData);
    // _byte1 holds four bytes a pixel. After the scroll its first pixel is the new region's
    // top-left, with 255 in the fourth place because a 3-plane picture has no transparency.
    EXPECT_EQ((std::vector<int>{_byte1[0], _byte1[1], _byte1[2], _byte1[3]}), (std::vector<int>{in[0], in[1], in[2], 255}));
    // Another size makes new ones of that size.
    previewRegion(host, VRect{0, 0, 30, 40});
    AdvancedState();
    // A region of {0,0,30,40} gives 40 columns and 30 rows.
    EXPECT_EQ(_width, 40);
    EXPECT_EQ(_height, 30);
    EXPECT_TRUE(enginePlanesFit());
}

TEST(InputStep, FinalRenderReadsTheWholeImageCopyWhenItHoldsTheSamePixels) {
    // At zoom 1 over the whole picture the copy is the source. A CMYK picture with transparency
    // but without the host's colour-space suite is the exception: the copy takes 255 - the
    // transparency, the source the transparency itself.
    struct Case {
        Image im;
        bool shared;
    } cases[] = {{{11, 6, plugInModeRGBColor, 3, 8}, true},
                 {{11, 6, plugInModeRGB48, 4, 16}, true},
                 {{11, 6, plugInModeCMYKColor, 4, 8}, true},
                 {{11, 6, plugInModeCMYKColor, 5, 8}, false}};
    for (const Case& c : cases) {
        FakeHost host;
        const auto pixels = samples(c.im, c.im.depth == 16 ? noise16 : noise8);
        EngineSession session(host, c.im, pixels);
        // Clearing the flag forces a fresh copy for each case.
        _WholeAllCreated = false;
        ASSERT_TRUE(GetWholeAllPicture());
        AdvancedState();
        ASSERT_NE(_byte1, nullptr);
        // Shared means the source pointer is the whole copy itself rather than a separate buffer.
        EXPECT_EQ(_byte1 == _WholeAllByte, c.shared) << "mode " << c.im.mode << ", " << c.im.planes << " planes";
        if (c.im.planes == 5) {
            // Only 5-plane CMYK checks that the first pixel's fourth byte is the host's fifth
            // sample.
            EXPECT_EQ(_byte1[3], uint8_t(pixels[4])) << "the source keeps the transparency as the host has it";
        }
        // Releasing the engine lets go of the shared copy once.
    }
    // By now each session's destructor has run EngineDelete, so both pointers are null and the
    // shared copy was freed once.
    EXPECT_EQ(_byte1, nullptr);
    EXPECT_EQ(_WholeAllByte, nullptr);
}

}  // namespace
