// The host's own TIFF writer: rows packed on every core come back from libtiff's reader sample for
// sample, whatever runs they hold, with the resolution and colour profile FreeImage's writer keeps.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include "hostapp/image_file.h"
#include "hostapp/tiff_strips.h"
#include "test_paths.h"

using namespace quillmark;
namespace fs = std::filesystem;

namespace {

// One row's samples, repeated down the picture with a shift per row so that strips differ.
struct RowCase {
    const char* name;
    std::vector<uint8_t> samples;
};

std::vector<uint8_t> repeated(uint8_t v, size_t n) { return std::vector<uint8_t>(n, v); }

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}

std::vector<uint8_t> alternating(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 2 ? 200 : 7;
    return v;
}

Document rowsDocument(const std::vector<uint8_t>& row, int16 planes, int32 height) {
    const int32 width = int32(row.size() / size_t(planes));
    Document doc = makeDocument(width, height, plugInModeRGBColor, planes, 8, planes == 4);
    const size_t n = size_t(width) * size_t(planes);
    for (int32 y = 0; y < height; ++y)
        for (size_t i = 0; i < n; ++i) doc.bytes[size_t(y) * n + i] = uint8_t(row[i] + (y % 3 == 2 ? y : 0));
    return doc;
}

}  // namespace

TEST(TiffStrips, EveryKindOfRunComesBackSampleForSample) {
    const RowCase cases[] = {
        {"one pixel", {1, 2, 3}},
        {"flat row", repeated(240, 3 * 1000)},
        {"noise", noise(3 * 257, 9)},
        {"alternating bytes", alternating(3 * 300)},
        {"runs of 127, 128, 129 and 130",
         joined({repeated(1, 127), repeated(2, 128), repeated(3, 129), repeated(4, 130), {9, 9}})},
        {"literals of 128 and 129 between runs",
         joined({noise(128, 3), repeated(5, 3), noise(129, 4), repeated(6, 2), {1}})},
        {"pairs inside literals", joined({{1, 1, 2, 3, 3, 4, 5, 5, 5}, noise(6, 5), {8, 8, 8}})},
        {"a run at the very end", joined({noise(297, 7), repeated(0, 3)})},
    };
    const fs::path dir = qmtest::scratchDir("tiff-strips-runs");
    for (const RowCase& c : cases)
        for (int16 planes : {int16(3), int16(4)}) {
            SCOPED_TRACE(std::string(c.name) + (planes == 4 ? ", with transparency" : ""));
            if (c.samples.size() % size_t(planes)) continue;
            // 40 rows: several strips when rows are short, one row a strip when they are long.
            const Document doc = rowsDocument(c.samples, planes, 40);
            ASSERT_TRUE(tiffStripsCanWrite(doc));
            std::string error;
            ASSERT_TRUE(writeImageFile(dir / "out.tif", doc, error)) << error;
            Document back;
            ASSERT_TRUE(readImageFile(dir / "out.tif", back, error)) << error;
            EXPECT_EQ(back.width, doc.width);
            EXPECT_EQ(back.planes, doc.planes);
            EXPECT_EQ(back.hasTransparency, doc.hasTransparency);
            EXPECT_TRUE(back.bytes == doc.bytes);
        }
}

TEST(TiffStrips, PackedRowsStayWithinTheirBound) {
    for (size_t n : {1, 2, 3, 127, 128, 129, 1000}) {
        const std::vector<uint8_t> worst = noise(n, uint32_t(n));
        std::vector<uint8_t> out(packBitsBound(n));
        EXPECT_LE(packBitsRow(worst.data(), n, out.data()), packBitsBound(n)) << n;
    }
    // A flat row of 1000 packs into 8 runs of two bytes.
    const std::vector<uint8_t> flat = repeated(3, 1000);
    std::vector<uint8_t> out(packBitsBound(flat.size()));
    EXPECT_EQ(packBitsRow(flat.data(), flat.size(), out.data()), 16u);
}

TEST(TiffStrips, ResolutionAndProfileAsFreeImageKeepsThem) {
    const fs::path dir = qmtest::scratchDir("tiff-strips-metadata");
    Document doc = rowsDocument(noise(3 * 64, 11), 3, 16);
    doc.dotsPerMeterX = 11811;  // 300 dpi
    doc.dotsPerMeterY = 2835;   // 72 dpi
    doc.iccProfile = noise(300, 2);
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "ours.tif", doc, error)) << error;

    // The same picture and metadata written by FreeImage itself.
    FIBITMAP* dib = FreeImage_Allocate(doc.width, doc.height, 24);
    FreeImage_SetDotsPerMeterX(dib, doc.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(dib, doc.dotsPerMeterY);
    FreeImage_CreateICCProfile(dib, doc.iccProfile.data(), long(doc.iccProfile.size()));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, dib, (dir / "theirs.tif").c_str(), TIFF_PACKBITS));
    FreeImage_Unload(dib);

    Document ours, theirs;
    ASSERT_TRUE(readImageFile(dir / "ours.tif", ours, error)) << error;
    ASSERT_TRUE(readImageFile(dir / "theirs.tif", theirs, error)) << error;
    EXPECT_EQ(ours.dotsPerMeterX, theirs.dotsPerMeterX);
    EXPECT_EQ(ours.dotsPerMeterY, theirs.dotsPerMeterY);
    EXPECT_EQ(ours.iccProfile, doc.iccProfile);
    EXPECT_EQ(theirs.iccProfile, doc.iccProfile);
    EXPECT_TRUE(ours.bytes == doc.bytes);
}

TEST(TiffStrips, OtherShapesAreLeftToFreeImage) {
    EXPECT_FALSE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeRGB48, 3, 16, false)));
    EXPECT_FALSE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeCMYKColor, 4, 8, false)));
    EXPECT_FALSE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeGrayScale, 1, 8, false)));
    EXPECT_TRUE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeRGBColor, 4, 8, true)));
}
