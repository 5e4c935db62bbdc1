// The filter host driven by small plug-ins written here: the Continue protocol (buffers filled
// before each Continue and written back after it), the guard against a plug-in that never ends,
// 16-bit coordinates, colour services and the suite broker.
#include <gtest/gtest.h>

#include <vector>

#include "hostapp/filter_host.h"
#include "hostapp/host_codes.h"

using namespace quillmark;

namespace {

std::vector<int16> gCalls;  // the selectors the test plug-in was called with

Document rampImage() {
    Document doc = makeDocument(3, 4, plugInModeRGBColor, 3, 8, false);
    for (size_t i = 0; i < doc.bytes.size(); ++i) doc.bytes[i] = uint8(i * 5);
    return doc;
}

RunOutcome run(PluginEntryProc entry, Document& doc, HostOptions options = {}) {
    gCalls.clear();
    TraceLog trace;
    ProgressBar progress(false);
    FilterHost host(entry, doc, options, trace, progress);
    return host.runFilter();
}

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
    fr->bigDocumentData->PluginUsing32BitCoordinates = 1;
    const int32 width = fr->bigDocumentData->filterRect32.right, height = fr->bigDocumentData->filterRect32.bottom;
    if (selector == filterSelectorStart) {
        fr->inLoPlane = fr->outLoPlane = 0;
        fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
        setRow(fr, 0, width);
    } else if (selector == filterSelectorContinue) {
        const auto* in = static_cast<const uint8*>(fr->inData);
        auto* out = static_cast<uint8*>(fr->outData);
        for (int32 i = 0; i < width * fr->planes; ++i) out[i] = uint8(255 - in[i]);
        const int32 row = fr->bigDocumentData->outRect32.top + 1;
        setRow(fr, row < height ? row : -1, width);
    }
}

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
    fr->inRect = Rect{0, 0, 2, 2};
    fr->inLoPlane = 1;
    fr->inHiPlane = 1;
    fr->inputRate = 0x20000;
    fr->outRect = fr->maskRect = Rect{0, 0, 0, 0};
    *result = fr->advanceState();
    gFetchedRowBytes = fr->inRowBytes;
    const auto* in = static_cast<const uint8*>(fr->inData);
    gFetched.assign(in, in + 2 * fr->inRowBytes);
    fr->inRect = Rect{0, 0, 0, 0};
}

void cancelsInStart(int16 selector, FilterRecord*, intptr_t*, int16* result) {
    gCalls.push_back(selector);
    *result = selector == filterSelectorStart ? userCanceledErr : noErr;
}

ColorServicesInfo pickerInfo(int16 r, int16 g, int16 b) {
    static const unsigned char prompt[] = "\x10Select Ink Color";
    ColorServicesInfo info{};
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
    EXPECT_EQ(gCalls, (std::vector<int16>{1, 2, 3, 4, 4, 4, 4, 5}));
    for (size_t i = 0; i < doc.bytes.size(); ++i) ASSERT_EQ(doc.bytes[i], 255 - original.bytes[i]) << i;
}

TEST(FilterHost, StopsAPlugInThatNeverLeavesItsRectanglesEmpty) {
    Document doc = rampImage();
    const RunOutcome outcome = run(neverEnding, doc);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.hostError.find("kept asking"), std::string::npos);
    EXPECT_LT(gCalls.size(), size_t(100));
    EXPECT_NE(gCalls.back(), filterSelectorFinish);
}

TEST(FilterHost, ReadsSixteenBitRectanglesWhenThePlugInAsksForNoOthers) {
    Document doc = rampImage();
    ASSERT_TRUE(run(halfSizeFetcher, doc).ok());
    // Plane 1 of pixels (0, 0), (2, 0), (0, 2), (2, 2).
    EXPECT_EQ(gFetchedRowBytes, 2);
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
    options.pickedColor = std::array<int16, 3>{12, 200, 77};
    {
        FilterHost host(cancelsInStart, doc, options, trace, progress);
        ColorServicesInfo info = pickerInfo(1, 2, 3);
        EXPECT_EQ(host.colorServices(&info), noErr);
        EXPECT_EQ(info.colorComponents[0], 12);
        EXPECT_EQ(info.colorComponents[1], 200);
        EXPECT_EQ(info.colorComponents[2], 77);
        info.infoSize = 40;
        EXPECT_EQ(host.colorServices(&info), hostParamErr);
        info = pickerInfo(0, 255, 255);
        info.selector = plugIncolorServicesConvertColor;
        info.resultSpace = plugIncolorServicesCMYKSpace;
        EXPECT_EQ(host.colorServices(&info), noErr);
        EXPECT_EQ(info.colorComponents[0], 0);
        EXPECT_EQ(info.colorComponents[3], 255);
    }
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
    EXPECT_EQ(static_cast<const PSColorSpaceSuite1*>(suite)->Convert8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, &c, 1), noErr);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(host.releaseSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1), noErr);
    EXPECT_EQ(host.releaseSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1), hostParamErr);
    EXPECT_EQ(host.acquireSuite(kPSColorSpaceSuite, 2, &suite), errPlugInHostInsufficient);
    EXPECT_EQ(host.acquireSuite("no such suite", 1, &suite), errPlugInHostInsufficient);
    EXPECT_EQ(suite, nullptr);

    HostOptions withheld;
    withheld.colorSpaceSuite = false;
    FilterHost without(cancelsInStart, doc, withheld, trace, progress);
    EXPECT_EQ(without.acquireSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, &suite), errPlugInHostInsufficient);
}
