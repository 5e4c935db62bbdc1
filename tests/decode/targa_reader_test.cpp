// The TARGA reader: files whose header, colour map and pixels the test writes byte for byte, read
// to the exact samples in every orientation, run-length packets counted pixel for pixel across
// rows, and every cut that loses pixels refused with the pixel named.
#include <gtest/gtest.h>

#include <vector>

#include "bmp_targa_files.h"
#include "reader_test_support.h"

using namespace readertest;
using namespace picturefiles;
using quillmark::ImageFormat;
using quillmark::decode::Kind;
using quillmark::decode::readTarga;

namespace {

// Scales a 5-bit channel (0 to 31) to 8 bits by v * 255 / 31, truncating: five(3) is 765 / 31 =
// 24, five(17) is 4335 / 31 = 139, and five(31) is 255.
uint8_t five(unsigned v) { return uint8_t(v * 255 / 31); }


}  // namespace

TEST(TargaReader, ReadsEveryTypeAndOrientationToItsSamples) {
    // Pixels B, G, R stored bottom row first: (1,2,3) (4,5,6) / (7,8,9) (10,11,12).
    const std::string bgr = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // One 16-bit pixel with red 3 in bits 10 to 14, green 17 in bits 5 to 9 and blue 31 in bits 0
    // to 4; the top bit (0x8000) is set, yet the expected shape has no alpha, since that bit is
    // not read.
    const uint16_t v = 0x8000 | (3 << 10) | (17 << 5) | 31;
    struct Case {
        const char* name;
        TargaFile file;
        Expected expected;
    };
    // In the descriptor, 0x20 makes the first stored row the top one and 0x10 reverses each row,
    // so 0x30 gives 6,5,4 before 3,2,1. The low four bits count alpha bits: 0x28 declares 8.
    // Samples come out R, G, B from the stored B, G, R. In a run-length packet a header with the
    // top bit set repeats one pixel (low seven bits + 1) times; a clear bit is followed by that
    // many raw pixels. So 0x82 gives three copies of (1, 2, 3) across the row boundary, and 0x85
    // runs past the last pixel with its surplus ignored. A 32-bit image declaring no alpha bits
    // gains alpha only when some fourth byte is non-zero. A map starting at index 2 leaves entries
    // 0 and 1 zero-filled.
    const Case cases[] = {
        {"24-bit, bottom-up",
         {.width = 2, .height = 2, .pixels = bgr},
         {Kind::Rgb, false, 2, 2, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}}},
        {"24-bit, top-down, after an image ID",
         {.width = 2, .height = 2, .descriptor = 0x20, .id = "an ID", .pixels = bgr},
         {Kind::Rgb, false, 2, 2, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}}},
        {"24-bit, right-to-left",
         {.width = 2, .height = 2, .descriptor = 0x30, .pixels = bgr},
         {Kind::Rgb, false, 2, 2, {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}}},
        {"32-bit with 8 alpha bits",
         {.width = 2, .height = 1, .depth = 32, .descriptor = 0x28, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 0})},
         {Kind::Rgb, true, 2, 1, {3, 2, 1, 0, 6, 5, 4, 0}}},
        {"32-bit declaring no alpha bits, fourth bytes used",
         {.width = 2, .height = 1, .depth = 32, .descriptor = 0x20, .pixels = bytes({1, 2, 3, 9, 4, 5, 6, 0})},
         {Kind::Rgb, true, 2, 1, {3, 2, 1, 9, 6, 5, 4, 0}}},
        {"32-bit declaring no alpha bits, fourth bytes all 0",
         {.width = 2, .height = 1, .depth = 32, .descriptor = 0x20, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 0})},
         {Kind::Rgb, false, 2, 1, {3, 2, 1, 6, 5, 4}}},
        {"16-bit 5-5-5, the attribute bit unread",
         {.width = 1, .height = 1, .depth = 16, .pixels = bytes({v & 255, v >> 8})},
         {Kind::Rgb, false, 1, 1, {five(3), five(17), 255}}},
        {"15-bit",
         {.width = 1, .height = 1, .depth = 15, .pixels = bytes({v & 255, v >> 8})},
         {Kind::Rgb, false, 1, 1, {five(3), five(17), 255}}},
        {"grey",
         {.type = 3, .width = 3, .height = 1, .depth = 8, .pixels = bytes({0, 128, 255})},
         {Kind::Grey, false, 3, 1, {0, 128, 255}}},
        {"colour-mapped, the map from index 2 on, 24-bit entries",
         {.type = 1,
          .width = 3,
          .height = 1,
          .depth = 8,
          .descriptor = 0x20,
          .mapFirst = 2,
          .mapDepth = 24,
          .map = bytes({30, 20, 10, 60, 50, 40}),
          .pixels = bytes({2, 3, 2})},
         {Kind::Indexed, false, 3, 1, {2, 3, 2}, {{0, 0, 0}, {0, 0, 0}, {10, 20, 30}, {40, 50, 60}}}},
        {"colour-mapped, 32-bit entries give transparency",
         {.type = 1,
          .width = 2,
          .height = 1,
          .depth = 8,
          .descriptor = 0x28,
          .mapDepth = 32,
          .map = bytes({30, 20, 10, 255, 60, 50, 40, 0}),
          .pixels = bytes({1, 0})},
         {Kind::Indexed, false, 2, 1, {1, 0}, {{10, 20, 30}, {40, 50, 60}}, {255, 0}}},
        {"colour-mapped, 16-bit entries",
         {.type = 1,
          .width = 1,
          .height = 1,
          .depth = 8,
          .mapDepth = 16,
          .map = bytes({v & 255, v >> 8}),
          .pixels = bytes({0})},
         {Kind::Indexed, false, 1, 1, {0}, {{five(3), five(17), 255}}}},
        {"run-length, packets across rows",
         {.type = 10, .width = 2, .height = 2, .descriptor = 0x20, .pixels = bytes({0x82, 1, 2, 3, 0x00, 4, 5, 6})},
         {Kind::Rgb, false, 2, 2, {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4}}},
        {"run-length, the last packet running past the last pixel",
         {.type = 10, .width = 2, .height = 1, .pixels = bytes({0x00, 1, 2, 3, 0x85, 4, 5, 6})},
         {Kind::Rgb, false, 2, 1, {3, 2, 1, 6, 5, 4}}},
        {"run-length grey, bottom-up",
         {.type = 11, .width = 2, .height = 2, .depth = 8, .pixels = bytes({0x01, 7, 8, 0x81, 9})},
         {Kind::Grey, false, 2, 2, {9, 9, 7, 8}}},
        {"run-length colour-mapped, a 32-bit map declaring no alpha bits, its alpha all 0",
         {.type = 9,
          .width = 2,
          .height = 1,
          .depth = 8,
          .descriptor = 0x20,
          .mapDepth = 32,
          .map = bytes({30, 20, 10, 0, 60, 50, 40, 0}),
          .pixels = bytes({0x81, 1})},
         {Kind::Indexed, false, 2, 1, {1, 1}, {{10, 20, 30}, {40, 50, 60}}}},
        {"run-length 32-bit declaring no alpha bits, fourth bytes used",
         {.type = 10,
          .width = 3,
          .height = 1,
          .depth = 32,
          .descriptor = 0x20,
          .pixels = bytes({0x81, 1, 2, 3, 0, 0x00, 4, 5, 6, 7})},
         {Kind::Rgb, true, 3, 1, {3, 2, 1, 0, 3, 2, 1, 0, 6, 5, 4, 7}}},
        {"a TARGA 2.0 footer after the pixels",
         {.width = 1, .height = 1, .pixels = bytes({1, 2, 3}) + std::string(8, '\0') + "TRUEVISION-XFILE." + '\0'},
         {Kind::Rgb, false, 1, 1, {3, 2, 1}}},
    };
    // Each file must both decode to its samples and have a header reading that declares the same
    // size and enough bytes per pixel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = targaOf(c.file);
        expectPicture(readBytes(readTarga, file), c.expected);
        expectDeclared(ImageFormat::Targa, file, c.expected);
    }
}

// The run-length data holds 18 bytes for 15 pixels. 0x83 is a run of 4 (4 bytes), 0x02 is 3 raw
// pixels (10 bytes) and 0x87 is a run of 8 (4 bytes); together they fill 5 x 3.
TEST(TargaReader, RefusesEveryCutThatLosesPixels) {
    // 5 x 3 in packets of both kinds that cross rows, the last one ending with the last pixel, and
    // a plain file.
    const std::string packets = bytes({0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x87, 13, 14, 15});
    const std::string runLength = targaOf({.type = 10, .width = 5, .height = 3, .pixels = packets});
    const std::string plain = targaOf({.width = 5, .height = 3, .pixels = std::string(45, '\x07')});
    // The whole run-length file must decode first, so that each refusal below comes from the cut
    // alone.
    const Read whole = readBytes(readTarga, runLength);
    ASSERT_EQ(whole.outcome.status, Status::Decoded) << whole.outcome.message;
    for (const std::string* file : {&runLength, &plain}) {
        // Every length from the bare 18-byte header up to one byte short must be missing data, and
        // the message must name a row out of 3.
        for (size_t n = 18; n < file->size(); ++n) {
            SCOPED_TRACE(std::to_string(n) + " bytes of " + std::to_string(file->size()));
            const Read r = readBytes(readTarga, file->substr(0, n));
            EXPECT_EQ(r.outcome.status, Status::MissingData) << r.outcome.message;
            EXPECT_NE(r.outcome.message.find(" of 3"), std::string::npos) << r.outcome.message;
        }
    }
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    // After 18 + 4 + 10 bytes, 4 + 3 = 7 pixels are in, so the next one is index 7, the third
    // pixel of the second row of 5. After 18 + 4 + 7 bytes, only two of the raw packet's pixels
    // are whole (6 bytes after its header), so the data ends at the second pixel of row 2. 22
    // bytes keep just 4 of the map's 6 bytes.
    const Case cases[] = {
        {"a run-length file cut after its second packet", runLength.substr(0, 18 + 4 + 10),
         "the run-length packets end at pixel 3 of row 2 of 3"},
        {"a run-length file cut in a raw packet", runLength.substr(0, 18 + 4 + 7),
         "the run-length packets end at pixel 2 of row 2 of 3"},
        {"a plain file cut in its last row", plain.substr(0, plain.size() - 1), "the pixel data ends at row 3 of 3"},
        {"a colour map cut",
         targaOf({.type = 1, .width = 1, .height = 1, .depth = 8, .mapDepth = 24, .map = bytes({1, 2, 3, 4, 5, 6})})
             .substr(0, 22),
         "the file ends in the colour map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDamage(readBytes(readTarga, c.file).outcome, Status::MissingData, c.says);
    }
}

// 90 packets of 128 pixels make 11520 pixels, which are 11 rows of 1000 and 520 pixels more, so
// the first pixel missing is 521 of row 12. The sink keeps no pixels, so the claimed million-pixel
// picture is never held by it.
TEST(TargaReader, RefusesPacketsThatEndEarlyInAClaimOfAMillionPixels) {
    // 90 raw packets of 128 pixels claiming 1000 x 1000: the data ends in row 12.
    std::string packets;
    // The byte 0x7F heads a raw packet of 128 pixels, each 3 bytes.
    for (int p = 0; p < 90; ++p) packets += '\x7F' + std::string(3 * 128, char(p));
    RowsOnlySink sink;
    const std::string file = targaOf({.type = 10, .width = 1000, .height = 1000, .pixels = packets});
    expectDamage(readTarga(ByteSource(std::string_view(file)), ReadOptions{}, sink), Status::MissingData,
                 "the run-length packets end at pixel 521 of row 12 of 1000");
}

TEST(TargaReader, RefusesKindsItDoesNotRead) {
    struct Case {
        const char* name;
        std::string file;
        Status status;
        const char* says;
    };
    // A 16-bit grey image is reported as Unsupported, while an 8-bit true-colour image, 8-bit map
    // entries and type 32 are Refused; each message must contain its quoted part.
    const Case cases[] = {
        {"16-bit grey", targaOf({.type = 3, .width = 1, .height = 1, .depth = 16, .pixels = bytes({1, 2})}),
         Status::Unsupported, "grey TARGA image has 16-bit pixels"},
        {"8-bit true colour", targaOf({.width = 1, .height = 1, .depth = 8, .pixels = bytes({1})}), Status::Refused,
         "true-colour TARGA image has 8-bit pixels"},
        {"a colour map of 8-bit entries",
         targaOf({.type = 1,
                  .width = 1,
                  .height = 1,
                  .depth = 8,
                  .mapDepth = 8,
                  .map = bytes({1, 2}),
                  .pixels = bytes({0})}),
         Status::Refused, "8-bit entries"},
        {"an unknown type", targaOf({.type = 32, .width = 1, .height = 1, .pixels = bytes({1, 2, 3})}), Status::Refused,
         "unknown type (32)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDamage(readBytes(readTarga, c.file).outcome, c.status, c.says);
    }
}
