/*
 * Checks rectangle scaling, the identity PPCMirror, and the host colour picker driven through a
 * fake colour-services callback.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "host/bridge_state.h"
#include "host/host_utilities.h"

// The cases cover the following: 800 × 1/3 truncates to 266; a zero denominator leaves the
// rectangle unchanged; 100000 does not fit int16 and comes back as -31072; and -7/2 truncates
// toward zero to -3.
TEST(ScaleRect, ScalesEachSideAndCutsToInt16) {
    struct Case {
        VRect in;
        int16 num, den;
        VRect out;
    } cases[] = {
        {{0, 0, 600, 800}, 1, 3, {0, 0, 200, 266}},
        {{0, 0, 600, 800}, 1, 0, {0, 0, 600, 800}},
        {{0, 0, 100000, 5}, 1, 1, {0, 0, -31072, 5}},
        {{-7, -7, 7, 7}, 1, 2, {-3, -3, 3, 3}},
    };
    for (const Case& c : cases) {
        VRect r = c.in;
        ScaleRect(r, c.num, c.den);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.bottom, c.out.bottom);
        EXPECT_EQ(r.right, c.out.right);
    }
}

TEST(PPCMirror, ReturnsEveryValueUnchanged) {
    for (int64 v : {int64(0), int64(-1), int64(0x0102030405060708), INT64_MIN}) EXPECT_EQ(PPCMirror(v), v);
}

namespace {

// The fake callback shares this state with the test: the last request it saw, the colour it hands
// back, and the status it returns.
ColorServicesInfo gSeen;
int16 gPicked[3];
OSErr gAnswer;

OSErr fakeColorServices(ColorServicesInfo* info) {
    gSeen = *info;
    // The picked colour is only written into the request when the fake reports success, so a
    // cancel leaves the request as the plug-in filled it.
    if (gAnswer == noErr)
        for (int i = 0; i < 3; ++i) info->colorComponents[i] = gPicked[i];
    return gAnswer;
}

}  // namespace

TEST(PSDColorPicker, AsksTheHostAndKeepsTheColourWhenCancelled) {
    qmtest::FakeHost host;
    host.record.colorServices = fakeColorServices;
    gFilterRecord = &host.record;

    gAnswer = userCanceledErr;
    int16 r = 1, g = 2, b = 3;
    EXPECT_FALSE(PSDColorPicker(r, g, b));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
    // The request must announce a 56-byte structure, the choose-colour selector, and 255 in the
    // unused fourth component.
    EXPECT_EQ(gSeen.infoSize, 56);
    EXPECT_EQ(gSeen.selector, plugIncolorServicesChooseColor);
    EXPECT_EQ(gSeen.colorComponents[3], 255);
    ASSERT_NE(gSeen.pickerPrompt, nullptr);
    // The prompt is a length-prefixed string: the first byte gives the count of characters that
    // follow.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gSeen.pickerPrompt) + 1, gSeen.pickerPrompt[0]), "Select Ink Color");

    gAnswer = noErr;
    gPicked[0] = 12, gPicked[1] = 200, gPicked[2] = 77;
    EXPECT_TRUE(PSDColorPicker(r, g, b));
    EXPECT_EQ(r, 12);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 77);
    gFilterRecord = nullptr;
}
