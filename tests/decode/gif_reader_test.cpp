// The GIF reader: files written with giflib's own encoder read back index for index with their
// palette and transparency, LZW data packed by hand for the damage giflib does not write, and the
// quirks of real files (no trailer, frames after the first) accepted.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "reader_test_support.h"
#include "tests/hostapp/hostile_images.h"

using namespace readertest;
using quillmark::decode::Kind;
using quillmark::decode::readGif;

namespace {

struct Picture {
    int width = 8, height = 5;
    int colours = 4;          // entries of the colour table, a power of two
    bool localTable = false;  // the table is the image's own, the file's a different one
    bool interlaced = false;
    int transparent = -1;  // the graphic control block's transparent index
    int frames = 1;        // further frames repeat the first
};

uint8_t indexAt(const Picture& p, int x, int y) { return uint8_t((x * 3 + y * 5 + x * y) % p.colours); }

std::vector<GifColorType> coloursOf(int count, int seed) {
    auto c = std::vector<GifColorType>(size_t(count));
    for (int i = 0; i < count; ++i) c[size_t(i)] = {uint8_t(i * 3 + seed), uint8_t(255 - i), uint8_t(i * 7 + seed)};
    return c;
}

int appendTo(GifFileType* gif, const GifByteType* bytes, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), size_t(n));
    return n;
}

// The picture written by giflib, interlaced rows in their passes' order.
std::string encoded(const Picture& p) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendTo, &error);
    EXPECT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours = coloursOf(p.colours, 0), other = coloursOf(p.colours, 40);
    ColorMapObject* table = GifMakeMapObject(p.colours, colours.data());
    ColorMapObject* screenTable = GifMakeMapObject(p.colours, other.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, p.width, p.height, 8, 0, p.localTable ? screenTable : table), GIF_OK);
    std::vector<int> order;
    if (p.interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < p.height; y += step) order.push_back(y);
    } else {
        for (int y = 0; y < p.height; ++y) order.push_back(y);
    }
    for (int frame = 0; frame < p.frames; ++frame) {
        if (p.transparent >= 0) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, p.transparent};
            GifByteType extension[4];
            const size_t n = EGifGCBToExtension(&control, extension);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), extension), GIF_OK);
        }
        EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, p.width, p.height, p.interlaced, p.localTable ? table : nullptr), GIF_OK);
        std::vector<GifPixelType> row(size_t(p.width));
        for (int y : order) {
            for (int x = 0; x < p.width; ++x) row[size_t(x)] = indexAt(p, x, y);
            EXPECT_EQ(EGifPutLine(gif, row.data(), p.width), GIF_OK);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(table);
    GifFreeMapObject(screenTable);
    return out;
}

void expectPicture(const Read& r, const Picture& p) {
    ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
    const PictureShape& s = r.sink.shape();
    EXPECT_EQ(s.kind, Kind::Indexed);
    ASSERT_EQ(s.width, uint32_t(p.width));
    ASSERT_EQ(s.height, uint32_t(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(r.sink.pixels[size_t(y * p.width + x)], indexAt(p, x, y)) << "x " << x << " y " << y;
    const std::vector<GifColorType> colours = coloursOf(p.colours, 0);
    ASSERT_EQ(r.sink.palette().size(), size_t(p.colours));
    for (int i = 0; i < p.colours; ++i) {
        const auto& e = r.sink.palette()[size_t(i)];
        EXPECT_EQ(e[0], colours[size_t(i)].Red);
        EXPECT_EQ(e[1], colours[size_t(i)].Green);
        EXPECT_EQ(e[2], colours[size_t(i)].Blue);
    }
    if (p.transparent < 0) {
        EXPECT_TRUE(r.sink.transparency().empty());
    } else {
        ASSERT_EQ(r.sink.transparency().size(), size_t(p.colours));
        for (int i = 0; i < p.colours; ++i) EXPECT_EQ(r.sink.transparency()[size_t(i)], i == p.transparent ? 0 : 255);
    }
}

// A GIF of width x height with a four-colour table whose image data is `codes` (each a code and
// its width in bits, packed first bit first) in one sub-block, then `after` (the empty sub-block
// and the trailer, or less).
std::string gifOfCodes(uint16_t width, uint16_t height, std::initializer_list<std::pair<int, int>> codes,
                       const std::string& after = std::string("\0;", 2)) {
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    for (auto [code, size] : codes) {
        bits |= uint32_t(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8) data += char(bits & 0xFF);
    }
    if (count > 0) data += char(bits & 0xFF);
    std::string gif = "GIF89a";
    hostile::putLE(gif, width, 2);
    hostile::putLE(gif, height, 2);
    gif += std::string("\x81\x00\x00", 3) + std::string("\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff", 12);
    gif += ',';
    hostile::putLE(gif, 0, 4);
    hostile::putLE(gif, width, 2);
    hostile::putLE(gif, height, 2);
    gif += std::string("\x00\x02", 2) + char(data.size()) + data;
    return gif + after;
}

}  // namespace

TEST(GifReader, ReadsEveryKindIndexForIndex) {
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {
        {"two colours", {.width = 9, .height = 4, .colours = 2}},
        {"sixteen colours", {.width = 31, .height = 7, .colours = 16}},
        {"256 colours, wider than a batch of rows", {.width = 3000, .height = 70, .colours = 256}},
        {"the image's own colour table", {.width = 12, .height = 6, .colours = 8, .localTable = true}},
        {"interlaced, every pass", {.width = 10, .height = 13, .colours = 16, .interlaced = true}},
        {"interlaced, fewer rows than the first pass's step", {.width = 5, .height = 3, .interlaced = true}},
        {"a transparent colour", {.width = 8, .height = 8, .colours = 16, .transparent = 5}},
        {"frames after the first", {.width = 8, .height = 6, .colours = 4, .frames = 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPicture(readBytes(readGif, encoded(c.picture)), c.picture);
    }
}

TEST(GifReader, WhatFollowsTheLastPixelIsNoDamage) {
    const Picture p{.width = 20, .height = 9, .colours = 16};
    const std::string gif = encoded(p);
    Picture twoFrames = p;
    twoFrames.frames = 2;
    const std::string two = encoded(twoFrames);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        // As Python's IDLE icons once were.
        {"no trailer", gif.substr(0, gif.size() - 1)},
        {"bytes after the trailer", gif + "trailing bytes"},
        {"a second frame cut short", two.substr(0, gif.size() + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPicture(readBytes(readGif, c.bytes), p);
    }
    // Every pixel coded, then neither end code nor empty sub-block nor trailer.
    const Read r = readBytes(
        readGif, gifOfCodes(4, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}, ""));
    ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
    EXPECT_EQ(r.sink.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3}));
}

TEST(GifReader, NamesThePixelWhereTheDataEndsOrGoesWrong) {
    const Picture p{.width = 40, .height = 30, .colours = 256};
    const std::string gif = encoded(p);
    struct Case {
        const char* name;
        std::string bytes;
        Status status;
        const char* says;
    };
    const Case cases[] = {
        {"cut in the image data", gif.substr(0, gif.size() - 30), Status::MissingData,
         "the file ends in the LZW data at pixel "},
        {"an end code before the last pixel", gifOfCodes(4, 2, {{4, 3}, {0, 3}, {1, 3}, {5, 3}}), Status::MissingData,
         "the LZW data has its end code at pixel 3 of row 1 of 2"},
        {"the empty sub-block before the last pixel", gifOfCodes(4, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}}),
         Status::MissingData, "the LZW data ends at pixel 1 of row 2 of 2"},
        {"the file's end before the last pixel", gifOfCodes(4, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}}, ""),
         Status::MissingData, "the file ends in the LZW data at pixel 1 of row 2 of 2"},
        {"a code beyond the table", gifOfCodes(4, 2, {{4, 3}, {0, 3}, {7, 3}}), Status::CorruptData,
         "an LZW code beyond the table at pixel 2 of row 1 of 2"},
        {"a string code right after a clear code", gifOfCodes(4, 2, {{4, 3}, {6, 3}}), Status::CorruptData,
         "an LZW code beyond the table at pixel 1 of row 1 of 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDamage(readBytes(readGif, c.bytes).outcome, c.status, c.says);
    }
    // Interlaced data names the row where the pixel belongs: the second pass starts at row 5.
    std::string interlaced = gifOfCodes(2, 8, {{4, 3}, {0, 3}, {1, 3}, {0, 3}, {5, 4}});
    interlaced[34] = '\x40';  // the image descriptor's flags
    expectDamage(readBytes(readGif, interlaced).outcome, Status::MissingData,
                 "the LZW data has its end code at pixel 2 of row 5 of 8");
}

TEST(GifReader, AFileWithoutAColourTableIsReadAsGreyLevels) {
    const Picture p{.width = 6, .height = 4, .colours = 4};
    std::string gif = encoded(p);
    // The screen descriptor's table left out: its flag cleared, its 4 entries removed.
    gif[10] = char(gif[10] & 0x70);
    gif.erase(13, 3 * 4);
    const Read r = readBytes(readGif, gif);
    ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
    ASSERT_EQ(r.sink.palette().size(), 256u);
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(r.sink.palette()[i], (std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)}));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) EXPECT_EQ(r.sink.pixels[size_t(y * p.width + x)], indexAt(p, x, y));
}

TEST(GifReader, AHugeClaimOfZerosEndsInItsFirstRowWithoutThePicture) {
    // 25 KB of zero codes claiming 20000 x 20000: as the codes widen to 12 bits, fewer pixels than
    // the first row holds.
    RowsOnlySink sink;
    const std::string gif = hostile::gifOfZeros(20000, 20000, 25000);
    const auto start = std::chrono::steady_clock::now();
    const ReadOutcome outcome = readGif(ByteSource(std::string_view(gif)), ReadOptions{}, sink);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    expectDamage(outcome, Status::MissingData, "of row 1 of 20000");
    EXPECT_EQ(sink.rowsPut(), 0u);
}
