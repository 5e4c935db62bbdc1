/*
 * Checks that IsBareFileName accepts plain names, including non-ASCII and one-letter ones, and
 * rejects empty, dot-led, separated or control-character names.
 */
#include <gtest/gtest.h>

#include "engine/platform/file_names.h"

TEST(IsBareFileName, AcceptsPlainNamesOnly) {
    for (const char* ok : {"Laid paper.png", "parchment.tif", "Bütten – grob.jpg", "a"})
        EXPECT_TRUE(IsBareFileName(ok)) << ok;
    for (const char* bad : {"", "../x", "..", ".hidden", "/etc/passwd", "a/b.png", "a\\b.png", "tab\tname", "nl\nname"})
        EXPECT_FALSE(IsBareFileName(bad)) << bad;
}
