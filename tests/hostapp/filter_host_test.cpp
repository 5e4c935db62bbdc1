// The filter host driven by small plug-ins written here: the Continue protocol (buffers filled
// before each Continue and written back after it), what the plug-in sees when it asks again, the
// guard against a plug-in that never ends, 16-bit coordinates, colour services and the suite broker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostapp/filter_host.h"
#include "hostapp/host_codes.h"

using namespace quillmark;

namespace {

std::vector<int16> gCalls;  // the selectors the test plug-in was called with

// A 3 x 4 RGB image whose byte i is i * 5, wrapping past 255; the checks below recompute it from
// each sample's index.
Document rampImage() {
    Document doc = makeDocument(3, 4, plugInModeRGBColor, 3, 8, false);
    for (size_t i = 0; i < doc.bytes.size(); ++i) doc.bytes[i] = uint8(i * 5);
    return doc;
}

// gCalls is cleared first, and the host is destroyed when run returns, so each test sees only its
// own run.
RunOutcome run(PluginEntryProc entry, Document& doc, HostOptions options = {}) {
    gCalls.clear();
    TraceLog trace;
    ProgressBar progress(false);
    FilterHost host(entry, doc, options, trace, progress);
    return host.runFilter();
}

// A negative row gives empty rectangles, which is how the plug-ins here tell the host they want
// nothing more; the mask rectangle is emptied every time.
void setRow(FilterRecord* fr, int32 row, int32 width) {
    const VRect r = row < 0 ? VRect{} : VRect{row, 0, row + 1, width};
    fr->bigDocumentData->inRect32 = fr->bigDocumentData->outRect32 = r;
    fr->bigDocumentData->maskRect32 = VRect{};
}

// Inverts the image one row per Continue, the classic way: Start asks for the first row and the
// host delivers each row before the Continue that works on it.
void rowInverter(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    gCalls.push_back(selector);
    *result = noErr;
    // Set on every call, so the host reads the 32-bit rectangles rather than the 16-bit ones.
    fr->bigDocumentData->PluginUsing32BitCoordinates = 1;
    const int32 width = fr->bigDocumentData->filterRect32.right, height = fr->bigDocumentData->filterRect32.bottom;
    if (selector == filterSelectorStart) {
        fr->inLoPlane = fr->outLoPlane = 0;
        fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
        setRow(fr, 0, width);
    } else if (selector == filterSelectorContinue) {
        const auto* in = static_cast<const uint8*>(fr->inData);
        auto* out = static_cast<uint8*>(fr->outData);
        // The buffers hold exactly one row of width * planes samples, so the loop inverts the
        // whole row delivered for this Continue.
        for (int32 i = 0; i < width * fr->planes; ++i) out[i] = uint8(255 - in[i]);
        // The next row follows the one just written; after row 3 of 4, row becomes 4 and the empty
        // rectangle ends the loop, which gives four Continues.
        const int32 row = fr->bigDocumentData->outRect32.top + 1;
        setRow(fr, row < height ? row : -1, width);
    }
}

// It asks for row 0 at Start and never changes its rectangles, so every Continue finds the same
// request and only the host's limit can end the run.
void neverEnding(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    gCalls.push_back(selector);
    *result = noErr;
    fr->bigDocumentData->PluginUsing32BitCoordinates = 1;
    if (selector == filterSelectorStart) setRow(fr, 0, 3);
}

// Works in 16-bit coordinates and fetches at half resolution with advanceState itself.
std::vector<uint8> gFetched;
int32 gFetchedRowBytes = 0;
void halfSizeFetcher(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    gCalls.push_back(selector);
    *result = noErr;
    if (selector != filterSelectorStart) return;
    // No 32-bit flag is set here, so the host must read these 16-bit Rects; with this inputRate,
    // the 2 x 2 input rectangle is taken from every other pixel.
    fr->inRect = Rect{0, 0, 2, 2};
    fr->inLoPlane = 1;
    fr->inHiPlane = 1;
    fr->inputRate = 0x20000;
    fr->outRect = fr->maskRect = Rect{0, 0, 0, 0};
    *result = fr->advanceState();
    gFetchedRowBytes = fr->inRowBytes;
    const auto* in = static_cast<const uint8*>(fr->inData);
    gFetched.assign(in, in + 2 * fr->inRowBytes);
    // Emptying the request before leaving Start leaves nothing more for the host to fill.
    fr->inRect = Rect{0, 0, 0, 0};
}

// The final render's way: Start asks for the whole image, writes the output and asks again; its
// 32-bit rectangles stay set for the host to fill once more before Continue empties them. Each
// time the plug-in looks, the input must be the original and the output what it wrote.
std::vector<std::string> gProblems;
uint8 gWritten = 0;
void wholeImageRender(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    gCalls.push_back(selector);
    *result = noErr;
    BigDocumentStruct& big = *fr->bigDocumentData;
    big.PluginUsing32BitCoordinates = 1;
    // n is the number of samples in one row across all planes, 3 * 3 = 9, so sample i of row y
    // sits at ramp index y * 9 + i.
    const size_t n = size_t(big.filterRect32.right) * size_t(fr->planes);
    // The input must always be the ramp; the output must equal the input until something is
    // written (gWritten 0), and 250 - input after that.
    auto check = [&](const char* when) {
        for (int32 y = 0; y < big.filterRect32.bottom; ++y) {
            const auto* in = static_cast<const uint8*>(fr->inData) + size_t(y) * size_t(fr->inRowBytes);
            const auto* out = static_cast<const uint8*>(fr->outData) + size_t(y) * size_t(fr->outRowBytes);
            for (size_t i = 0; i < n; ++i)
                if (in[i] != uint8((y * n + i) * 5) || out[i] != uint8(gWritten ? gWritten - in[i] : in[i]))
                    gProblems.push_back(std::string(when) + " row " + std::to_string(y));
        }
    };
    if (selector == filterSelectorStart) {
        // Two rounds, with padding 0 and then 255: in the second round, advanceState must hand
        // back the output the first round wrote, not a fresh copy of the input.
        for (int16 padding : {int16(0), int16(255)}) {
            big.inRect32 = big.outRect32 = big.maskRect32 = big.filterRect32;
            fr->inLoPlane = fr->outLoPlane = 0;
            fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
            fr->inputPadding = fr->outputPadding = padding;
            ASSERT_EQ(fr->advanceState(), noErr);
            check("Start");
            gWritten = 250;
            for (int32 y = 0; y < big.filterRect32.bottom; ++y) {
                const auto* in = static_cast<const uint8*>(fr->inData) + size_t(y) * size_t(fr->inRowBytes);
                auto* out = static_cast<uint8*>(fr->outData) + size_t(y) * size_t(fr->outRowBytes);
                for (size_t i = 0; i < n; ++i) out[i] = uint8(gWritten - in[i]);
            }
        }
    } else if (selector == filterSelectorContinue) {
        check("Continue");
        // Continue sees the written output once more, then empties the rectangles, so one Continue
        // is followed by Finish.
        big.inRect32 = big.outRect32 = big.maskRect32 = VRect{};
    }
}

// Asks twice for the same pieces that are not whole rows: the second answer must be what a new
// fill would give (the written samples inside the image, fresh padding outside it).
std::vector<uint8> gSecondLook;
void repeatsItsRequests(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    gCalls.push_back(selector);
    *result = noErr;
    if (selector != filterSelectorStart) return;
    BigDocumentStruct& big = *fr->bigDocumentData;
    big.PluginUsing32BitCoordinates = 1;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = 0;
    // The padding value 7 marks samples outside the image; every sample is overwritten with 99
    // after each look.
    fr->outputPadding = 7;
    gSecondLook.clear();
    // VRect fields run top, left, bottom, right, as in setRow, so the first rectangle spans (-1,
    // -1) to (1, 1) with only pixel (0, 0) inside, and the second is column 1 of rows 0 and 1.
    for (VRect r : {VRect{-1, -1, 1, 1}, VRect{0, 1, 2, 2}}) {
        big.inRect32 = VRect{};
        big.outRect32 = r;
        // Pass 0 writes 99 everywhere; pass 1 records what the repeated request delivers before
        // writing 99 again.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(fr->advanceState(), noErr);
            auto* out = static_cast<uint8*>(fr->outData);
            const size_t n = size_t(fr->outRowBytes) * size_t(r.bottom - r.top);
            if (pass == 1) gSecondLook.insert(gSecondLook.end(), out, out + n);
            std::fill(out, out + n, uint8(99));
        }
    }
    big.outRect32 = VRect{};
}

void cancelsInStart(int16 selector, FilterRecord*, intptr_t*, int16* result) {
    // Failing at Start means the calls stop at selector 3 and Finish is never sent.
    gCalls.push_back(selector);
    *result = selector == filterSelectorStart ? userCanceledErr : noErr;
}

ColorServicesInfo pickerInfo(int16 r, int16 g, int16 b) {
    // A length byte of 16 followed by the 16-character prompt.
    static const unsigned char prompt[] = "\x10Select Ink Color";
    ColorServicesInfo info{};
    // infoSize must match the struct; the test later sets it to 40 to see the request refused.
    info.infoSize = sizeof(ColorServicesInfo);
    info.selector = plugIncolorServicesChooseColor;
    info.colorComponents[0] = r, info.colorComponents[1] = g, info.colorComponents[2] = b;
    info.colorComponents[3] = 255;
    info.pickerPrompt = prompt;
    return info;
}

}  // namespace

TEST(FilterHost, DeliversEachPieceBeforeContinueAndKeepsWhatContinueWrote) {
    Document doc = rampImage();
    const Document original = doc;
    const RunOutcome outcome = run(rowInverter, doc);
    ASSERT_TRUE(outcome.ok()) << outcome.result << " " << outcome.hostError;
    // Start is selector 3, as cancelsInStart shows; it is followed by one Continue (4) for each of
    // the four rows, then Finish (5).
    EXPECT_EQ(gCalls, (std::vector<int16>{1, 2, 3, 4, 4, 4, 4, 5}));
    for (size_t i = 0; i < doc.bytes.size(); ++i) ASSERT_EQ(doc.bytes[i], 255 - original.bytes[i]) << i;
}

TEST(FilterHost, TheWholeImageRenderSeesTheOriginalInputAndItsOwnOutputEachTime) {
    Document doc = rampImage();
    const Document original = doc;
    gProblems.clear();
    gWritten = 0;
    const RunOutcome outcome = run(wholeImageRender, doc);
    ASSERT_TRUE(outcome.ok()) << outcome.result << " " << outcome.hostError;
    EXPECT_EQ(gCalls, (std::vector<int16>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(gProblems.empty()) << gProblems.front();
    // The document holds the 250 - input written in Start's second round, kept through Continue.
    for (size_t i = 0; i < doc.bytes.size(); ++i) ASSERT_EQ(doc.bytes[i], uint8(250 - original.bytes[i])) << i;
}

TEST(FilterHost, ARepeatedRequestGetsWhatANewFillWouldGive) {
    Document doc = rampImage();
    // The first rectangle gives 7, 7 for row -1, then 7 for (-1, 0) and 99 for (0, 0), which was
    // written in pass 0; both samples of the second rectangle are written ones.
    ASSERT_TRUE(run(repeatsItsRequests, doc).ok());
    // Pixel (0, 0) of plane 0 inside, padding around it; then two pixels wholly inside.
    EXPECT_EQ(gSecondLook, (std::vector<uint8>{7, 7, 7, 99, 99, 99}));
    EXPECT_EQ(doc.sample(0, 0, 0), 99);
    EXPECT_EQ(doc.sample(1, 1, 0), 99);
    // Only plane 0 was asked for, so plane 1 keeps the ramp.
    EXPECT_EQ(doc.sample(1, 1, 1), rampImage().sample(1, 1, 1));
}

TEST(FilterHost, StopsAPlugInThatNeverLeavesItsRectanglesEmpty) {
    Document doc = rampImage();
    const RunOutcome outcome = run(neverEnding, doc);
    EXPECT_FALSE(outcome.ok());
    // The host gives up with an error naming the repeated request, well before 100 calls and
    // without sending Finish.
    EXPECT_NE(outcome.hostError.find("kept asking"), std::string::npos);
    EXPECT_LT(gCalls.size(), size_t(100));
    EXPECT_NE(gCalls.back(), filterSelectorFinish);
}

TEST(FilterHost, ReadsSixteenBitRectanglesWhenThePlugInAsksForNoOthers) {
    Document doc = rampImage();
    ASSERT_TRUE(run(halfSizeFetcher, doc).ok());
    // Plane 1 of pixels (0, 0), (2, 0), (0, 2), (2, 2).
    EXPECT_EQ(gFetchedRowBytes, 2);
    // Plane 1 of pixel (x, y) is byte (y * 3 + x) * 3 + 1, so (0, 0) is 1, (2, 0) is 7, (0, 2) is
    // 19 and (2, 2) is 25; one plane of two pixels gives inRowBytes 2.
    EXPECT_EQ(gFetched, (std::vector<uint8>{doc.bytes[1], doc.bytes[7], doc.bytes[19], doc.bytes[25]}));
}

TEST(FilterHost, AFailedSelectorEndsTheRunWithItsResult) {
    Document doc = rampImage();
    const RunOutcome outcome = run(cancelsInStart, doc);
    EXPECT_EQ(outcome.result, userCanceledErr);
    EXPECT_EQ(gCalls, (std::vector<int16>{1, 2, 3}));
}

TEST(FilterHost, ColourPickerAnswersFromTheCommandLineOrCancels) {
    Document doc = rampImage();
    TraceLog trace;
    ProgressBar progress(false);
    HostOptions options;
    // The colour from the command line answers the choose request, replacing the caller's 1, 2, 3.
    options.pickedColor = std::array<int16, 3>{12, 200, 77};
    {
        FilterHost host(cancelsInStart, doc, options, trace, progress);
        ColorServicesInfo info = pickerInfo(1, 2, 3);
        EXPECT_EQ(host.colorServices(&info), noErr);
        EXPECT_EQ(info.colorComponents[0], 12);
        EXPECT_EQ(info.colorComponents[1], 200);
        EXPECT_EQ(info.colorComponents[2], 77);
        // A wrong infoSize is refused with hostParamErr.
        info.infoSize = 40;
        EXPECT_EQ(host.colorServices(&info), hostParamErr);
        info = pickerInfo(0, 255, 255);
        // RGB (0, 255, 255) is converted to CMYK, and only components 0 and 3 are checked, as 0
        // and 255.
        info.selector = plugIncolorServicesConvertColor;
        info.resultSpace = plugIncolorServicesCMYKSpace;
        EXPECT_EQ(host.colorServices(&info), noErr);
        EXPECT_EQ(info.colorComponents[0], 0);
        EXPECT_EQ(info.colorComponents[3], 255);
    }
    // With no colour given and no display, the picker cancels and leaves the components as they
    // were.
    FilterHost host(cancelsInStart, doc, HostOptions{}, trace, progress);  // no display, no answer given
    ColorServicesInfo info = pickerInfo(1, 2, 3);
    EXPECT_EQ(host.colorServices(&info), userCanceledErr);
    EXPECT_EQ(info.colorComponents[0], 1);
}

TEST(FilterHost, SuiteBrokerHandsOutTheColourSpaceSuiteAndKeepsCount) {
    Document doc = rampImage();
    TraceLog trace;
    ProgressBar progress(false);
    FilterHost host(cancelsInStart, doc, HostOptions{}, trace, progress);
    const void* suite = nullptr;
    ASSERT_EQ(host.acquireSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, &suite), noErr);
    ASSERT_NE(suite, nullptr);
    Color8 c = {255, 255, 255, 0};
    // CMYK (255, 255, 255, 0) converted to RGB must give 0 in component 1.
    EXPECT_EQ(static_cast<const PSColorSpaceSuite1*>(suite)->Convert8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, &c, 1), noErr);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(host.releaseSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1), noErr);
    // Releases are counted against acquires: a release beyond them gives hostParamErr.
    EXPECT_EQ(host.releaseSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1), hostParamErr);
    // Another version or an unknown name gives errPlugInHostInsufficient, and the failed acquire
    // leaves suite as nullptr.
    EXPECT_EQ(host.acquireSuite(kPSColorSpaceSuite, 2, &suite), errPlugInHostInsufficient);
    EXPECT_EQ(host.acquireSuite("no such suite", 1, &suite), errPlugInHostInsufficient);
    EXPECT_EQ(suite, nullptr);

    HostOptions withheld;
    // With colorSpaceSuite off, the host refuses the suite it otherwise hands out.
    withheld.colorSpaceSuite = false;
    FilterHost without(cancelsInStart, doc, withheld, trace, progress);
    EXPECT_EQ(without.acquireSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, &suite), errPlugInHostInsufficient);
}
