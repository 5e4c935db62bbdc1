/*
 * Drives the plug-in's selectors through FakeHost and checks the handles, host events, parameter
 * values and return codes each call produces. The helpers reach into the fake's handle bytes to
 * read or edit the parameter record and the filter data record between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/presets/parameter_record.h"
#include "fake_host.h"
#include "host/bridge_state.h"

using qmtest::FakeHost;

namespace {

// The parameters handle's storage is the FakeHost handle data, so its bytes can be read as the
// record in place.
ParameterRecord* recordOf(FakeHost& host) {
    return reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
}
FilterDataRecord* dataOf(FakeHost& host) {
    return reinterpret_cast<FilterDataRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.data)->bytes.data());
}

// Sets up a mid-grey 8-bit RGB image and offers descriptor parameters with the dialog suppressed,
// so no selector waits on a window.
FakeHost& rgbHost(FakeHost& host, int w = 8, int h = 6) {
    host.setImage(w, h, plugInModeRGBColor, 3, 8, std::vector<uint16>(size_t(w * h * 3), 128));
    host.offerDescriptorParameters(true, plugInDialogDontDisplay);
    return host;
}

}  // namespace

TEST(Selectors, ParametersCreatesBothHandlesAndLoadsDefaults) {
    FakeHost host;
    rgbHost(host);
    EXPECT_EQ(host.call(filterSelectorParameters), 0);
    ASSERT_NE(host.record.parameters, nullptr);
    ASSERT_NE(host.data, 0);
    // The first two host events must be the two handle allocations, with these sizes, and no
    // handle may stay locked afterwards.
    EXPECT_EQ(host.events[0], "newHandle 532");
    EXPECT_EQ(host.events[1], "newHandle 20");
    EXPECT_EQ(host.lockedHandles(), 0);
    const ParameterRecord* p = recordOf(host);
    EXPECT_EQ(p->layer[0].Gmt, 1);
    EXPECT_EQ(p->reserved[2], 828);
    EXPECT_EQ(dataOf(host)->showDialog, 1);

    // Parameters again with both handles: the record is reset, no new handle.
    recordOf(host)->layer[0].Gmt = 7;
    dataOf(host)->showDialog = 0;
    host.events.clear();
    host.call(filterSelectorParameters);
    EXPECT_EQ(std::count_if(host.events.begin(), host.events.end(), [](auto& e) { return e.rfind("newHandle", 0) == 0; }), 0);
    EXPECT_EQ(recordOf(host)->layer[0].Gmt, 1);
    EXPECT_EQ(dataOf(host)->showDialog, 1);
}

TEST(Selectors, PrepareKeepsAnExistingRecordAndResetsWhenTheDataHandleIsMissing) {
    FakeHost host;
    rgbHost(host);
    host.call(filterSelectorParameters);
    recordOf(host)->layer[0].Gmt = 9;
    // Prepare leaves a record it already has alone, but once the data handle is gone it makes a
    // new one and reloads the defaults.
    host.call(filterSelectorPrepare);
    EXPECT_EQ(recordOf(host)->layer[0].Gmt, 9);

    host.data = 0;  // the host threw the data handle away
    host.call(filterSelectorPrepare);
    EXPECT_NE(host.data, 0);
    EXPECT_EQ(recordOf(host)->layer[0].Gmt, 1);
}

TEST(Selectors, PrepareLowersMaxSpaceButNeverRaisesIt) {
    struct Case {
        int32 hostMax;
        int32 expected;
    } cases[] = {{1000000, 393216}, {300000, 300000}};
    // A host maximum above the plug-in's cap is lowered to the cap, one below it is kept, and
    // bufferSpace is always set to zero.
    for (const Case& c : cases) {
        FakeHost host;
        host.setImage(1000, 800, plugInModeRGBColor, 3, 8, {});
        host.record.maxSpace = c.hostMax;
        host.call(filterSelectorPrepare);
        EXPECT_EQ(host.record.maxSpace, c.expected);
        EXPECT_EQ(host.record.bufferSpace, 0);
    }
}

TEST(Selectors, UnknownSelectorsOnlyUnlock) {
    for (int16 selector : {int16(6), int16(-1), int16(200)}) {
        FakeHost host;
        rgbHost(host);
        host.call(filterSelectorParameters);
        host.events.clear();
        host.call(selector);
        // An unrecognised selector must do nothing but unlock the two handles, which gives exactly
        // two unlock events.
        EXPECT_EQ(host.events, (std::vector<std::string>{"unlock", "unlock"})) << selector;
    }
}

TEST(Selectors, AboutTouchesNoHandle) {
    FakeHost host;
    rgbHost(host);
    host.call(filterSelectorAbout);
    // About may only acquire and release suites; it must allocate no parameters handle.
    for (const auto& e : host.events) EXPECT_TRUE(e.rfind("acquire", 0) == 0 || e.rfind("release", 0) == 0) << e;
    EXPECT_EQ(host.record.parameters, nullptr);
}

TEST(Selectors, ContinueEmptiesTheRectangles) {
    FakeHost host;
    rgbHost(host);
    // The 32-bit rectangles are filled beforehand so that the test can see Continue clearing all
    // three to zero.
    host.big.inRect32 = host.big.outRect32 = host.big.maskRect32 = VRect{1, 2, 3, 4};
    host.call(filterSelectorContinue);
    for (const VRect& r : {host.big.inRect32, host.big.outRect32, host.big.maskRect32}) {
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.bottom, 0);
        EXPECT_EQ(r.right, 0);
    }
}

TEST(Selectors, StartAndFinishStopWhenTheHandlesAreMissing) {
    FakeHost host;
    rgbHost(host);
    // Without a prior Parameters call there are no handles, so Start and Finish fail before
    // advancing any state.
    EXPECT_EQ(host.call(filterSelectorStart), filterBadParameters);
    EXPECT_EQ(host.call(filterSelectorFinish), filterBadParameters);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "advanceState"), 0);
}

TEST(Selectors, DialogRoadRefusesUnsupportedModes) {
    FakeHost host;
    host.setImage(4, 4, plugInModeIndexedColor, 1, 8, std::vector<uint16>(16, 3));
    host.offerDescriptorParameters(false);  // no recorded step: the dialog is wanted
    host.call(filterSelectorParameters);
    testing::internal::CaptureStderr();
    // Indexed colour is refused on the dialog path with a message on stderr and a cancel status,
    // and the image stays as it was.
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("This Mode is Not Supported by the Plug-in"), std::string::npos);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "advanceState"), 0);
    EXPECT_EQ(host.image(), std::vector<uint16>(16, 3));
}

TEST(Selectors, BothEntryPointsGiveTheSameResults) {
    const int16 sequence[] = {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                              filterSelectorContinue,   filterSelectorFinish,  7};
    std::vector<int16> results[2];
    // The same sequence, including the unknown selector 7, runs once through each entry point; the
    // results must match and no handle may stay locked.
    for (int cocoa = 0; cocoa < 2; ++cocoa) {
        FakeHost host;
        rgbHost(host);
        for (int16 s : sequence) results[cocoa].push_back(host.call(s, cocoa == 1));
        EXPECT_EQ(host.lockedHandles(), 0);
    }
    EXPECT_EQ(results[0], results[1]);
}
