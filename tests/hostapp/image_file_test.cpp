// Image files in and out of the host's document: mode, depth and samples survive a round trip,
// each format's header declares the size its pixels decode to, 16-bit samples map to the host range
// and back, CMYK follows the file's ink convention on disk, formats that cannot hold an image (its
// shape or its size) are refused, a profile goes only with pixels of its colour space, and a failed
// write is one line with no library's own on standard error.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hostapp/image_file.h"
#include "icc_fixture.h"
#include "test_paths.h"

using namespace quillmark;
namespace fs = std::filesystem;

namespace {

Document patterned(int16 mode, int16 planes, int32 depth, bool alpha) {
    Document doc = makeDocument(5, 3, mode, planes, depth, alpha);
    const uint32 max = depth == 16 ? 32768 : 255;
    uint32 seed = 12345;
    for (int32 y = 0; y < doc.height; ++y)
        for (int32 x = 0; x < doc.width; ++x)
            for (int p = 0; p < planes; ++p) {
                seed = seed * 1103515245u + 12345u;
                doc.setSample(x, y, p, uint16((seed >> 8) % (max + 1)));
            }
    doc.setSample(0, 0, 0, 0);
    doc.setSample(1, 0, 0, uint16(max));
    if (mode == plugInModeIndexedColor)
        for (int i = 0; i < 256; ++i) doc.palette.push_back({uint8(i), uint8(255 - i), uint8(i / 2)});
    return doc;
}

bool sameSamples(const Document& a, const Document& b) {
    return a.width == b.width && a.height == b.height && a.mode == b.mode && a.planes == b.planes &&
           a.depth == b.depth && a.hasTransparency == b.hasTransparency && a.bytes == b.bytes && a.words == b.words;
}

}  // namespace

TEST(HostRange, SixteenBitFileSamplesMapToTheHostRangeAndBack) {
    EXPECT_EQ(fileToHost16(0), 0);
    EXPECT_EQ(fileToHost16(65535), 32768);
    EXPECT_EQ(fileToHost16(32768), 16384);
    EXPECT_EQ(hostToFile16(32768), 65535);
    EXPECT_EQ(hostToFile16(40000), 65535);
    for (uint32 h = 0; h <= 32768; ++h) ASSERT_EQ(fileToHost16(hostToFile16(uint16(h))), h);
    for (uint32 v = 1; v <= 65535; ++v) ASSERT_LE(fileToHost16(uint16(v - 1)), fileToHost16(uint16(v)));
}

namespace {

// A file and the shape of the document written to it.
struct ShapeCase {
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
    const fs::path dir = qmtest::scratchDir("image-round-trip");
    for (const ShapeCase& c : cases) {
        const Document doc = patterned(c.mode, c.planes, c.depth, c.alpha);
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / c.file, doc, error)) << c.file << ": " << error;
        Document back;
        ASSERT_TRUE(readImageFile(dir / c.file, back, error)) << c.file << ": " << error;
        EXPECT_TRUE(sameSamples(doc, back)) << c.file << " came back as " << describeShape(back);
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
        const Document written = makeDocument(67, 45, c.mode, c.planes, c.depth, c.alpha);
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / c.file, written, error)) << error;
        Document read;
        ASSERT_TRUE(readImageFile(dir / c.file, read, error)) << error;
        const fs::path path = dir / c.file;
        const std::string bytes = [&] {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        const ByteSource source{std::string_view(bytes)};
        ImageHeader header;
        ASSERT_TRUE(readImageHeader(sniffImageFormat(source, c.file), source, header));
        EXPECT_EQ(header.width, uint64_t(read.width));
        EXPECT_EQ(header.height, uint64_t(read.height));
        EXPECT_EQ(header.documentBytesPerPixel, uint32_t(read.planes * read.bytesPerSample()));
        EXPECT_TRUE(header.holdsItsPicture());
        EXPECT_EQ(declaredSampleBytes(path), uint64_t(67 * 45 * read.planes * read.bytesPerSample()));
    }
}

TEST(ImageFile, FilesOfOtherFormatsAreRefusedUnreadWithTheFormatsThatAreRead) {
    const fs::path dir = qmtest::scratchDir("other-formats");
    const Document written = makeDocument(16, 16, plugInModeRGBColor, 3, 8, false);
    for (const char* file : {"rgb.psd", "rgb.webp", "rgb.ppm", "rgb.ico", "rgb.xpm"}) {
        SCOPED_TRACE(file);
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / file, written, error)) << error;
        Document read;
        EXPECT_FALSE(readImageFile(dir / file, read, error));
        EXPECT_EQ(error, (dir / file).string() +
                             ": not an image file quillmark reads; it reads PNG, JPEG, TIFF, BMP, TGA, GIF and "
                             "OpenRaster files");
        EXPECT_EQ(declaredSampleBytes(dir / file), 0u);
    }
}

TEST(ImageFile, ChannelOrderAndInkConventionMatchTheFile) {
    const fs::path dir = qmtest::scratchDir("image-conventions");
    // An RGBA pixel and a CMYK pixel written by FreeImage itself.
    FIBITMAP* rgba = FreeImage_Allocate(1, 1, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    BYTE* px = FreeImage_GetScanLine(rgba, 0);
    px[FI_RGBA_RED] = 10, px[FI_RGBA_GREEN] = 20, px[FI_RGBA_BLUE] = 30, px[FI_RGBA_ALPHA] = 40;
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, rgba, (dir / "rgba.png").c_str(), 0));
    FreeImage_Unload(rgba);
    FIBITMAP* cmyk = FreeImage_Allocate(1, 1, 32);
    px = FreeImage_GetScanLine(cmyk, 0);
    px[0] = 255, px[1] = 0, px[2] = 100, px[3] = 5;  // ink amounts: full cyan, no magenta
    FreeImage_GetICCProfile(cmyk)->flags |= FIICC_COLOR_IS_CMYK;
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, cmyk, (dir / "cmyk.tif").c_str(), TIFF_CMYK));
    FreeImage_Unload(cmyk);

    Document doc;
    std::string error;
    ASSERT_TRUE(readImageFile(dir / "rgba.png", doc, error)) << error;
    EXPECT_EQ(doc.planes, 4);
    EXPECT_EQ(std::vector<uint8_t>(doc.bytes.begin(), doc.bytes.end()), (std::vector<uint8_t>{10, 20, 30, 40}));
    ASSERT_TRUE(readImageFile(dir / "cmyk.tif", doc, error)) << error;
    EXPECT_EQ(doc.mode, plugInModeCMYKColor);
    // The host keeps 255 for no ink.
    EXPECT_EQ(std::vector<uint8_t>(doc.bytes.begin(), doc.bytes.end()), (std::vector<uint8_t>{0, 255, 155, 250}));

    ASSERT_TRUE(writeImageFile(dir / "again.tif", doc, error)) << error;
    FIBITMAP* again = FreeImage_Load(FIF_TIFF, (dir / "again.tif").c_str(), TIFF_CMYK);
    ASSERT_NE(again, nullptr);
    px = FreeImage_GetScanLine(again, 0);
    EXPECT_EQ(FreeImage_GetICCProfile(again)->flags & FIICC_COLOR_IS_CMYK, FIICC_COLOR_IS_CMYK);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 100);
    FreeImage_Unload(again);
}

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
        EXPECT_EQ(whyCannotWrite(c.file, doc).empty(), c.writable) << c.file << " " << describeShape(doc);
    }
    EXPECT_EQ(whyCannotWrite("a.png", makeDocument(2, 2, plugInModeCMYKColor, 4, 8, false)),
              "the PNG format cannot hold 8-bit CMYK images; write a TIFF file (.tif) to keep it CMYK");
}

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const Document doc = makeDocument(c.width, c.height, c.mode, c.planes, 8, c.planes == 4);
        const std::string why = whyCannotWrite(c.file, doc);
        EXPECT_EQ(why.empty(), c.writable) << why;
        if (!c.writable) {
            EXPECT_NE(why.find(std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels"),
                      std::string::npos)
                << why;
            continue;
        }
        // The writer takes what the table lets through, and the file reads back at that size (in
        // the formats quillmark reads).
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / c.file, doc, error)) << error;
        if (fs::path(c.file).extension() == ".webp" || fs::path(c.file).extension() == ".psd" ||
            fs::path(c.file).extension() == ".ico")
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
    std::ofstream(dir / "garbage.png") << "this is no picture";
    std::string error;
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
        EXPECT_EQ(doc.width, 0);
    }
    // A file that cannot be written leaves nothing behind.
    EXPECT_FALSE(writeImageFile(dir / "no-such-dir" / "out.png", patterned(plugInModeRGBColor, 3, 8, false), error));
    EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
}

namespace {

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The profile in a PNG file's iCCP chunk, read by hand: FreeImage's PNG reader here passes none on.
std::vector<uint8_t> pngProfile(const fs::path& path) {
    const std::string bytes = fileBytes(path);
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                                uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        const std::string type = bytes.substr(at + 4, 4), data = bytes.substr(at + 8, length);
        if (type == "IDAT") break;
        if (type == "iCCP") {
            // The profile's name, its end, the compression method, then the zlib stream.
            const size_t stream = data.find('\0') + 2;
            std::vector<uint8_t> profile(size_t(1) << 16);
            uLongf size = profile.size();
            if (stream > data.size() ||
                uncompress(profile.data(), &size, reinterpret_cast<const Bytef*>(data.data()) + stream,
                           uLong(data.size() - stream)) != Z_OK)
                return {};
            profile.resize(size);
            return profile;
        }
        at += 12 + size_t(length);
    }
    return {};
}

}  // namespace

TEST(ImageFile, AProfileIsWrittenOnlyWithPixelsOfItsColourSpace) {
    const std::vector<uint8_t> rgb = iccfixture::profile("RGB "), grey = iccfixture::profile("GRAY"),
                               cmyk = iccfixture::profile("CMYK");
    std::vector<uint8_t> cut = rgb, linked = rgb, noise(300);
    cut.resize(100);
    std::memcpy(linked.data() + 12, "link", 4);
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
        doc.iccProfile = *c.profile;
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / c.file, doc, error)) << error;
        Document back;
        ASSERT_TRUE(readImageFile(dir / c.file, back, error)) << error;
        const bool png = fs::path(c.file).extension() == ".png";
        EXPECT_EQ(png ? pngProfile(dir / c.file) : back.iccProfile, c.kept ? *c.profile : std::vector<uint8_t>{});
    }
}

TEST(ImageFile, AWriteThatFailsIsOneLineAndTheLibrariesPrintNothing) {
    // Noise, which no writer packs into the few kilobytes a file may grow to below.
    const auto noisy = [](int16 mode, int16 planes, int32 depth) {
        Document doc = makeDocument(300, 200, mode, planes, depth, false);
        uint32 seed = 7;
        for (size_t i = 0; i < doc.bytes.size(); ++i)
            doc.bytes[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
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
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& [name, doc] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        testing::internal::CaptureStderr();
        const rlimit full{4096, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool written = writeImageFile(dir / name, doc, error);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(written);
        EXPECT_EQ(error, (dir / name).string() + ": cannot write the file: " + std::strerror(EFBIG));
    }
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left behind";
}
