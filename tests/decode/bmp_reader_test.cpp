// The BMP reader: files whose headers and rows the test writes byte for byte, every header size
// and depth read to the exact samples, run-length codes counted pixel for pixel, and damaged files
// refused with the row or pixel named.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "bmp_targa_files.h"
#include "reader_test_support.h"
#include "tests/hostapp/hostile_images.h"

using namespace readertest;
using namespace picturefiles;
using quillmark::ImageFormat;
using quillmark::decode::Kind;
using quillmark::decode::readBmp;

namespace {

// Palette entries as stored (B, G, R and a zero unless `entryBytes` is 3) for the colours given.
std::string paletteOf(const std::vector<std::array<uint8_t, 3>>& colours, int entryBytes = 4) {
    // Entries are stored as B, G, R and an optional zero. For example {10,20,30} becomes bytes 30,
    // 20, 10, 0.
    std::string s;
    for (const auto& c : colours)
        s += std::string{char(c[2]), char(c[1]), char(c[0])} + (entryBytes == 4 ? std::string(1, '\0') : "");
    return s;
}

// Five distinct colours, of which the cases take the first n.
const std::vector<std::array<uint8_t, 3>> kColours = {
    {10, 20, 30}, {200, 100, 0}, {0, 255, 7}, {90, 90, 250}, {1, 2, 3}};


// A 5-5-5 or 5-6-5 field widened as the image library did.
uint8_t widened(uint32_t v, uint32_t most) { return uint8_t(v * 255 / most); }

}  // namespace

TEST(BmpReader, ReadsEveryHeaderAndDepthToItsSamples) {
    // Returns the first n entries of kColours.
    const auto colours = [](size_t n) {
        return std::vector<std::array<uint8_t, 3>>(kColours.begin(), kColours.begin() + long(n));
    };
    // 16-bit values, their fields by hand.
    const uint16_t a = 0x7C1F, b = 0x03E0 | 0x0011, c = 0x8000 | (5 << 10) | (17 << 5) | 30;
    // In 5-6-5, d is red 31 and blue 31. e is green 63 and blue 1. f is red 9, green 40 and blue
    // 3.
    const uint16_t d = 0xF81F, e = 0x07E0 | 1, f = (9 << 11) | (40 << 5) | 3;
    struct Case {
        const char* name;
        BmpFile file;
        Expected expected;
    };
    // Expected samples are top-down. In the 1-bit case, the second stored row 0xA5 0x40 is the top
    // row 1,0,1,0,0,1,0,1,0,1. In the 4-bit case, 0x34 0x10 gives the top row 3,4,1.
    const Case cases[] = {
        {"1-bit, rows padded, bottom-up",
         {.width = 10,
          .height = 2,
          .bits = 1,
          .palette = paletteOf(colours(2)),
          .pixels = bytes({0xFF, 0xC0, 0, 0, 0xA5, 0x40, 0, 0})},
         {Kind::Indexed, false, 10, 2, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, colours(2)}},
        {"4-bit, five colours used",
         {.width = 3,
          .height = 2,
          .bits = 4,
          .coloursUsed = 5,
          .palette = paletteOf(colours(5)),
          .pixels = bytes({0x01, 0x20, 0, 0, 0x34, 0x10, 0, 0})},
         {Kind::Indexed, false, 3, 2, {3, 4, 1, 0, 1, 2}, colours(5)}},
        {"8-bit, top-down",
         {.width = 3,
          .height = -2,
          .bits = 8,
          .coloursUsed = 4,
          .palette = paletteOf(colours(4)),
          .pixels = bytes({0, 1, 2, 0, 3, 2, 1, 0})},
         {Kind::Indexed, false, 3, 2, {0, 1, 2, 3, 2, 1}, colours(4)}},
        {"OS/2 1.x, three-byte palette entries",
         {.info = 12,
          .width = 2,
          .height = 2,
          .bits = 1,
          .palette = paletteOf(colours(2), 3),
          .pixels = bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0})},
         {Kind::Indexed, false, 2, 2, {1, 0, 0, 1}, colours(2)}},
        {"OS/2 2.x, the shortest header",
         {.info = 16, .width = 1, .height = 2, .bits = 24, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 0})},
         {Kind::Rgb, false, 1, 2, {6, 5, 4, 3, 2, 1}}},
        {"OS/2 2.x, the whole header",
         {.info = 64,
          .width = 2,
          .height = 1,
          .bits = 4,
          .coloursUsed = 2,
          .palette = paletteOf(colours(2)),
          .pixels = bytes({0x10, 0, 0, 0})},
         {Kind::Indexed, false, 2, 1, {1, 0}, colours(2)}},
        {"24-bit, rows padded",
         {.width = 3, .height = 2, .pixels = bytes({1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                                    11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0})},
         {Kind::Rgb, false, 3, 2, {13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}}},
        {"16-bit, 5-5-5 (the top bit unread)",
         {.width = 3,
          .height = -1,
          .bits = 16,
          .pixels = bytes({a & 255, a >> 8, b & 255, b >> 8, c & 255, c >> 8, 0, 0})},
         {Kind::Rgb,
          false,
          3,
          1,
          {255, 0, 255, 0, 255, widened(17, 31), widened(5, 31), widened(17, 31), widened(30, 31)}}},
        {"16-bit, 5-6-5 bit fields",
         {.width = 3,
          .height = -1,
          .bits = 16,
          .compression = kBitFields,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = bytes({d & 255, d >> 8, e & 255, e >> 8, f & 255, f >> 8, 0, 0})},
         {Kind::Rgb,
          false,
          3,
          1,
          {255, 0, 255, 0, 255, widened(1, 31), widened(9, 31), widened(40, 63), widened(3, 31)}}},
        {"16-bit bit fields whose masks are all 0: 5-5-5",
         {.width = 3,
          .height = -1,
          .bits = 16,
          .compression = kBitFields,
          .masks = {0, 0, 0},
          .pixels = bytes({a & 255, a >> 8, b & 255, b >> 8, c & 255, c >> 8, 0, 0})},
         {Kind::Rgb,
          false,
          3,
          1,
          {255, 0, 255, 0, 255, widened(17, 31), widened(5, 31), widened(17, 31), widened(30, 31)}}},
        {"32-bit whose fourth byte is 0 everywhere",
         {.width = 2, .height = -1, .bits = 32, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 0})},
         {Kind::Rgb, false, 2, 1, {3, 2, 1, 6, 5, 4}}},
        {"32-bit whose fourth byte is alpha",
         {.width = 2, .height = -1, .bits = 32, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 128})},
         {Kind::Rgb, true, 2, 1, {3, 2, 1, 0, 6, 5, 4, 128}}},
        {"V5, 32-bit bit fields with alpha, red in the low byte",
         {.info = 124,
          .width = 2,
          .height = -1,
          .bits = 32,
          .compression = kBitFields,
          .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
          .pixels = bytes({1, 2, 3, 4, 5, 6, 7, 0})},
         {Kind::Rgb, true, 2, 1, {1, 2, 3, 4, 5, 6, 7, 0}}},
        {"V4, 32-bit bit fields without alpha",
         {.info = 108,
          .width = 1,
          .height = 1,
          .bits = 32,
          .compression = kBitFields,
          .masks = {0xFF0000, 0xFF00, 0xFF, 0},
          .pixels = bytes({1, 2, 3, 200})},
         {Kind::Rgb, false, 1, 1, {3, 2, 1}}},
        {"alpha bit fields after a 40-byte header",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .compression = kAlphaBitFields,
          .masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
          .pixels = bytes({9, 3, 2, 1})},
         {Kind::Rgb, true, 1, 1, {1, 2, 3, 9}}},
        {"V5, 1-bit",
         {.info = 124,
          .width = 3,
          .height = 1,
          .bits = 1,
          .palette = paletteOf(colours(2)),
          .pixels = bytes({0xA0, 0, 0, 0})},
         {Kind::Indexed, false, 3, 1, {1, 0, 1}, colours(2)}},
    };
    for (const Case& c : cases) {
        // Each case is read directly, and the same bytes are checked again with expectDeclared
        // under ImageFormat::Bmp.
        SCOPED_TRACE(c.name);
        const std::string file = bmpOf(c.file);
        expectPicture(readBytes(readBmp, file), c.expected);
        expectDeclared(ImageFormat::Bmp, file, c.expected);
    }
}

TEST(BmpReader, KeepsTheProfileAndResolutionOfAV5Header) {
    // The profile bytes need not be a real profile; they are only passed through, together with
    // both resolutions.
    BmpFile file{.info = 124,
                 .width = 1,
                 .height = 1,
                 .pixels = bytes({1, 2, 3, 0}),
                 .dotsPerMeterX = 3780,
                 .dotsPerMeterY = 2835,
                 .profile = "not really an ICC profile"};
    const Read r = readBytes(readBmp, bmpOf(file));
    ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
    EXPECT_EQ(std::string(r.sink.profile.begin(), r.sink.profile.end()), file.profile);
    EXPECT_EQ(r.sink.dotsPerMeterX, 3780u);
    EXPECT_EQ(r.sink.dotsPerMeterY, 2835u);
}

TEST(BmpReader, CountsEveryPixelOfRunLengthCodes) {
    const auto colours = std::vector<std::array<uint8_t, 3>>(kColours.begin(), kColours.begin() + 4);
    const std::string palette = paletteOf(colours);
    // Both builders share one 4-colour palette, so every index in the codes stays below 4.
    const auto rle8 = [&](uint32_t width, uint32_t height, const std::string& codes) {
        return bmpOf({.width = int32_t(width),
                      .height = int32_t(height),
                      .bits = 8,
                      .compression = kRle8,
                      .coloursUsed = 4,
                      .palette = palette,
                      .pixels = codes});
    };
    const auto rle4 = [&](uint32_t width, uint32_t height, const std::string& codes) {
        return bmpOf({.width = int32_t(width),
                      .height = int32_t(height),
                      .bits = 4,
                      .compression = kRle4,
                      .coloursUsed = 4,
                      .palette = palette,
                      .pixels = codes});
    };
    struct Case {
        const char* name;
        std::string file;
        std::vector<uint8_t> pixels;  // top-down
    };
    // Codes run bottom-up while the expectations are top-down. In the first case, {4,1} fills the
    // bottom row with 1, the end of line moves up, and {2,2},{2,3} give 2,2,3,3 on top. In the
    // delta case, {0,2,2,1} moves right 2 and up 1 from pixel 1, so the next pixel 1 lands at x =
    // 3 of the top row.
    const Case whole[] = {
        {"end of line after every row, then end of bitmap",
         rle8(4, 2, bytes({4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1})),
         {2, 2, 3, 3, 1, 1, 1, 1}},
        {"the last row ended by end of bitmap", rle8(4, 2, bytes({4, 1, 0, 0, 4, 2, 0, 1})), {2, 2, 2, 2, 1, 1, 1, 1}},
        {"no end of bitmap", rle8(4, 2, bytes({4, 1, 0, 0, 4, 2})), {2, 2, 2, 2, 1, 1, 1, 1}},
        {"absolute pixels, padded to a whole word", rle8(3, 1, bytes({0, 3, 1, 2, 3, 0, 0, 1})), {1, 2, 3}},
        {"a run past the row's end, cut there", rle8(2, 2, bytes({5, 1, 0, 0, 2, 3, 0, 1})), {3, 3, 1, 1}},
        {"a delta code: the pixels it passes are index 0",
         rle8(4, 2, bytes({1, 3, 0, 2, 2, 1, 1, 1, 0, 1})),
         {0, 0, 0, 1, 3, 0, 0, 0}},
        {"4-bit runs alternate their two indices", rle4(5, 1, bytes({5, 0x12, 0, 1})), {1, 2, 1, 2, 1}},
        {"4-bit absolute pixels", rle4(3, 1, bytes({0, 3, 0x31, 0x20, 0, 1})), {3, 1, 2}},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.name);
        const Read r = readBytes(readBmp, c.file);
        ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
        EXPECT_EQ(r.sink.pixels, c.pixels);
        EXPECT_EQ(r.sink.palette(), colours);
    }

    // Positions in the messages count from 1. In the first case, {2,1} covers two pixels, so the
    // end of line comes at pixel 3 of row 1.
    struct Damaged {
        const char* name;
        std::string file;
        Status status;
        const char* says;
    };
    // In the cut table, 54 is the 14-byte file header plus the 40-byte info header. The 10 bytes
    // after it are two whole 4-byte entries and part of the third.
    const Damaged damaged[] = {
        {"an end of line before the row's end", rle8(4, 2, bytes({2, 1, 0, 0, 4, 2, 0, 1})), Status::MissingData,
         "the run-length codes end at pixel 3 of row 1 of 2"},
        {"an end of bitmap before the last pixel", rle8(4, 2, bytes({4, 1, 0, 0, 3, 2, 0, 1})), Status::MissingData,
         "the run-length codes end at pixel 4 of row 2 of 2"},
        {"runs that would have to go on into the next row", rle8(4, 2, bytes({8, 1, 0, 1})), Status::MissingData,
         "the run-length codes end at pixel 5 of row 1 of 2"},
        {"the file's end in absolute pixels", rle8(4, 1, bytes({0, 4, 1, 2})), Status::MissingData,
         "the run-length codes end at pixel 3 of row 1 of 1"},
        {"a delta code below the picture", rle8(4, 2, bytes({0, 2, 0, 2})), Status::CorruptData,
         "a delta code at pixel 1 of row 1 of 2 moves out of the picture"},
        {"a delta code past the row's end", rle8(4, 2, bytes({2, 1, 0, 2, 3, 0})), Status::CorruptData,
         "a delta code at pixel 3 of row 1 of 2 moves out of the picture"},
        {"the colour table cut", rle8(4, 2, "").substr(0, 54 + 10), Status::MissingData,
         "the colour table ends at entry 3 of 4"},
    };
    for (const Damaged& c : damaged) {
        SCOPED_TRACE(c.name);
        expectDamage(readBytes(readBmp, c.file).outcome, c.status, c.says);
    }
}

TEST(BmpReader, RefusesHugeRunLengthClaimsAtTheFirstRowWithoutThePicture) {
    // An end of bitmap at once, one coded pixel a row, and nothing but ends of lines: 8000 x 8000.
    std::string onePixel, linesOnly;
    for (int y = 0; y < 8000; ++y) {
        onePixel += bytes({1, 7, 0, 0});
        linesOnly += bytes({0, 0});
    }
    // 1024 zero bytes are 256 four-byte entries, enough for any 8-bit index.
    const std::string palette(1024, '\0');
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    const Case cases[] = {
        {"an end of bitmap at once", hostile::bmpEndingAtOnce(8000, 8000), "pixel 1 of row 1 of 8000"},
        {"one pixel a row",
         bmpOf(
             {.width = 8000, .height = 8000, .bits = 8, .compression = kRle8, .palette = palette, .pixels = onePixel}),
         "pixel 2 of row 1 of 8000"},
        {"ends of lines only",
         bmpOf(
             {.width = 8000, .height = 8000, .bits = 8, .compression = kRle8, .palette = palette, .pixels = linesOnly}),
         "pixel 1 of row 1 of 8000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowsOnlySink sink;
        const auto start = std::chrono::steady_clock::now();
        expectDamage(readBmp(ByteSource(std::string_view(c.file)), ReadOptions{}, sink), Status::MissingData, c.says);
        // The refusal must come within 200 ms and with no row handed to the sink, so the 8000 x
        // 8000 claim is never filled in.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        EXPECT_EQ(sink.rowsPut(), 0u);
    }
}

TEST(BmpReader, RefusesCutRowsAndPicturesItDoesNotRead) {
    // Each 24-bit row is 9 bytes padded to 12, for 48 bytes of pixels in all.
    const std::string rows24 = bmpOf({.width = 3, .height = 4, .pixels = std::string(4 * 12, '\x05')});
    struct Case {
        const char* name;
        std::string file;
        Status status;
        const char* says;
    };
    // Cutting 17 bytes drops the last row's 12 and 5 of the third. Cutting 3 leaves the last row
    // without its padding, which is refused too.
    const Case cases[] = {
        {"plain rows cut in the third", rows24.substr(0, rows24.size() - 12 - 5), Status::MissingData,
         "the pixel rows end at row 3 of 4"},
        {"plain rows without their last row's padding", rows24.substr(0, rows24.size() - 3), Status::MissingData,
         "the pixel rows end at row 4 of 4"},
        {"a JPEG inside", bmpOf({.width = 1, .height = 1, .compression = kJpeg, .pixels = "\xFF\xD8"}),
         Status::Unsupported, "holds a JPEG image"},
        {"a PNG inside", bmpOf({.width = 1, .height = 1, .compression = kPng, .pixels = "\x89PNG"}),
         Status::Unsupported, "holds a PNG image"},
        {"OS/2 Huffman coding",
         bmpOf({.info = 64,
                .width = 8,
                .height = 1,
                .bits = 1,
                .compression = 3,
                .palette = std::string(8, '\0'),
                .pixels = std::string(4, '\0')}),
         Status::Unsupported, "Huffman coded"},
        {"run-length coding at 24 bits",
         bmpOf({.width = 1, .height = 1, .compression = kRle8, .pixels = bytes({1, 1})}), Status::CorruptData,
         "run-length coded BMP image has 24 bits a pixel"},
        {"bit masks that are not contiguous",
         bmpOf({.width = 1,
                .height = 1,
                .bits = 32,
                .compression = kBitFields,
                .masks = {0xF0F00000, 0xFF00, 0xFF},
                .pixels = std::string(4, '\0')}),
         Status::Refused, "not contiguous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDamage(readBytes(readBmp, c.file).outcome, c.status, c.says);
    }
}
