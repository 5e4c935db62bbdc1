// The PNG reader, in-process on files the test makes: with libpng's own writer for every kind of
// picture (each colour type and depth, transparency, interlacing, profile and resolution), and by
// hand for the damaged files (one stored deflate block, so that a cut falls on a known row) and the
// quirks real files have, which are no damage.
#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>
#include <zlib.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

using namespace quillmark;
using namespace quillmark::decode;

namespace {

// --- Files written by libpng ---

struct PngKind {
    const char* name;
    int colour;  // PNG_COLOR_TYPE_*
    int depth;
    bool interlaced = false;
    bool transparentColour = false;  // a tRNS chunk naming one grey level or colour
    bool paletteAlpha = false;       // a tRNS chunk of fewer entries than the palette
};

int channelsOf(int colour) {
    switch (colour) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// The file's sample c of pixel (x, y): every value of a small depth, a spread of 16-bit values.
uint32_t fileSample(const PngKind& k, uint32_t x, uint32_t y, int c) {
    if (k.depth == 16) return (x * 4099u + y * 3331u + uint32_t(c) * 20011u + x * y * 97u) & 0xFFFF;
    return (x * 3u + y * 5u + uint32_t(c) * 7u + x * y) % (1u << k.depth);
}

constexpr uint32_t kTransparentLevel = 1;  // the tRNS grey level (of every depth)
constexpr png_color_16 transparentColourOf(const PngKind& k) {
    png_color_16 c{};
    c.gray = kTransparentLevel;
    // A colour the pattern holds: that of pixel (1, 0).
    c.red = uint16_t(k.depth == 16 ? (4099u) & 0xFFFF : 3u % (1u << k.depth));
    c.green = uint16_t(k.depth == 16 ? (4099u + 20011u) & 0xFFFF : 10u % (1u << k.depth));
    c.blue = uint16_t(k.depth == 16 ? (4099u + 40022u) & 0xFFFF : 17u % (1u << k.depth));
    return c;
}

struct Extras {
    std::string profile;  // iCCP
    uint32_t dotsPerMeter = 0;
    double gamma = 0;  // gAMA
};

void collect(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

std::string writePng(const PngKind& k, uint32_t width, uint32_t height, const Extras& extras = {}) {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<png_byte>> rows(height);
    std::vector<png_bytep> pointers(height);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write " << k.name;
        return {};
    }
    png_set_write_fn(png, &file, collect, nullptr);
    png_set_IHDR(png, info, width, height, k.depth, k.colour, k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (k.colour == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(size_t(1) << k.depth);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = {png_byte(i * 37 + 5), png_byte(255 - i * 11), png_byte(i * i)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (k.paletteAlpha) {
            const png_byte alpha[] = {0, 128};
            png_set_tRNS(png, info, alpha, 2, nullptr);
        }
    }
    if (k.transparentColour) {
        png_color_16 colour = transparentColourOf(k);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (!extras.profile.empty())
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(extras.profile.data()), png_uint_32(extras.profile.size()));
    if (extras.dotsPerMeter)
        png_set_pHYs(png, info, extras.dotsPerMeter, extras.dotsPerMeter * 2, PNG_RESOLUTION_METER);
    if (extras.gamma > 0) png_set_gAMA(png, info, extras.gamma);
    const int channels = channelsOf(k.colour);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<png_byte>& row = rows[y];
        row.assign((size_t(width) * channels * k.depth + 7) / 8, 0);
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = fileSample(k, x, y, c);
                const size_t bit = (size_t(x) * channels + size_t(c)) * size_t(k.depth);
                if (k.depth == 16) {
                    row[bit / 8] = png_byte(v >> 8);
                    row[bit / 8 + 1] = png_byte(v);
                } else {
                    row[bit / 8] |= png_byte(v << (8 - k.depth - bit % 8));
                }
            }
        pointers[y] = row.data();
    }
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// What the reader must give for a file of kind `k`: the document's samples, 16-bit ones in the
// machine's order.
std::vector<uint8_t> expectedSamples(const PngKind& k, uint32_t width, uint32_t height) {
    const int channels = channelsOf(k.colour);
    const uint32_t most = (1u << k.depth) - 1;
    const png_color_16 clear = transparentColourOf(k);
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        if (k.depth != 16) {
            out.push_back(uint8_t(v));
            return;
        }
        const auto word = uint16_t(v);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
        out.insert(out.end(), bytes, bytes + 2);
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            bool matches = k.transparentColour;
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = fileSample(k, x, y, c);
                const uint32_t wanted = channels == 1 ? clear.gray
                                        : c == 0      ? clear.red
                                        : c == 1      ? clear.green
                                                      : clear.blue;
                matches = matches && v == wanted;
                if (k.colour == PNG_COLOR_TYPE_PALETTE || k.depth >= 8)
                    put(v);
                else
                    put(v * 255 / most);
            }
            if (k.transparentColour) put(matches ? 0 : k.depth == 16 ? 0xFFFF : 0xFF);
        }
    return out;
}

ReadOutcome readBytes(const std::string& file, PictureSink& sink, bool paper = false) {
    ReadOptions options;
    options.paper = paper;
    return readPicture(ImageFormat::Png, ByteSource(file), options, sink);
}

// --- Files made by hand ---

void putBE(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char(v >> (8 * i));
}

void chunk(std::string& png, const std::string& type, const std::string& data) {
    putBE(png, uint32_t(data.size()));
    png += type + data;
    putBE(png, uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>((type + data).data()),
                              uInt(type.size() + data.size()))));
}

std::string header(uint32_t width, uint32_t height, int depth, int colour) {
    std::string png = "\x89PNG\r\n\x1a\n", ihdr;
    putBE(ihdr, width);
    putBE(ihdr, height);
    ihdr += char(depth);
    ihdr += char(colour);
    ihdr += std::string(3, '\0');
    chunk(png, "IHDR", ihdr);
    return png;
}

// The filtered rows of an 8-bit grey picture of `width` x `rows`: filter byte 0, then x + 3y.
std::string greyRows(uint32_t width, uint32_t rows) {
    std::string raw;
    for (uint32_t y = 0; y < rows; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < width; ++x) raw += char(x + 3 * y);
    }
    return raw;
}

// `raw` as a zlib stream of one stored block.
std::string stored(const std::string& raw) {
    std::string z = "\x78\x01\x01";
    z += char(raw.size() & 0xFF);
    z += char(raw.size() >> 8);
    z += char(~raw.size() & 0xFF);
    z += char((~raw.size() >> 8) & 0xFF);
    z += raw;
    putBE(z, uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()))));
    return z;
}

constexpr uint32_t kWidth = 16, kHeight = 48;

// A whole 16 x 48 grey picture: its signature and IHDR, then `idat` chunks of the stored stream.
std::string handPng(const std::string& stream, const std::string& beforeData = "", const std::string& afterData = "",
                    bool end = true) {
    std::string png = header(kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY) + beforeData;
    chunk(png, "IDAT", stream);
    png += afterData;
    if (end) chunk(png, "IEND", "");
    return png;
}

std::vector<uint8_t> greyPixels(uint32_t rows) {
    const std::string raw = greyRows(kWidth, rows);
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < raw.size(); ++i)
        if (i % (kWidth + 1) != 0) pixels.push_back(uint8_t(raw[i]));
    return pixels;
}

// An ICC profile libpng takes: a monitor's RGB profile with one private tag of 256 bytes of noise
// (libpng reads no iCCP chunk shorter than 92 bytes).
std::string iccProfile() {
    std::string p(128 + 4 + 12 + 256, '\0');
    const auto set = [&](size_t at, const char* four) { std::memcpy(p.data() + at, four, 4); };
    const auto number = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    number(0, uint32_t(p.size()));
    p[8] = 4;  // version 4.0
    set(12, "mntr");
    set(16, "RGB ");
    set(20, "XYZ ");
    set(36, "acsp");
    // The D50 illuminant, as every profile states it.
    number(68, 0xF6D6);
    number(72, 0x10000);
    number(76, 0xD32D);
    number(128, 1);
    set(132, "zzzz");
    number(136, 144);
    number(140, 256);
    uint32_t seed = 1;
    for (size_t i = 144; i < p.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = char(seed >> 16);
    }
    return p;
}

// --- Every kind, read to its exact samples ---

TEST(PngReader, EveryKindReadsToItsSamples) {
    struct Expected {
        PngKind kind;
        Kind shape;
        uint32_t depth;
        bool alpha;
    };
    const Expected cases[] = {
        {{"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1}, Kind::Grey, 8, false},
        {{"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2}, Kind::Grey, 8, false},
        {{"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4}, Kind::Grey, 8, false},
        {{"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8}, Kind::Grey, 8, false},
        {{"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16}, Kind::Grey, 16, false},
        {{"grey 2-bit with a transparent level", PNG_COLOR_TYPE_GRAY, 2, false, true}, Kind::Grey, 8, true},
        {{"grey 8-bit with a transparent level", PNG_COLOR_TYPE_GRAY, 8, false, true}, Kind::Grey, 8, true},
        {{"grey 16-bit with a transparent level", PNG_COLOR_TYPE_GRAY, 16, false, true}, Kind::Grey, 16, true},
        {{"grey and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8}, Kind::Grey, 8, true},
        {{"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16}, Kind::Grey, 16, true},
        {{"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8}, Kind::Rgb, 8, false},
        {{"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16}, Kind::Rgb, 16, false},
        {{"RGB 8-bit with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true}, Kind::Rgb, 8, true},
        {{"RGB 16-bit with a transparent colour", PNG_COLOR_TYPE_RGB, 16, false, true}, Kind::Rgb, 16, true},
        {{"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8}, Kind::Rgb, 8, true},
        {{"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16}, Kind::Rgb, 16, true},
        {{"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1}, Kind::Indexed, 8, false},
        {{"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2}, Kind::Indexed, 8, false},
        {{"palette 4-bit with transparency", PNG_COLOR_TYPE_PALETTE, 4, false, false, true}, Kind::Indexed, 8, false},
        {{"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8}, Kind::Indexed, 8, false},
        {{"interlaced grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, true}, Kind::Grey, 8, false},
        {{"interlaced palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, true}, Kind::Indexed, 8, false},
        {{"interlaced RGB 8-bit with a transparent colour", PNG_COLOR_TYPE_RGB, 8, true, true}, Kind::Rgb, 8, true},
        {{"interlaced RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, true}, Kind::Rgb, 16, true},
    };
    // Odd sizes: rows that end inside a byte, interlace passes that miss columns.
    const uint32_t width = 37, height = 23;
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.kind.name);
        MemorySink sink;
        const ReadOutcome outcome = readBytes(writePng(e.kind, width, height), sink);
        ASSERT_EQ(outcome.status, Status::Decoded) << outcome.message;
        EXPECT_EQ(sink.shape().width, width);
        EXPECT_EQ(sink.shape().height, height);
        EXPECT_EQ(sink.shape().kind, e.shape);
        EXPECT_EQ(sink.shape().depth, e.depth);
        EXPECT_EQ(sink.shape().alpha, e.alpha);
        EXPECT_TRUE(sink.pixels == expectedSamples(e.kind, width, height));
        if (e.kind.colour == PNG_COLOR_TYPE_PALETTE) {
            ASSERT_EQ(sink.palette().size(), size_t(1) << e.kind.depth);
            EXPECT_EQ(sink.palette()[1], (std::array<uint8_t, 3>{42, 244, 1}));
            const std::vector<uint8_t> table =
                e.kind.paletteAlpha ? std::vector<uint8_t>{0, 128} : std::vector<uint8_t>{};
            EXPECT_EQ(sink.transparency(), table);
        } else {
            EXPECT_TRUE(sink.palette().empty());
        }
        EXPECT_TRUE(sink.profile.empty());
    }
}

TEST(PngReader, ProfileAndResolutionAreCarried) {
    const PngKind rgb{"RGB", PNG_COLOR_TYPE_RGB, 8};
    MemorySink sink;
    ASSERT_EQ(readBytes(writePng(rgb, 4, 4, {iccProfile(), 5906}), sink).status, Status::Decoded);
    EXPECT_EQ(std::string(sink.profile.begin(), sink.profile.end()), iccProfile());
    EXPECT_EQ(sink.dotsPerMeterX, 5906u);
    EXPECT_EQ(sink.dotsPerMeterY, 2 * 5906u);

    // A profile whose deflated data is damaged is left out; the picture is whole.
    const std::string profile = iccProfile();
    uLongf size = compressBound(uLong(profile.size()));
    std::string deflated(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                        reinterpret_cast<const Bytef*>(profile.data()), uLong(profile.size()), 9),
              Z_OK);
    deflated.resize(size);
    deflated[size / 2] ^= 0x55;
    std::string damagedProfile;
    chunk(damagedProfile, "iCCP", std::string("test\0\0", 6) + deflated);
    std::string damaged = writePng(rgb, 4, 4);
    damaged.insert(8 + 25, damagedProfile);
    MemorySink withoutProfile;
    const ReadOutcome outcome = readBytes(damaged, withoutProfile);
    EXPECT_EQ(outcome.status, Status::Decoded) << outcome.message;
    EXPECT_TRUE(withoutProfile.profile.empty());
    EXPECT_TRUE(withoutProfile.pixels == expectedSamples(rgb, 4, 4));
}

// Documents keep the samples as stored; papers have the file's gamma applied for a screen of 2.2,
// as papers have always been read.
TEST(PngReader, PapersHaveTheFilesGammaApplied) {
    const PngKind grey{"grey", PNG_COLOR_TYPE_GRAY, 8};
    const std::string file = writePng(grey, 32, 8, {{}, 0, 1.0});
    MemorySink document, paper;
    ASSERT_EQ(readBytes(file, document).status, Status::Decoded);
    ASSERT_EQ(readBytes(file, paper, true).status, Status::Decoded);
    EXPECT_TRUE(document.pixels == expectedSamples(grey, 32, 8));
    for (size_t i = 0; i < paper.pixels.size(); ++i) {
        const double corrected = 255 * std::pow(document.pixels[i] / 255.0, 1 / 2.2);
        EXPECT_NEAR(paper.pixels[i], corrected, 1.0) << "sample " << i;
    }
    // Without a gAMA chunk papers are read as stored.
    MemorySink plain;
    ASSERT_EQ(readBytes(writePng(grey, 32, 8), plain, true).status, Status::Decoded);
    EXPECT_TRUE(plain.pixels == document.pixels);
}

// --- Damage: the reader stops where the data does, and names the row ---

TEST(PngReader, DamagedImageDataIsRefusedNamingTheRow) {
    const std::string whole = handPng(stored(greyRows(kWidth, kHeight)));
    const size_t rowsAt = whole.find("IDAT") + 4 + 7;  // after zlib's header and the stored block's
    std::string crcBroken = whole;
    crcBroken[whole.find("IEND") - 8] ^= 1;  // the IDAT chunk's CRC

    // Two IDAT chunks, the first of 20 rows and a broken CRC: libpng checks it as it moves on.
    const std::string stream = stored(greyRows(kWidth, kHeight));
    const size_t split = 7 + 20 * (kWidth + 1);
    std::string twoChunks = header(kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY);
    chunk(twoChunks, "IDAT", stream.substr(0, split));
    twoChunks[twoChunks.size() - 1] ^= 1;
    chunk(twoChunks, "IDAT", stream.substr(split));
    chunk(twoChunks, "IEND", "");

    // 16 rows and half of the next in a stored block that is not the last, then a block of the
    // reserved type.
    std::string badBlock = "\x78\x01";
    const std::string sixteen = greyRows(kWidth, 17).substr(0, 16 * (kWidth + 1) + 8);
    badBlock += char(0);
    badBlock += char(sixteen.size() & 0xFF);
    badBlock += char(sixteen.size() >> 8);
    badBlock += char(~sixteen.size() & 0xFF);
    badBlock += char((~sixteen.size() >> 8) & 0xFF);
    badBlock += sixteen + "\x07";
    std::string badFilter = greyRows(kWidth, kHeight);
    badFilter[16 * (kWidth + 1)] = 9;  // row 17's filter type

    struct Case {
        const char* name;
        std::string file;
        Status status;
        std::string message;
    };
    const Case cases[] = {
        {"cut inside row 17", whole.substr(0, rowsAt + 16 * (kWidth + 1) + 5), Status::MissingData,
         "the image data ends at row 17 of 48"},
        {"cut before the image data", whole.substr(0, whole.find("IDAT") - 2), Status::MissingData,
         "the file ends before its image data"},
        {"a whole stream of 20 rows", handPng(stored(greyRows(kWidth, 20))), Status::MissingData,
         "the image data ends at row 21 of 48"},
        {"no image data at all", header(kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY) + whole.substr(whole.find("IEND") - 4),
         Status::MissingData, "the file has no image data"},
        {"a corrupt deflate block after 16 rows", handPng(badBlock), Status::CorruptData,
         "the image data is corrupt at row 17 of 48 (invalid block type)"},
        {"an unknown filter type in row 17", handPng(stored(badFilter)), Status::CorruptData,
         "the image data is corrupt at row 17 of 48 (bad adaptive filter value)"},
        {"the only IDAT's CRC broken", crcBroken, Status::CorruptData,
         "the image data fails its CRC check at row 48 of 48"},
        {"the first of two IDATs with a broken CRC", twoChunks, Status::CorruptData,
         "the image data fails its CRC check at row 21 of 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        const ReadOutcome outcome = readBytes(c.file, sink);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST(PngReader, InterlacedDataCutShortIsRefusedNamingThePass) {
    const PngKind rgb{"interlaced RGB", PNG_COLOR_TYPE_RGB, 8, true};
    const std::string whole = writePng(rgb, 64, 64);
    MemorySink sink;
    const ReadOutcome outcome = readBytes(whole.substr(0, whole.size() * 2 / 3), sink);
    EXPECT_EQ(outcome.status, Status::MissingData);
    EXPECT_NE(outcome.message.find("in interlace pass "), std::string::npos) << outcome.message;
    EXPECT_EQ(sink.rowsPut(), 0u);
}

// Every cut of a file is refused as missing data until the last row's data is in, and taken after:
// what follows is the stream's checksum, the chunk's CRC and the end chunk.
TEST(PngReader, EveryCutBeforeTheLastRowIsMissingData) {
    const std::string whole = handPng(stored(greyRows(kWidth, kHeight)));
    const size_t lastRowEnds = whole.find("IDAT") + 4 + 7 + kHeight * (kWidth + 1);
    for (size_t cut = 8 + 25; cut < whole.size(); ++cut) {
        MemorySink sink;
        const ReadOutcome outcome = readBytes(whole.substr(0, cut), sink);
        if (cut < lastRowEnds) {
            ASSERT_EQ(outcome.status, Status::MissingData) << "cut at " << cut;
        } else {
            ASSERT_EQ(outcome.status, Status::Decoded) << "cut at " << cut << ": " << outcome.message;
            ASSERT_TRUE(sink.pixels == greyPixels(kHeight));
        }
    }
}

// --- What real files hold beside their picture is no damage ---

TEST(PngReader, ExtraAndUnknownPartsAreNoDamage) {
    std::string badText;
    chunk(badText, "tEXt", std::string("Comment\0made by hand", 20));
    badText[badText.size() - 1] ^= 1;
    std::string unknown;
    chunk(unknown, "quIk", "private data");
    std::string extraIdat;
    chunk(extraIdat, "IDAT", stored("left over"));
    const std::string rows = greyRows(kWidth, kHeight);
    // Compressed data after the last row, and bytes after the stream's end in its chunk.
    const std::string moreRows = stored(rows + greyRows(kWidth, 2));
    const std::string trailing = stored(rows) + "trailing bytes";

    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"an ancillary chunk with a broken CRC", handPng(stored(rows), badText)},
        {"an unknown ancillary chunk", handPng(stored(rows), unknown, unknown)},
        {"no IEND", handPng(stored(rows), "", "", false)},
        {"rows beyond the last", handPng(moreRows)},
        {"bytes after the stream in its chunk", handPng(trailing)},
        {"an IDAT after the stream's end", handPng(stored(rows), "", extraIdat)},
        {"bytes after IEND", handPng(stored(rows)) + "\0\0garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        const ReadOutcome outcome = readBytes(c.file, sink);
        ASSERT_EQ(outcome.status, Status::Decoded) << outcome.message;
        EXPECT_TRUE(sink.pixels == greyPixels(kHeight));
    }
}

// --- A small file claiming a huge picture costs the rows it holds ---

// Keeps no rows: counts them, and the memory the process has mapped while they arrive.
class CountingSink : public PictureSink {
public:
    size_t mostMapped = 0;
    bool setProfile(const uint8_t*, size_t) override { return true; }
    void setResolution(uint32_t, uint32_t) override {}

protected:
    bool accept(const PictureShape&) override { return true; }
    bool storeRows(uint32_t, uint32_t, const uint8_t*) override {
        mostMapped = std::max(mostMapped, mallinfo2().hblkhd);
        return true;
    }
};

TEST(PngReader, ASmallFileClaimingAHugePictureCostsItsRows) {
    const uint32_t side = 20000;
    std::string raw;
    for (uint32_t y = 0; y < 20; ++y) raw += std::string(1 + size_t(side) * 3, '\0');
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), 9),
              Z_OK);
    z.resize(size);
    std::string png = header(side, side, 8, PNG_COLOR_TYPE_RGB);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");

    CountingSink sink;
    const auto started = std::chrono::steady_clock::now();
    const ReadOutcome outcome = readBytes(png, sink);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(outcome.status, Status::MissingData);
    EXPECT_EQ(outcome.message, "the image data ends at row 21 of 20000");
    EXPECT_LT(sink.rowsPut(), 21u);
    // Far less than the 1.2 GB picture (a sanitizer's allocator reports nothing).
    EXPECT_LT(sink.mostMapped, size_t(16) << 20);
}

}  // namespace
