// GIF, BMP and TARGA files as other programs write them, through the host's header reading and its
// decode program: the document each becomes, the engraving of the kinds the image library used
// to refuse, and a cut file refused with the place its data ends.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "bmp_targa_files.h"
#include "staged_runs.h"

using namespace quillmark;
using namespace picturefiles;
namespace fs = std::filesystem;

namespace {

class GifBmpTargaFiles : public stagedruns::StagedRun {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        writeText(dir / name, bytes);
        return dir / name;
    }
};

constexpr int kW = 48, kH = 32;

// A V5 BMP of kW x kH with alpha in bit fields, bottom-up, as ImageMagick writes by default.
std::string v5Bmp() {
    std::string pixels;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) pixels += bytes({x * 5, y * 7, (x + y) * 3, 255 - x});
    return bmpOf({.info = 124,
                  .width = kW,
                  .height = kH,
                  .bits = 32,
                  .compression = kBitFields,
                  .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                  .pixels = pixels});
}

// An RLE8 BMP of kW x kH whose rows each end with an end of line, the last one too, then the end of
// bitmap, as ImageMagick writes them.
std::string rle8Bmp() {
    std::string palette, codes;
    for (int i = 0; i < 256; ++i) palette += bytes({i, 255 - i, i / 2, 0});
    for (int y = 0; y < kH; ++y) codes += bytes({kW / 2, y, kW / 2, 255 - y, 0, 0});
    return bmpOf({.width = kW,
                  .height = kH,
                  .bits = 8,
                  .compression = kRle8,
                  .palette = palette,
                  .pixels = codes + bytes({0, 1})});
}

// A run-length TARGA of kW x kH, a raw packet and a run in each row.
std::string runLengthTarga() {
    std::string packets;
    for (int y = 0; y < kH; ++y) {
        packets += char(kW / 2 - 1);
        for (int x = 0; x < kW / 2; ++x) packets += bytes({x, y, 100});
        packets += char(0x80 | (kW / 2 - 1)) + bytes({0, 0, y * 8});
    }
    return targaOf({.type = 10, .width = kW, .height = kH, .pixels = packets});
}

}  // namespace

TEST_F(GifBmpTargaFiles, EachBecomesTheDocumentItHolds) {
    // A GIF the host writes, its trailer dropped, as the icons of Python's IDLE once were.
    Document indexed = makeDocument(kW, kH, plugInModeIndexedColor, 1, 8, false);
    for (int i = 0; i < 4; ++i) indexed.palette.push_back({uint8_t(i * 60), uint8_t(200 - i * 40), 9});
    for (size_t i = 0; i < indexed.bytes.size(); ++i) indexed.bytes[i] = uint8_t(i % 4);
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "whole.gif", indexed, error)) << error;
    std::ifstream in(dir / "whole.gif", std::ios::binary);
    const std::string gif((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(gif.back(), ';');

    std::string opaque32;
    for (int i = 0; i < kW * kH; ++i) opaque32 += bytes({i % 256, 7, 9, 0});
    struct Case {
        const char* file;
        std::string bytes;
        int16 mode, planes;
        bool transparency;
    };
    const Case cases[] = {
        {"v5-alpha.bmp", v5Bmp(), plugInModeRGBColor, 4, true},
        {"rle8.bmp", rle8Bmp(), plugInModeIndexedColor, 1, false},
        {"fourth-bytes-0.bmp", bmpOf({.width = kW, .height = kH, .bits = 32, .pixels = opaque32}), plugInModeRGBColor,
         3, false},
        {"os2-v2.bmp", bmpOf({.info = 64, .width = kW, .height = kH, .pixels = std::string(kW * kH * 3, '\x40')}),
         plugInModeRGBColor, 3, false},
        {"no-trailer.gif", gif.substr(0, gif.size() - 1), plugInModeIndexedColor, 1, false},
        {"run-length.tga", runLengthTarga(), plugInModeRGBColor, 3, false},
        {"no-alpha-bits-fourth-bytes-0.tga", targaOf({.width = kW, .height = kH, .depth = 32, .pixels = opaque32}),
         plugInModeRGBColor, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Document doc;
        ASSERT_TRUE(readImageFile(write(c.file, c.bytes), doc, error)) << error;
        EXPECT_EQ(doc.width, kW);
        EXPECT_EQ(doc.height, kH);
        EXPECT_EQ(doc.mode, c.mode);
        EXPECT_EQ(doc.planes, c.planes);
        EXPECT_EQ(doc.hasTransparency, c.transparency);
    }
}

TEST_F(GifBmpTargaFiles, TheKindsTheImageLibraryRefusedAreEngraved) {
    for (const auto& [name, bytes] : {std::pair{"v5.bmp", v5Bmp()}, {"rle8.bmp", rle8Bmp()}}) {
        SCOPED_TRACE(name);
        const fs::path output = dir / (std::string(name) + ".png");
        const auto r = quillmark({write(name, bytes).string(), "-o", output.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(output));
    }
}

TEST_F(GifBmpTargaFiles, ACutFileIsRefusedNamingWhereItsDataEnds) {
    const std::string targa = runLengthTarga(), bmp = rle8Bmp();
    expectRefused(
        {write("cut.tga", targa.substr(0, targa.size() - 40)).string(), "-o", (dir / "tga.png").string()}, 1,
        "cut.tga: the file is damaged (premature end of data): the run-length packets end at pixel 13 of row 32 of 32",
        dir / "tga.png");
    expectRefused(
        {write("cut.bmp", bmp.substr(0, bmp.size() - 5)).string(), "-o", (dir / "bmp.png").string()}, 1,
        "cut.bmp: the file is damaged (premature end of data): the run-length codes end at pixel 25 of row 32 of 32",
        dir / "bmp.png");
}
