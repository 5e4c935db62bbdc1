// Image files in and out of the host's document: mode, depth and samples survive a round trip,
// each format's header declares the size its pixels decode to, 16-bit samples map to the host range
// and back, CMYK follows the file's ink convention on disk, formats that cannot hold an image (its
// shape or its size) or are never written are refused, a profile goes only with pixels of its
// colour space, and a failed write is one line with no library's own on standard error.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hostapp/image_file.h"
#include "icc_fixture.h"
#include "jpeg_files.h"
#include "test_paths.h"

using namespace quillmark;
namespace fs = std::filesystem;

namespace {

Document patterned(int16 mode, int16 planes, int32 depth, bool alpha) {
    Document doc = makeDocument(5, 3, mode, planes, depth, alpha);
    // For 16-bit documents the samples top out at 32768, the host's range (fileToHost16 maps 65535
    // to 32768 in the HostRange test), not at 65535.
    const uint32 max = depth == 16 ? 32768 : 255;
    uint32 seed = 12345;
    for (int32 y = 0; y < doc.height; ++y)
        for (int32 x = 0; x < doc.width; ++x)
            for (int p = 0; p < planes; ++p) {
                // One step of a linear congruential generator; unsigned arithmetic wraps modulo
                // 2^32, so the fixed seed gives the same pattern on every run.
                seed = seed * 1103515245u + 12345u;
                // The shift drops the low bits, which cycle quickly in such a generator, and the
                // modulo keeps each value in 0..max, e.g. 0..255 for 8-bit planes.
                doc.setSample(x, y, p, uint16((seed >> 8) % (max + 1)));
            }
    // The first plane of the first two pixels is forced to 0 and to max, so every shape's round
    // trip carries both ends of its range whatever the generator drew.
    doc.setSample(0, 0, 0, 0);
    doc.setSample(1, 0, 0, uint16(max));
    // Indexed samples can be any of 0..255, so the palette gets all 256 entries and every drawn
    // index names one.
    if (mode == plugInModeIndexedColor)
        for (int i = 0; i < 256; ++i) doc.palette.push_back({uint8(i), uint8(255 - i), uint8(i / 2)});
    return doc;
}

// Compares the shape and both sample stores, bytes and words; the palette and transparency table
// are left out, so callers compare those separately for indexed documents.
bool sameSamples(const Document& a, const Document& b) {
    return a.width == b.width && a.height == b.height && a.mode == b.mode && a.planes == b.planes &&
           a.depth == b.depth && a.hasTransparency == b.hasTransparency && a.bytes == b.bytes && a.words == b.words;
}

}  // namespace

// File samples span 0..65535 and host samples 0..32768: 65535 maps to 32768 and 32768 to 16384,
// and a host value above the range (40000) still writes as 65535.
TEST(HostRange, SixteenBitFileSamplesMapToTheHostRangeAndBack) {
    EXPECT_EQ(fileToHost16(0), 0);
    EXPECT_EQ(fileToHost16(65535), 32768);
    EXPECT_EQ(fileToHost16(32768), 16384);
    EXPECT_EQ(hostToFile16(32768), 65535);
    EXPECT_EQ(hostToFile16(40000), 65535);
    // Every host value, checked one by one, survives a trip to the file and back, so hostToFile16
    // never sends two host values to the same file value.
    for (uint32 h = 0; h <= 32768; ++h) ASSERT_EQ(fileToHost16(hostToFile16(uint16(h))), h);
    // The loop starts at 1 so that v - 1 never wraps, and it checks that reading never reverses
    // the order of any two neighbouring file values.
    for (uint32 v = 1; v <= 65535; ++v) ASSERT_LE(fileToHost16(uint16(v - 1)), fileToHost16(uint16(v)));
}

namespace {

// A file and the shape of the document written to it.
struct ShapeCase {
    // The extension of the file name picks the format; alpha marks the last plane as transparency.
    const char* file;
    int16 mode, planes;
    int32 depth;
    bool alpha;
};

}  // namespace

TEST(ImageFile, EveryKeptShapeSurvivesARoundTrip) {
    const ShapeCase cases[] = {
        {"rgb.png", plugInModeRGBColor, 3, 8, false},     {"rgba.png", plugInModeRGBColor, 4, 8, true},
        {"rgb.tif", plugInModeRGBColor, 3, 8, false},     {"rgb.bmp", plugInModeRGBColor, 3, 8, false},
        {"rgba.tga", plugInModeRGBColor, 4, 8, true},     {"rgb16.png", plugInModeRGB48, 3, 16, false},
        {"rgba16.tif", plugInModeRGB48, 4, 16, true},     {"cmyk.tif", plugInModeCMYKColor, 4, 8, false},
        {"cmyk16.tif", plugInModeCMYK64, 4, 16, false},   {"grey.png", plugInModeGrayScale, 1, 8, false},
        {"grey16.tif", plugInModeGray16, 1, 16, false},   {"indexed.png", plugInModeIndexedColor, 1, 8, false},
    };
    // The count of files at the end assumes this directory holds nothing before the loop writes
    // into it.
    const fs::path dir = qmtest::scratchDir("image-round-trip");
    for (const ShapeCase& c : cases) {
        const Document doc = patterned(c.mode, c.planes, c.depth, c.alpha);
        std::string error;
        // An ASSERT stops the test at the first format that fails and names the file and the
        // writer's reason.
        ASSERT_TRUE(writeImageFile(dir / c.file, doc, error)) << c.file << ": " << error;
        Document back;
        ASSERT_TRUE(readImageFile(dir / c.file, back, error)) << c.file << ": " << error;
        EXPECT_TRUE(sameSamples(doc, back)) << c.file << " came back as " << describeShape(back);
        // sameSamples ignores the palette, so indexed files have theirs compared here.
        if (c.mode == plugInModeIndexedColor) {
            EXPECT_EQ(back.palette, doc.palette);
        }
    }
    // Nothing but the written files: no temporary file is left behind.
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())), std::size(cases));
}

TEST(ImageFile, EachFormatsHeaderDeclaresTheSizeItsPixelsDecodeTo) {
    const fs::path dir = qmtest::scratchDir("declared-formats");
    const ShapeCase cases[] = {
        {"rgb.png", plugInModeRGBColor, 3, 8, false},     {"rgba16.png", plugInModeRGB48, 4, 16, true},
        {"grey.png", plugInModeGrayScale, 1, 8, false},   {"grey16.png", plugInModeGray16, 1, 16, false},
        {"indexed.png", plugInModeIndexedColor, 1, 8, false}, {"cmyk16.tif", plugInModeCMYK64, 4, 16, false},
        {"cmyk.tif", plugInModeCMYKColor, 4, 8, false},   {"grey16.tif", plugInModeGray16, 1, 16, false},
        {"indexed.tif", plugInModeIndexedColor, 1, 8, false}, {"rgb.jpg", plugInModeRGBColor, 3, 8, false},
        {"grey.jpg", plugInModeGrayScale, 1, 8, false},   {"rgba.bmp", plugInModeRGBColor, 4, 8, true},
        {"grey.bmp", plugInModeGrayScale, 1, 8, false},   {"rgb.tga", plugInModeRGBColor, 3, 8, false},
        {"rgba.tga", plugInModeRGBColor, 4, 8, true},     {"indexed.gif", plugInModeIndexedColor, 1, 8, false},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.file);
        // 67 x 45 are odd sizes: an 8-bit RGB row is 201 bytes, not a multiple of four, so the
        // header's figures must match pixels that do not divide evenly into words.
        Document written = makeDocument(67, 45, c.mode, c.planes, c.depth, c.alpha);
        // Transparency in use: a BMP whose fourth bytes are 0 everywhere is read without it.
        if (c.alpha)
            for (int32 y = 0; y < written.height; ++y)
                for (int32 x = 0; x < written.width; ++x) written.setSample(x, y, c.planes - 1, 200);
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / c.file, written, error)) << error;
        Document read;
        ASSERT_TRUE(readImageFile(dir / c.file, read, error)) << error;
        const fs::path path = dir / c.file;
        // Reads the file whole through istreambuf_iterator, which keeps every byte, white space
        // included, unlike formatted extraction.
        const std::string bytes = [&] {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // The source views the string rather than owning it, so bytes must outlive source and
        // header; both are declared in this order within one iteration.
        const ByteSource source{std::string_view(bytes)};
        ImageHeader header;
        // The format is sniffed from the bytes together with the name; the ASSERT stops the case
        // if the header cannot be read.
        ASSERT_TRUE(readImageHeader(sniffImageFormat(source, c.file), source, header));
        // The header must agree with what the full reader produced, not merely with the written
        // document, since some formats come back in another shape.
        EXPECT_EQ(header.width, uint64_t(read.width));
        EXPECT_EQ(header.height, uint64_t(read.height));
        // Bytes per pixel are planes times bytes per sample: 16-bit RGBA gives 4 x 2 = 8, 8-bit
        // grey gives 1.
        EXPECT_EQ(header.documentBytesPerPixel, uint32_t(read.planes * read.bytesPerSample()));
        EXPECT_TRUE(header.holdsItsPicture());
        // The byte count declared from the path alone must equal the decoded pixels: for 16-bit
        // grey PNG 67 x 45 x 1 x 2 = 6030 bytes.
        EXPECT_EQ(declaredSampleBytes(path), uint64_t(67 * 45 * read.planes * read.bytesPerSample()));
    }
}

// The writer makes each of these files, yet the reader refuses them all with one message that
// lists the formats it does read.
TEST(ImageFile, FilesOfOtherFormatsAreRefusedUnreadWithTheFormatsThatAreRead) {
    const fs::path dir = qmtest::scratchDir("other-formats");
    const Document written = makeDocument(16, 16, plugInModeRGBColor, 3, 8, false);
    // One 16 x 16 RGB document serves every format here, since each of the five is written
    // successfully first.
    for (const char* file : {"rgb.psd", "rgb.webp", "rgb.ppm", "rgb.ico", "rgb.xpm"}) {
        SCOPED_TRACE(file);
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / file, written, error)) << error;
        Document read;
        EXPECT_FALSE(readImageFile(dir / file, read, error));
        EXPECT_EQ(error, (dir / file).string() +
                             ": not an image file quillmark reads; it reads PNG, JPEG, TIFF, BMP, TGA, GIF and "
                             "OpenRaster files");
        // A refused format declares no sample bytes, so its size is 0 rather than a guess.
        EXPECT_EQ(declaredSampleBytes(dir / file), 0u);
    }
}

TEST(ImageFile, ChannelOrderAndInkConventionMatchTheFile) {
    const fs::path dir = qmtest::scratchDir("image-conventions");
    // An RGBA pixel and a CMYK pixel written by FreeImage itself.
    FIBITMAP* rgba = FreeImage_Allocate(1, 1, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    BYTE* px = FreeImage_GetScanLine(rgba, 0);
    // Comma operators chain the four stores into one statement; the order of stores does not
    // matter.
    px[FI_RGBA_RED] = 10, px[FI_RGBA_GREEN] = 20, px[FI_RGBA_BLUE] = 30, px[FI_RGBA_ALPHA] = 40;
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, rgba, (dir / "rgba.png").c_str(), 0));
    FreeImage_Unload(rgba);
    // A plain 32-bit bitmap whose four bytes become C, M, Y and K once the profile flag below
    // marks it as CMYK and TIFF_CMYK is used to save it.
    FIBITMAP* cmyk = FreeImage_Allocate(1, 1, 32);
    px = FreeImage_GetScanLine(cmyk, 0);
    px[0] = 255, px[1] = 0, px[2] = 100, px[3] = 5;  // ink amounts: full cyan, no magenta
    FreeImage_GetICCProfile(cmyk)->flags |= FIICC_COLOR_IS_CMYK;
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, cmyk, (dir / "cmyk.tif").c_str(), TIFF_CMYK));
    FreeImage_Unload(cmyk);

    Document doc;
    std::string error;
    // The host document keeps R, G, B, A in that order whatever order FreeImage holds them in
    // memory.
    ASSERT_TRUE(readImageFile(dir / "rgba.png", doc, error)) << error;
    EXPECT_EQ(doc.planes, 4);
    EXPECT_EQ(std::vector<uint8_t>(doc.bytes.begin(), doc.bytes.end()), (std::vector<uint8_t>{10, 20, 30, 40}));
    ASSERT_TRUE(readImageFile(dir / "cmyk.tif", doc, error)) << error;
    // Inks are stored as 255 minus the amount: 255, 0, 100 and 5 read as 0, 255, 155 and 250.
    EXPECT_EQ(doc.mode, plugInModeCMYKColor);
    // The host keeps 255 for no ink.
    EXPECT_EQ(std::vector<uint8_t>(doc.bytes.begin(), doc.bytes.end()), (std::vector<uint8_t>{0, 255, 155, 250}));

    // Writing inverts again, so the file gets back the ink amounts FreeImage wrote: 0 becomes 255
    // and 155 becomes 100.
    ASSERT_TRUE(writeImageFile(dir / "again.tif", doc, error)) << error;
    FIBITMAP* again = FreeImage_Load(FIF_TIFF, (dir / "again.tif").c_str(), TIFF_CMYK);
    ASSERT_NE(again, nullptr);
    px = FreeImage_GetScanLine(again, 0);
    // The reloaded bitmap must carry the CMYK flag, so the written TIFF is marked as CMYK rather
    // than RGB.
    EXPECT_EQ(FreeImage_GetICCProfile(again)->flags & FIICC_COLOR_IS_CMYK, FIICC_COLOR_IS_CMYK);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 100);
    FreeImage_Unload(again);
}

TEST(ImageFile, ACmykJpegComesInAsRgbWithoutItsCmykProfile) {
    // An Adobe CMYK JPEG (inks stored inverted) of full cyan carrying a CMYK profile, as
    // prepress tools write them.
    const std::string cyan = jpegfiles::encoded(16, 8, {.components = 4, .quality = 100, .profileSpace = "CMYK"},
                                                [](int, int, int c) { return c == 0 ? 0 : 255; });
    // A 16 x 8 picture whose first component is 0 and the rest 255 in every pixel; the stream is
    // written to disk byte for byte.
    const fs::path dir = qmtest::scratchDir("cmyk-jpeg");
    std::ofstream(dir / "cmyk.jpg", std::ios::binary) << cyan;

    Document doc;
    std::string error;
    ASSERT_TRUE(readImageFile(dir / "cmyk.jpg", doc, error)) << error;
    // The reader turns the CMYK JPEG into RGB: full cyan becomes red 0, green 255, blue 255, as
    // the next check shows for the first pixel.
    EXPECT_EQ(doc.mode, plugInModeRGBColor);
    EXPECT_EQ(std::vector<uint8_t>(doc.bytes.begin(), doc.bytes.begin() + 3), (std::vector<uint8_t>{0, 255, 255}));
    // Once the pixels are RGB the CMYK profile no longer describes them, so the document keeps no
    // profile at all.
    EXPECT_TRUE(doc.iccProfile.empty());
    // PNG takes no CMYK profile with RGB pixels; TIFF is left untagged.
    EXPECT_TRUE(writeImageFile(dir / "out.png", doc, error)) << error;
    // Unlike the PNG write above, this one must succeed for the TIFF to be reopened, hence ASSERT
    // rather than EXPECT.
    ASSERT_TRUE(writeImageFile(dir / "out.tif", doc, error)) << error;
    FIBITMAP* tiff = FreeImage_Load(FIF_TIFF, (dir / "out.tif").c_str(), 0);
    ASSERT_NE(tiff, nullptr);
    // The reopened TIFF has a profile of size 0, so nothing was tagged.
    EXPECT_EQ(FreeImage_GetICCProfile(tiff)->size, 0);
    FreeImage_Unload(tiff);
}

// whyCannotWrite returns an empty string for a writable name and shape, and otherwise the reason,
// which is checked word for word for one case at the end.
TEST(ImageFile, FormatsThatCannotHoldTheImageAreRefused) {
    struct Case {
        const char* file;
        int16 mode, planes;
        int32 depth;
        bool alpha;
        bool writable;
    };
    const Case cases[] = {
        {"a.png", plugInModeCMYKColor, 4, 8, false, false}, {"a.jpg", plugInModeCMYK64, 4, 16, false, false},
        {"a.jpg", plugInModeRGBColor, 4, 8, true, false},   {"a.bmp", plugInModeRGB48, 3, 16, false, false},
        {"a.gif", plugInModeRGBColor, 3, 8, false, false},  {"a.unknown", plugInModeRGBColor, 3, 8, false, false},
        {"a.jpg", plugInModeGrayScale, 1, 8, false, true},  {"a.jpeg", plugInModeRGBColor, 3, 8, false, true},
        {"a.png", plugInModeRGB48, 4, 16, true, true},      {"a.TIFF", plugInModeCMYK64, 4, 16, false, true},
        {"a.gif", plugInModeIndexedColor, 1, 8, false, true},
    };
    for (const Case& c : cases) {
        const Document doc = makeDocument(2, 2, c.mode, c.planes, c.depth, c.alpha);
        // The cases show extensions matched without regard to case (a.TIFF) and with alternate
        // spellings (a.jpeg); .unknown is refused.
        EXPECT_EQ(whyCannotWrite(c.file, doc).empty(), c.writable) << c.file << " " << describeShape(doc);
    }
    EXPECT_EQ(whyCannotWrite("a.png", makeDocument(2, 2, plugInModeCMYKColor, 4, 8, false)),
              "the PNG format cannot hold 8-bit CMYK images: it holds grey, indexed colour and RGB images; write a "
              "TIFF file (.tif) to keep it CMYK");
}

// Each pair of cases brackets a format's limit: JPEG takes 65500 pixels a side and refuses 65501
// either way, GIF and TGA take 65535, WebP 16383, PNG 1000000 wide, PSD 300000, and ICO only
// squares from 16 to 256.
TEST(ImageFile, FormatsRefuseSizesTheirWritersCannotHoldAndWriteTheLargestTheyCan) {
    const fs::path dir = qmtest::scratchDir("image-sizes");
    struct Case {
        const char* file;
        int16 mode, planes;
        int32 width, height;
        bool writable;
    };
    const Case cases[] = {
        {"wide.jpg", plugInModeRGBColor, 3, 65500, 1, true},    {"wide.jpg", plugInModeRGBColor, 3, 65501, 1, false},
        {"tall.jpeg", plugInModeGrayScale, 1, 1, 65501, false}, {"wide.gif", plugInModeIndexedColor, 1, 65535, 1, true},
        {"wide.gif", plugInModeIndexedColor, 1, 65536, 1, false}, {"wide.tga", plugInModeRGBColor, 4, 65535, 1, true},
        {"tall.tga", plugInModeRGBColor, 3, 1, 65536, false},   {"wide.webp", plugInModeRGBColor, 3, 16383, 1, true},
        {"wide.webp", plugInModeRGBColor, 3, 16384, 1, false},  {"wide.png", plugInModeRGBColor, 3, 1000000, 1, true},
        {"wide.png", plugInModeRGBColor, 3, 1000001, 1, false}, {"wide.psd", plugInModeRGBColor, 3, 300000, 1, true},
        {"wide.psd", plugInModeRGBColor, 3, 300001, 1, false},  {"icon.ico", plugInModeRGBColor, 3, 256, 256, true},
        {"icon.ico", plugInModeRGBColor, 3, 257, 257, false},   {"icon.ico", plugInModeRGBColor, 3, 32, 16, false},
        {"wide.tif", plugInModeRGBColor, 3, 1000001, 1, true},  {"wide.bmp", plugInModeRGBColor, 3, 1000001, 1, true},
        {"icon.ico", plugInModeRGBColor, 3, 16, 16, true},      {"icon.ico", plugInModeRGBColor, 3, 15, 15, false},
        {"small.j2k", plugInModeRGBColor, 3, 32, 32, true},     {"small.jp2", plugInModeGrayScale, 1, 32, 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        // All sizes use 8-bit samples, and four-plane cases carry transparency so the alpha plane
        // is counted.
        const Document doc = makeDocument(c.width, c.height, c.mode, c.planes, 8, c.planes == 4);
        const std::string why = whyCannotWrite(c.file, doc);
        EXPECT_EQ(why.empty(), c.writable) << why;
        // A refusal must name the size as "W x H pixels", e.g. "65501 x 1 pixels".
        if (!c.writable) {
            EXPECT_NE(why.find(std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels"),
                      std::string::npos)
                << why;
            continue;
        }
        // The writer takes what the table lets through, and the file reads back at that size (in
        // the formats quillmark reads).
        std::string error;
        // Only shapes the table accepts reach the writer, and it must take each of them, including
        // a million-pixel row.
        ASSERT_TRUE(writeImageFile(dir / c.file, doc, error)) << error;
        // Formats the host does not read, or does not read back here, are written but not checked
        // for size.
        if (const fs::path ext = fs::path(c.file).extension();
            ext == ".webp" || ext == ".psd" || ext == ".ico" || ext == ".j2k")
            continue;
        Document again;
        ASSERT_TRUE(readImageFile(dir / c.file, again, error)) << error;
        EXPECT_EQ(again.width, c.width);
        EXPECT_EQ(again.height, c.height);
    }
    // BMP keeps its sizes in 32 bits: more than 4 GiB of pixels cannot be stated.
    EXPECT_EQ(whySizeDoesNotFit(FIF_BMP, 40000, 35791, 3), "");
    EXPECT_NE(whySizeDoesNotFit(FIF_BMP, 40000, 35792, 3).find("holds at most 4 GiB of pixels"), std::string::npos);
}

TEST(ImageFile, BadFilesGiveAReasonAndNoDocument) {
    const fs::path dir = qmtest::scratchDir("image-bad");
    // A file named .png whose bytes are plain text, so the name alone cannot make it an image.
    std::ofstream(dir / "garbage.png") << "this is no picture";
    std::string error;
    // A valid PNG is written first so that half of it can be kept, giving a file that starts
    // correctly but ends early.
    ASSERT_TRUE(writeImageFile(dir / "whole.png", patterned(plugInModeRGBColor, 3, 8, false), error));
    {
        std::ifstream whole(dir / "whole.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        std::ofstream(dir / "truncated.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    struct Case {
        fs::path path;
        const char* says;
    };
    // Each reason is matched as a substring of the error, since the path precedes it.
    const Case cases[] = {
        {dir / "missing.png", "no such file"},
        {dir, "not a file"},
        {dir / "garbage.png", "not an image file"},
        {dir / "truncated.png", "truncated.png: the file is damaged (premature end of data)"},
    };
    for (const Case& c : cases) {
        Document doc;
        error.clear();
        EXPECT_FALSE(readImageFile(c.path, doc, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // A failed read leaves width 0: no partial document is handed back.
        EXPECT_EQ(doc.width, 0);
    }
    // A file that cannot be written leaves nothing behind.
    EXPECT_FALSE(writeImageFile(dir / "no-such-dir" / "out.png", patterned(plugInModeRGBColor, 3, 8, false), error));
    // A write into a directory that does not exist fails without creating that directory.
    EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
}

namespace {

// A shape of document, and a small picture of it: smooth ramps, so that lossy codings stay close to
// them; a palette of eight colours in blocks; transparency in steps of none, half and whole.
struct Shape {
    // Names the shape in the trace of each failing case.
    const char* name;
    int16 mode, planes;
    int32 depth;
    bool alpha;
    std::vector<uint8_t> table;  // the palette's transparency
};

// Builds a 32 x 32 document for a shape, with its palette for indexed shapes and the shape's
// transparency table.
Document shaped(const Shape& s) {
    Document doc = makeDocument(32, 32, s.mode, s.planes, s.depth, s.alpha);
    // kHostSampleMax scales the ramps for 16-bit shapes; 8-bit shapes use 255.
    const uint32 max = s.depth == 16 ? kHostSampleMax : 255;
    for (int32 y = 0; y < doc.height; ++y)
        for (int32 x = 0; x < doc.width; ++x)
            for (int p = 0; p < s.planes; ++p) {
                // The ramp never leaves the range: at x = y = 31 and plane 3 it reaches 93 + 62 +
                // 90 = 245 before scaling by max / 255.
                uint32 v = uint32(x * 3 + y * 2 + p * 30) * max / 255;
                // Indexed samples are 8 x 8 blocks numbered x/8 + 3*(y/8) modulo 8: the block at x
                // = 8, y = 16 gets 1 + 6 = 7, so only the first eight palette entries are used.
                if (s.mode == plugInModeIndexedColor) v = uint32(x / 8 + 3 * (y / 8)) % 8;
                // The alpha plane repeats 0, max/2 and max across blocks of eight columns: for
                // 8-bit samples 0, 127 and 255.
                if (s.alpha && p == s.planes - 1) v = uint32(x / 8 % 3) * max / 2;
                doc.setSample(x, y, p, uint16(v));
            }
    if (s.mode == plugInModeIndexedColor) {
        // Eight distinct colours for the used indexes; entries 8..255 are greys so the palette
        // still has 256 entries.
        const uint8_t colours[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},  {255, 255, 0},
                                       {0, 255, 255}, {255, 0, 255}, {10, 20, 30}, {200, 100, 50}};
        for (int i = 0; i < 256; ++i)
            doc.palette.push_back(i < 8 ? std::array<uint8_t, 3>{colours[i][0], colours[i][1], colours[i][2]}
                                        : std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    // The table may be shorter than 256 entries or empty; alphaOf treats the missing entries as
    // opaque.
    doc.transparencyTable = s.table;
    return doc;
}

// Entries beyond the table read as 255, so a table {255, 0} and one padded with 255s to 256
// entries compare equal.
uint8_t alphaOf(const Document& doc, size_t entry) {
    return entry < doc.transparencyTable.size() ? doc.transparencyTable[entry] : 255;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNM file's magic, maximum and samples (16-bit ones big-endian), read by hand.
struct Pnm {
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    std::string samples;
};
// Formatted extraction skips white space between the header fields; the samples after them are
// read unformatted.
Pnm readPnm(const std::string& bytes) {
    Pnm pnm;
    std::istringstream in(bytes);
    in >> pnm.magic >> pnm.width >> pnm.height >> pnm.maximum;
    in.get();  // the one white-space character before the samples
    // The rest of the bytes, taken raw, are the samples.
    pnm.samples.assign(std::istreambuf_iterator<char>(in), {});
    return pnm;
}

// What a written file holds, confirmed by a reader other than the writer where one is at hand: the
// host's own reader for the formats it reads (lossless ones sample for sample), the header of
// PNM and PSD files read by hand, the signature of the rest.
void expectHolds(const fs::path& path, const Document& doc) {
    // substr(1) drops the dot; a path with no extension would make substr throw, so every path
    // passed here must have one.
    const std::string ext = path.extension().string().substr(1), bytes = fileBytes(path);
    const std::string lossless[] = {"png", "tif", "bmp", "tga", "gif"};
    // Lossless formats read back by the host must match sample for sample, and indexed ones entry
    // for entry in palette and transparency.
    if (std::find(std::begin(lossless), std::end(lossless), ext) != std::end(lossless)) {
        Document back;
        std::string error;
        ASSERT_TRUE(readImageFile(path, back, error)) << error;
        EXPECT_TRUE(sameSamples(doc, back)) << "came back as " << describeShape(back);
        if (doc.mode == plugInModeIndexedColor) {
            EXPECT_EQ(back.palette, doc.palette);
            // All 256 entries are compared through alphaOf, so a reader that pads or trims the
            // table still passes if every entry keeps its alpha.
            for (size_t i = 0; i < 256; ++i) ASSERT_EQ(alphaOf(back, i), alphaOf(doc, i)) << "palette entry " << i;
        }
    } else if (ext == "jpg") {
        // An indexed picture as its colours.
        Document back;
        std::string error;
        // JPEG is lossy, so it is read back and compared within a tolerance rather than exactly.
        ASSERT_TRUE(readImageFile(path, back, error)) << error;
        const bool indexed = doc.mode == plugInModeIndexedColor;
        // JPEG has no palette: an indexed picture must come back as three-plane RGB.
        ASSERT_EQ(back.mode, indexed ? int16(plugInModeRGBColor) : doc.mode);
        ASSERT_EQ(back.planes, indexed ? 3 : doc.planes);
        int worst = 0;
        for (int32 y = 0; y < doc.height; ++y)
            for (int32 x = 0; x < doc.width; ++x)
                for (int p = 0; p < back.planes; ++p) {
                    // For indexed documents the expected value is the palette colour that the
                    // index names, plane by plane.
                    const int want = indexed ? doc.palette[doc.sample(x, y, 0)][size_t(p)] : doc.sample(x, y, p);
                    worst = std::max(worst, std::abs(int(back.sample(x, y, p)) - want));
                }
        // No sample may be off by more than 12 out of 255.
        EXPECT_LE(worst, 12);
    } else if (ext == "pgm" || ext == "ppm") {
        // P5 is the binary grey magic and P6 the binary colour one; the maximum must be 65535 for
        // 16-bit files and 255 otherwise.
        const Pnm pnm = readPnm(bytes);
        EXPECT_EQ(pnm.magic, doc.planes == 1 ? "P5" : "P6");
        EXPECT_EQ(pnm.width, doc.width);
        EXPECT_EQ(pnm.height, doc.height);
        EXPECT_EQ(pnm.maximum, doc.depth == 16 ? 65535 : 255);
        std::string want;
        // The expected samples are the byte store followed by the word store, each word converted
        // to the file range and written high byte first.
        for (size_t i = 0; i < doc.bytes.size(); ++i) want += char(doc.bytes[i]);
        for (size_t i = 0; i < doc.words.size(); ++i) {
            const uint16 v = hostToFile16(doc.words[i]);
            want += char(v >> 8), want += char(v & 0xFF);
        }
        EXPECT_TRUE(pnm.samples == want) << "the samples differ";
    } else if (ext == "psd") {
        // Channels, depth and colour mode (1 grey, 3 RGB) in the header.
        ASSERT_GE(bytes.size(), 26u);
        EXPECT_EQ(bytes.substr(0, 4), "8BPS");
        EXPECT_EQ(uint8_t(bytes[13]), doc.planes);
        EXPECT_EQ(uint8_t(bytes[23]), doc.depth);
        EXPECT_EQ(uint8_t(bytes[25]), doc.planes == 1 ? 1 : 3);
    } else {
        // Formats neither read back nor parsed by hand are checked only by the bytes they begin
        // with.
        const std::pair<const char*, std::string> signatures[] = {
            {"ico", std::string("\0\0\1\0", 4)}, {"xpm", "/* XPM */"}, {"webp", "RIFF"},
            {"j2k", "\xFF\x4F\xFF\x51"},         {"jng", "\x8BJNG"},   {"jp2", std::string("\0\0\0\x0CjP  ", 8)},
        };
        for (const auto& [named, signature] : signatures)
            if (ext == named) {
                EXPECT_EQ(bytes.substr(0, signature.size()), signature);
            }
    }
}

}  // namespace

// Each shape is tried in every format; the outcome string holds one character per shape, in the
// order of the shapes array.
TEST(ImageFile, EachFormatWritesTheShapesItHoldsAndRefusesTheRestBeforeWriting) {
    const Shape shapes[] = {
        {"8-bit grey", plugInModeGrayScale, 1, 8, false, {}},
        {"indexed", plugInModeIndexedColor, 1, 8, false, {}},
        {"indexed, an entry half transparent", plugInModeIndexedColor, 1, 8, false, {255, 0, 128}},
        {"indexed, one entry wholly transparent", plugInModeIndexedColor, 1, 8, false, {255, 0}},
        {"8-bit RGB", plugInModeRGBColor, 3, 8, false, {}},
        {"8-bit RGBA", plugInModeRGBColor, 4, 8, true, {}},
        {"16-bit grey", plugInModeGray16, 1, 16, false, {}},
        {"16-bit RGB", plugInModeRGB48, 3, 16, false, {}},
        {"16-bit RGBA", plugInModeRGB48, 4, 16, true, {}},
        {"8-bit CMYK", plugInModeCMYKColor, 4, 8, false, {}},
        {"16-bit CMYK", plugInModeCMYK64, 4, 16, false, {}},
    };
    // For each format, the shapes above in their order: written (w) or refused (-).
    const std::pair<const char*, const char*> formats[] = {
        {"png", "wwwwwwwww--"},  {"tif", "ww--wwwwwww"}, {"jpg", "ww--w------"},  {"jng", "ww--ww-----"},
        {"bmp", "ww--ww-----"},  {"tga", "wwwwww-----"}, {"gif", "ww-w-------"},  {"ico", "ww-www-----"},
        {"xpm", "ww--w------"},  {"psd", "----w-ww---"}, {"webp", "----ww-----"}, {"j2k", "w---wwwww--"},
        {"jp2", "w-----www--"},  {"pgm", "w-----w----"}, {"ppm", "----w--w---"},  {"pbm", "-----------"},
        {"wbmp", "-----------"}, {"hdr", "-----------"}, {"exr", "-----------"},  {"pfm", "-----------"},
        {"jxr", "-----------"},
    };
    const fs::path dir = qmtest::scratchDir("format-shapes");
    for (const auto& [ext, outcomes] : formats)
        for (size_t i = 0; i < std::size(shapes); ++i) {
            const Document doc = shaped(shapes[i]);
            const fs::path path = dir / (std::to_string(i) + "." + ext);
            SCOPED_TRACE(path.filename().string() + ": " + shapes[i].name);
            // The reason is asked for by name and shape alone before writing, and must agree with
            // what the writer then does.
            const std::string why = whyCannotWrite(path, doc);
            std::string error;
            // The writer is called even where a refusal is expected, to prove it refuses rather
            // than writes.
            const bool written = writeImageFile(path, doc, error);
            if (outcomes[i] == 'w') {
                EXPECT_EQ(why, "");
                ASSERT_TRUE(written) << error;
                expectHolds(path, doc);
                continue;
            }
            // Refused with what the format holds and what to write instead, before a file is made.
            EXPECT_FALSE(written);
            // A refused write reports the path, a colon and then exactly the reason whyCannotWrite
            // gave.
            EXPECT_EQ(error, path.string() + ": " + why);
            // The format's own name, as FreeImage spells it, must appear in the refusal.
            const std::string format = FreeImage_GetFormatFromFIF(FreeImage_GetFIFFromFilename(ext));
            // rfind with position 0 checks that the reason begins with one of the two forms.
            EXPECT_TRUE(why.rfind("the " + format + " format cannot hold " + describeShape(doc) + " images", 0) == 0 ||
                        why.rfind("quillmark cannot write " + format + " files", 0) == 0)
                << why;
            EXPECT_NE(why.find("; write a "), std::string::npos) << why;
            // A refused write must not leave a file, even an empty one, under the name asked for.
            EXPECT_FALSE(fs::exists(path));
        }
    // Nothing but the written files: no temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().filename().string()[0], '.');
}

TEST(ImageFile, APgmFileHoldsGreyOrIsRefused) {
    const fs::path dir = qmtest::scratchDir("pgm");
    std::string error;
    // An 8-bit grey document is the one shape PGM takes here; P5 marks its binary grey form.
    ASSERT_TRUE(writeImageFile(dir / "grey.pgm", makeDocument(3, 2, plugInModeGrayScale, 1, 8, false), error)) << error;
    EXPECT_EQ(fileBytes(dir / "grey.pgm").substr(0, 2), "P5");
    // An RGB document is refused before a file is made, with the reason and the formats to use
    // instead.
    EXPECT_FALSE(writeImageFile(dir / "rgb.pgm", makeDocument(3, 2, plugInModeRGBColor, 3, 8, false), error));
    EXPECT_EQ(error,
              (dir / "rgb.pgm").string() +
                  ": the PGM format cannot hold 8-bit RGB images: it holds grey images only; write a PNG or TIFF "
                  "file (.png, .tif)");
    EXPECT_FALSE(fs::exists(dir / "rgb.pgm"));
}

TEST(ImageFile, NamesOfNoFormatOrOfOneNeverWrittenAreRefusedByTheNameAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"out.png", ""},
        {"dir.d/OUT.JPEG", ""},
        {"out.tiff", ""},
        {"out.jxr", "quillmark cannot write JPEG-XR files; write a PNG or TIFF file (.png, .tif)"},
        {"out.pbm",
         "quillmark cannot write PBM files: the format holds black-and-white images only (1 bit a pixel); write a PNG "
         "or TIFF file (.png, .tif)"},
        {"out.exr",
         "quillmark cannot write EXR files: the format holds floating-point images only; write a PNG or "
         "TIFF file (.png, .tif)"},
        {"out.pcx", "quillmark cannot write PCX files; write a PNG or TIFF file (.png, .tif)"},
        {"out.frob",
         ".frob names no image format quillmark knows; use an extension such as .png, .jpg, .tif, .bmp "
         "or .tga"},
        {"/dev/stdout",
         "the name has no extension to tell the image format; use one such as .png, .jpg, .tif, .bmp or .tga"},
        // FreeImage alone would take these for PNG files.
        {"png", "the name has no extension to tell the image format; use one such as .png, .jpg, .tif, .bmp or .tga"},
        {"out.d/png",
         "the name has no extension to tell the image format; use one such as .png, .jpg, .tif, .bmp or .tga"},
    };
    // The format comes from the last path component's extension only: a dot in a directory name
    // such as out.d does not count, and upper-case extensions are accepted.
    for (const auto& [name, why] : cases) EXPECT_EQ(whyCannotWriteFormat(name), why) << name;
}

namespace {

// The profile in a PNG file's iCCP chunk, read by hand: FreeImage's PNG reader here passes none on.
std::vector<uint8_t> pngProfile(const fs::path& path) {
    // The whole file is read into memory before the chunks are walked.
    const std::string bytes = fileBytes(path);
    // Chunks start after the eight-byte PNG signature; each needs at least its eight bytes of
    // length and type to be read.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        // The chunk length is stored big-endian, assembled one byte at a time from unsigned
        // values.
        const uint32_t length = uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                                uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        // substr clamps at the end of the string, so a chunk that claims more bytes than remain
        // gives shorter data rather than throwing.
        const std::string type = bytes.substr(at + 4, 4), data = bytes.substr(at + 8, length);
        // The PNG format places iCCP before the first IDAT, so the search stops there.
        if (type == "IDAT") break;
        if (type == "iCCP") {
            // The profile's name, its end, the compression method, then the zlib stream.
            const size_t stream = data.find('\0') + 2;
            // The buffer holds 65536 bytes; a larger profile makes uncompress fail and the
            // function returns an empty profile.
            std::vector<uint8_t> profile(size_t(1) << 16);
            uLongf size = profile.size();
            if (stream > data.size() ||
                uncompress(profile.data(), &size, reinterpret_cast<const Bytef*>(data.data()) + stream,
                           uLong(data.size() - stream)) != Z_OK)
                return {};
            // uncompress leaves in size the bytes it produced, so the buffer shrinks to the
            // profile's length.
            profile.resize(size);
            return profile;
        }
        // Each chunk takes 12 bytes beyond its data: length, type and a four-byte CRC.
        at += 12 + size_t(length);
    }
    return {};
}

}  // namespace

TEST(ImageFile, AProfileIsWrittenOnlyWithPixelsOfItsColourSpace) {
    const std::vector<uint8_t> rgb = iccfixture::profile("RGB "), grey = iccfixture::profile("GRAY"),
                               cmyk = iccfixture::profile("CMYK");
    // Three bad profiles: one truncated to 100 bytes, one whose device class field is changed, and
    // 300 bytes of patterned noise.
    std::vector<uint8_t> cut = rgb, linked = rgb, noise(300);
    cut.resize(100);
    // Bytes 12 to 15 of an ICC header hold the profile's device class; overwriting them gives a
    // device-link profile built on the RGB one.
    std::memcpy(linked.data() + 12, "link", 4);
    // The multiplier and offset give varied byte values that start no valid profile.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
    struct Case {
        const char* file;
        int16 mode, planes;
        int32 depth;
        const std::vector<uint8_t>* profile;
        bool kept;
    };
    const Case cases[] = {
        // An RGB picture decoded from a CMYK JPEG keeps the CMYK file's profile: it is left out.
        {"cmyk-profile.png", plugInModeRGBColor, 3, 8, &cmyk, false},
        {"cmyk-profile.tif", plugInModeRGBColor, 3, 8, &cmyk, false},
        {"cmyk-profile.jpg", plugInModeRGBColor, 3, 8, &cmyk, false},
        {"rgb.png", plugInModeRGBColor, 3, 8, &rgb, true},
        {"rgb.tif", plugInModeRGBColor, 3, 8, &rgb, true},
        {"rgb.jpg", plugInModeRGBColor, 3, 8, &rgb, true},
        {"rgb16.tif", plugInModeRGB48, 3, 16, &rgb, true},
        {"indexed.png", plugInModeIndexedColor, 1, 8, &rgb, true},
        {"indexed.tif", plugInModeIndexedColor, 1, 8, &rgb, true},
        {"grey.png", plugInModeGrayScale, 1, 8, &grey, true},
        {"grey.tif", plugInModeGrayScale, 1, 8, &grey, true},
        {"grey-rgb-profile.png", plugInModeGrayScale, 1, 8, &rgb, false},
        {"cmyk.tif", plugInModeCMYKColor, 4, 8, &cmyk, true},
        {"cmyk-rgb-profile.tif", plugInModeCMYKColor, 4, 8, &rgb, false},
        {"cut.png", plugInModeRGBColor, 3, 8, &cut, false},
        {"link.png", plugInModeRGBColor, 3, 8, &linked, false},
        {"noise.tif", plugInModeRGBColor, 3, 8, &noise, false},
    };
    const fs::path dir = qmtest::scratchDir("profiles");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Document doc = makeDocument(8, 8, c.mode, c.planes, c.depth, false);
        if (c.mode == plugInModeIndexedColor)
            for (int i = 0; i < 256; ++i) doc.palette.push_back({uint8_t(i), 0, uint8_t(255 - i)});
        // Each case pairs pixels of one colour space with a profile that may or may not match
        // them.
        doc.iccProfile = *c.profile;
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / c.file, doc, error)) << error;
        Document back;
        ASSERT_TRUE(readImageFile(dir / c.file, back, error)) << error;
        const bool png = fs::path(c.file).extension() == ".png";
        // A kept profile must come back byte for byte; a refused one must leave no profile at all.
        EXPECT_EQ(png ? pngProfile(dir / c.file) : back.iccProfile, c.kept ? *c.profile : std::vector<uint8_t>{});
    }
}

TEST(ImageFile, AWriteThatFailsIsOneLineAndTheLibrariesPrintNothing) {
    // Noise, which no writer packs into the few kilobytes a file may grow to below.
    const auto noisy = [](int16 mode, int16 planes, int32 depth) {
        // 300 x 200 pixels of noise, filled from the same kind of generator as patterned, with a
        // fixed seed.
        Document doc = makeDocument(300, 200, mode, planes, depth, false);
        uint32 seed = 7;
        for (size_t i = 0; i < doc.bytes.size(); ++i)
            doc.bytes[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        // Shifting by 17 leaves 15 bits, 0..32767, which stays inside the host's 16-bit range.
        for (size_t i = 0; i < doc.words.size(); ++i) doc.words[i] = uint16((seed = seed * 1103515245u + 12345u) >> 17);
        return doc;
    };
    const std::pair<const char*, Document> cases[] = {
        {"rgb.tif", noisy(plugInModeRGBColor, 3, 8)},   {"rgb16.tif", noisy(plugInModeRGB48, 3, 16)},
        {"grey.tif", noisy(plugInModeGrayScale, 1, 8)}, {"cmyk.tif", noisy(plugInModeCMYKColor, 4, 8)},
        {"rgb.png", noisy(plugInModeRGBColor, 3, 8)},   {"rgb.jpg", noisy(plugInModeRGBColor, 3, 8)},
        {"rgb.webp", noisy(plugInModeRGBColor, 3, 8)},  {"rgb.psd", noisy(plugInModeRGBColor, 3, 8)},
        {"rgb.bmp", noisy(plugInModeRGBColor, 3, 8)},   {"grey.gif", noisy(plugInModeGrayScale, 1, 8)},
        {"grey.pgm", noisy(plugInModeGrayScale, 1, 8)}, {"rgb.j2k", noisy(plugInModeRGBColor, 3, 8)},
    };
    const fs::path dir = qmtest::scratchDir("files-cut-short");
    // The disk is full after a few kilobytes of each file: a limit on the size of files, whose
    // signal is ignored so that the write fails (as the system's reason it gives "File too large").
    rlimit old{};
    // The old limit is saved so it can be restored after each write.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default exceeding the file size limit raises SIGXFSZ and ends the process; ignored, the
    // write fails with EFBIG instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& [name, doc] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        // Standard error is captured per case, so any line a library prints during the write is
        // caught.
        testing::internal::CaptureStderr();
        // Only the soft limit drops to 4096 bytes; the hard limit is kept so that raising it again
        // is allowed.
        const rlimit full{4096, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool written = writeImageFile(dir / name, doc, error);
        // The limit is lifted straight after the write so that nothing else in the test runs under
        // it.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(written);
        // The whole error is one line: the path, then the system's text for EFBIG.
        EXPECT_EQ(error, (dir / name).string() + ": cannot write the file: " + std::strerror(EFBIG));
    }
    // The old handler is put back after the loop, so later tests see the signal as before.
    std::signal(SIGXFSZ, oldSignal);
    // Every failed write must remove what it began, so the directory ends empty.
    EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left behind";
}
