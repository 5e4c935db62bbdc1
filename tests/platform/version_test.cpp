#include <gtest/gtest.h>

#include "engine/platform/system_version.h"

TEST(ParseBigVersion, Table) {
    struct Case {
        const char* text;
        int32_t before;
        int32_t big;
        uint8_t flip;
    } cases[] = {
        // The flip range starts at 10.16, the version that 11.x systems also report.
        {"Version 10.15.7 (Build 19H2)", 0, 101507, 0},
        {"Version 10.16.0", 0, 101600, 1},
        {"Version 10.14.6", 0, 101406, 0},
        {"Version 10.15", 4242, 4242, 0},  // no third number: unchanged
        {"Version 11.1 (Build 20C69)", 0, 110120, 1},
        {"no digits", 7, 7, 0},
    };
    for (const Case& c : cases) {
        OSXVersionBig = c.before;
        _FlipList = 0;
        ParseBigVersion(c.text);
        EXPECT_EQ(OSXVersionBig, c.big) << c.text;
        EXPECT_EQ(_FlipList, c.flip) << c.text;
    }
}
