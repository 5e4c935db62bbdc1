// The host's document: a new one holds zeros and a duplicate holds everything the original does,
// however many pages of samples they take (both are written on every core).
#include <gtest/gtest.h>

#include "hostapp/document.h"

using namespace quillmark;

TEST(Document, NewDocumentsAreZeroAndDuplicatesAreWhole) {
    struct Case {
        const char* name;
        int32 width, height;
        int16 mode, planes;
        int32 depth;
    };
    // 3 x 1 pixels, and pictures of several 2 MiB blocks and a part of one.
    const Case cases[] = {
        {"tiny RGB", 3, 1, plugInModeRGBColor, 3, 8},
        {"8-bit RGBA over blocks", 1021, 1500, plugInModeRGBColor, 4, 8},
        {"16-bit RGB over blocks", 999, 1001, plugInModeRGB48, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = makeDocument(c.width, c.height, c.mode, c.planes, c.depth, c.planes == 4);
        const size_t n = size_t(c.width) * size_t(c.height) * size_t(c.planes);
        ASSERT_EQ(c.depth == 16 ? doc.words.size() : doc.bytes.size(), n);
        bool allZero = true;
        for (size_t i = 0; i < n; ++i) allZero = allZero && (c.depth == 16 ? doc.words[i] : doc.bytes[i]) == 0;
        EXPECT_TRUE(allZero);

        for (size_t i = 0; i < n; ++i)
            if (c.depth == 16)
                doc.words[i] = uint16(i * 7919 % 32769);
            else
                doc.bytes[i] = uint8_t(i * 31 + i / 4099);
        doc.palette = {{1, 2, 3}, {4, 5, 6}};
        doc.transparencyTable = {9, 8};
        doc.iccProfile = {7, 7, 7};
        doc.dotsPerMeterX = 2835, doc.dotsPerMeterY = 11811;
        const Document copy = duplicateDocument(doc);
        EXPECT_EQ(copy.width, doc.width);
        EXPECT_EQ(copy.height, doc.height);
        EXPECT_EQ(copy.mode, doc.mode);
        EXPECT_EQ(copy.planes, doc.planes);
        EXPECT_EQ(copy.depth, doc.depth);
        EXPECT_EQ(copy.hasTransparency, doc.hasTransparency);
        EXPECT_TRUE(copy.bytes == doc.bytes);
        EXPECT_TRUE(copy.words == doc.words);
        EXPECT_EQ(copy.palette, doc.palette);
        EXPECT_EQ(copy.transparencyTable, doc.transparencyTable);
        EXPECT_EQ(copy.iccProfile, doc.iccProfile);
        EXPECT_EQ(copy.dotsPerMeterX, doc.dotsPerMeterX);
        EXPECT_EQ(copy.dotsPerMeterY, doc.dotsPerMeterY);
    }
}
