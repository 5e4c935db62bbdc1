/*
 * Tests the texture routines: tiling a one-channel texture across another with wrap-around
 * interpolation, sampling a saved picture at the paper scale into an RGBA texture, decoding files
 * into top-row-first RGBA, reusing decoded paper while its file keeps its modification time, the
 * image library's error messages, BMP writing and extension cutting. Helpers write pictures with
 * FreeImage into scratch folders. AlertCapture collects the messages the code raises, so each test
 * can check whether one was said and what it read. ScaleGuard puts back the global ScaleF that the
 * sampling test changes.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alert_capture.h"
#include "env_guard.h"
#include "engine/platform/memory.h"
#include "engine/render/engine_state.h"
#include "engine/render/texture.h"
#include "engine/render/texture_loader.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using effects_test::AlertCapture;

namespace {

// Reads the whole file in binary, so no line-end translation alters the bytes the tests compare.
std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes only the first `count` bytes, so a test can make a copy cut short at any point; trunc
// drops whatever the file held before.
void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes, size_t count) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(count));
}

// A one-channel texture of the given values, row by row.
TMyTexture* grey(int32_t w, int32_t h, std::vector<uint8_t> values) {
    // The caller owns and deletes the texture; `values` must hold w × h bytes, because the copy
    // writes them without checking the size.
    auto* t = new TMyTexture;
    t->Construct(w, h, 1);
    std::copy(values.begin(), values.end(), t->data);
    return t;
}

// A 24-bit picture through the image library, pixel (x, y) counted from the top row.
FIBITMAP* ramp(int w, int h) {
    // Red is 10·x, green 10·y and blue x·y, each wrapped to a byte; for example pixel (3, 2) is
    // (30, 20, 6).
    FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        // FreeImage keeps scan lines bottom up, so top row y lives in line h - 1 - y.
        BYTE* line = FreeImage_GetScanLine(dib, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            line[3 * x + FI_RGBA_RED] = BYTE(10 * x);
            line[3 * x + FI_RGBA_GREEN] = BYTE(10 * y);
            line[3 * x + FI_RGBA_BLUE] = BYTE(x * y);
        }
    }
    return dib;
}

// Saves ScaleF when built and restores it at scope end, so a zoom set inside one test cannot leak
// into the next.
struct ScaleGuard {
    float saved = ScaleF;
    ~ScaleGuard() { ScaleF = saved; }
};

}  // namespace

// With scale 1 and no offset, destination (x, y) copies source (x mod 2, y mod 2); for example (3,
// 4) takes source (1, 0), which is 20.
TEST(Tilling, RepeatsAndInterpolatesWithWrapAround) {
    TMyTexture* src = grey(2, 2, {10, 20, 30, 40});
    TMyTexture dst;
    dst.Construct(5, 5, 1);
    ASSERT_TRUE(Tilling(&dst, src, 1, 1, 0, 0));
    // A successful tiling sets the destination's first flag to 1.
    EXPECT_EQ(dst.flags[0], 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.data[y * 5 + x], src->data[(y % 2) * 2 + x % 2]) << x << "," << y;

    // Half-way between two pixels gives their truncated mean; past the last column wraps to the first.
    ASSERT_TRUE(Tilling(&dst, src, 1, 1, 0.5f, 0));
    EXPECT_EQ(dst.data[0], 15);  // (10 + 20) / 2
    EXPECT_EQ(dst.data[1], 15);  // between column 1 and column 0 again
    ASSERT_TRUE(Tilling(&dst, src, 1, 1, 0.5f, 0.5f));
    // Half a pixel both ways blends all four pixels: the rows give 15 and 35, and their mean is
    // 25.
    EXPECT_EQ(dst.data[0], 25);

    // Offsets that are negative multiples of the size land on the same pixels as no offset.
    TMyTexture same;
    same.Construct(5, 5, 1);
    ASSERT_TRUE(Tilling(&same, src, 1, 1, -2, -4));
    ASSERT_TRUE(Tilling(&dst, src, 1, 1, 0, 0));
    // All 25 pixels must match, not just the corner.
    EXPECT_TRUE(std::equal(dst.data, dst.data + 25, same.data));
    delete src;
}

// Each call mismatches differently: a four-channel destination, a destination never constructed, a
// null destination, and a source never constructed.
TEST(Tilling, RefusesTexturesThatDoNotMatch) {
    TMyTexture* one = grey(2, 2, {1, 2, 3, 4});
    TMyTexture rgba;
    rgba.Construct(4, 4, 4);
    TMyTexture empty;
    EXPECT_FALSE(Tilling(&rgba, one, 1, 1, 0, 0));
    EXPECT_FALSE(Tilling(&empty, one, 1, 1, 0, 0));
    EXPECT_FALSE(Tilling(nullptr, one, 1, 1, 0, 0));
    EXPECT_FALSE(Tilling(one, &empty, 1, 1, 0, 0));
    // A refused call leaves the destination's flag untouched.
    EXPECT_EQ(rgba.flags[0], 0);
    delete one;
}

TEST(RasterImgTill, SamplesAtThePaperScale) {
    ScaleGuard guard;
    const fs::path dir = qmtest::scratchDir("effects_till");
    const std::string path = (dir / "ramp.png").string();
    FIBITMAP* dib = ramp(16, 16);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, path.c_str(), 0));
    FreeImage_Unload(dib);

    // Each case pairs a zoom and a paper scale with the step the result must show. For example,
    // scale 50 with starti 3 puts column 2 at source position (3 + 2) × 1.5 = 7.5, and the
    // expected red is 75, half-way between columns 7 and 8.
    struct Case {
        float scale, zoom;
        int32_t starti;
        float f;  // the sampling step the paper scale gives
    };
    for (const Case& c : {Case{100, 1, 0, 1.0f}, Case{50, 1, 0, 1.5f}, Case{200, 1, 0, 0.75f}, Case{100, 2, 0, 2.0f},
                          Case{50, 1, 3, 1.5f}}) {
        // ScaleF is global; the guard above restores it after the loop.
        ScaleF = c.zoom;
        TMyTexture* tex = nullptr;
        ASSERT_TRUE(RasterImgTill(tex, path.c_str(), c.starti, 0, 6, 4, c.scale)) << c.scale;
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width, 6);
        EXPECT_EQ(tex->height, 4);
        EXPECT_EQ(tex->channels, 4);
        for (int x = 0; x < 6; ++x) {
            const float fx = float(c.starti + x) * c.f;
            EXPECT_EQ(tex->channel(0)[x], uint8_t(10 * fx)) << "scale " << c.scale << " x " << x;
        }
        EXPECT_EQ(tex->channel(3)[0], 255);
        delete tex;
    }
}

// A missing file, a null path and a canvas of zero width must each fail.
TEST(RasterImgTill, LeavesNoTextureWhenItFails) {
    AlertCapture alerts;
    const fs::path dir = qmtest::scratchDir("effects_till_fail");
    TMyTexture* tex = new TMyTexture;  // whatever was there goes away on a failed tiling
    EXPECT_FALSE(RasterImgTill(tex, (dir / "missing.png").string().c_str(), 0, 0, 4, 4, 100));
    EXPECT_FALSE(RasterImgTill(tex, nullptr, 0, 0, 4, 4, 100));

    const std::string path = (dir / "ok.png").string();
    FIBITMAP* dib = ramp(4, 4);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, path.c_str(), 0));
    FreeImage_Unload(dib);
    EXPECT_FALSE(RasterImgTill(tex, path.c_str(), 0, 0, 0, 4, 100));  // a canvas without pixels
    // The third call must leave the pointer null.
    EXPECT_EQ(tex, nullptr);
    ASSERT_FALSE(alerts.texts().empty());
    // The last alert raised must be the tiling failure.
    EXPECT_EQ(alerts.texts().back(), "Tilling Fail");
}

// Qt writes a 3×2 picture with red at the top left and half-transparent green at the bottom right.
// The decoded buffer must start with the top row, in R, G, B, A order, whatever the file's own row
// order.
TEST(RasterOneFreeImageAs32bit, KeepsTheTopRowFirstInRgbaOrder) {
    const fs::path dir = qmtest::scratchDir("effects_orientation");
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255));
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(2, 1, QColor(0, 255, 0, 128));
    for (const char* name : {"corner.png", "corner.bmp"}) {
        const std::string path = (dir / name).string();
        ASSERT_TRUE(image.save(QString::fromStdString(path))) << name;
        uint8_t* rgba = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(RasterOneFreeImageAs32bit(rgba, w, h, path.c_str())) << name;
        ASSERT_EQ(w, 3);
        ASSERT_EQ(h, 2);
        EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{255, 0, 0, 255})) << name;
        EXPECT_EQ(std::vector<uint8_t>(rgba + 4, rgba + 8), (std::vector<uint8_t>{0, 0, 255, 255})) << name;
        if (std::string(name) != "corner.bmp") {  // Qt writes BMP without alpha
            // Pixel (2, 1) starts at byte (1 × 3 + 2) × 4 = 20.
            EXPECT_EQ(std::vector<uint8_t>(rgba + 20, rgba + 24), (std::vector<uint8_t>{0, 255, 0, 128})) << name;
        }
        // The buffer comes from the engine allocator and goes back through DisposePtr.
        DisposePtr(rgba);
    }
}

// Each format is saved whole and must decode with no alert. Copies cut at 0 bytes, 10 bytes, one
// third and two thirds must fail, null the output and raise an alert. A same-length file of one
// repeated byte must fail with an alert too.
TEST(GenericLoader, RefusesDamagedFilesWithAMessage) {
    const fs::path dir = qmtest::scratchDir("effects_damaged");
    FIBITMAP* dib = ramp(48, 40);
    // GIF holds at most 256 colours, so it gets a quantized 8-bit copy.
    FIBITMAP* eight = FreeImage_ColorQuantize(dib, FIQ_WUQUANT);
    struct Format {
        FREE_IMAGE_FORMAT fif;
        const char* name;
        int flags;
        FIBITMAP* bitmap;
    };
    const Format formats[] = {{FIF_PNG, "p.png", 0, dib},     {FIF_JPEG, "p.jpg", 0, dib},
                              {FIF_TIFF, "p.tif", 0, dib},    {FIF_BMP, "p.bmp", 0, dib},
                              {FIF_TARGA, "p.tga", 0, dib},   {FIF_TARGA, "rle.tga", TARGA_SAVE_RLE, dib},
                              {FIF_GIF, "p.gif", 0, eight}};
    for (const Format& f : formats) {
        const fs::path whole = dir / f.name;
        ASSERT_TRUE(FreeImage_Save(f.fif, f.bitmap, whole.string().c_str(), f.flags)) << f.name;
        const std::vector<uint8_t> bytes = readBytes(whole);
        {
            AlertCapture alerts;
            uint8_t* rgba = nullptr;
            int32_t w = 0, h = 0;
            ASSERT_TRUE(RasterOneFreeImageAs32bit(rgba, w, h, whole.string().c_str())) << f.name;
            EXPECT_EQ(w, 48);
            // The streamed front() is only evaluated when the expectation fails, which means the
            // list is non-empty then.
            EXPECT_TRUE(alerts.texts().empty()) << f.name << ": " << alerts.texts().front();
            DisposePtr(rgba);
        }
        for (size_t cut : {size_t(0), size_t(10), bytes.size() / 3, bytes.size() * 2 / 3}) {
            const fs::path damaged = dir / ("cut_" + std::string(f.name));
            writeBytes(damaged, bytes, cut);
            AlertCapture alerts;
            // A non-null dummy value shows that failure writes null, rather than merely leaving
            // the pointer as it was.
            uint8_t* rgba = reinterpret_cast<uint8_t*>(1);
            int32_t w = 0, h = 0;
            EXPECT_FALSE(RasterOneFreeImageAs32bit(rgba, w, h, damaged.string().c_str())) << f.name << " cut " << cut;
            EXPECT_EQ(rgba, nullptr);
            EXPECT_FALSE(alerts.texts().empty()) << f.name << " cut " << cut;
            TMyTexture* tex = nullptr;
            // The texture loader must also refuse the damaged file and leave its pointer null.
            EXPECT_FALSE(RasterImgAsTMyTexture32(tex, damaged.string().c_str()));
            EXPECT_EQ(tex, nullptr);
        }
        std::vector<uint8_t> garbage(bytes.size(), 0x5A);
        const fs::path nonsense = dir / ("junk_" + std::string(f.name));
        writeBytes(nonsense, garbage, garbage.size());
        AlertCapture alerts;
        uint8_t* rgba = nullptr;
        int32_t w = 0, h = 0;
        EXPECT_FALSE(RasterOneFreeImageAs32bit(rgba, w, h, nonsense.string().c_str())) << f.name;
        EXPECT_FALSE(alerts.texts().empty()) << f.name;
    }
    FreeImage_Unload(eight);
    FreeImage_Unload(dib);
}

// A file of a type the library cannot identify fails with no alert, unlike damaged files of a
// known type.
TEST(GenericLoader, PassesOverFilesOfUnknownTypeSilently) {
    AlertCapture alerts;
    const fs::path path = qmtest::scratchDir("effects_unknown") / "notes.txt";
    writeBytes(path, std::vector<uint8_t>(100, 'a'), 100);
    uint8_t* rgba = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(RasterOneFreeImageAs32bit(rgba, w, h, path.string().c_str()));
    EXPECT_TRUE(alerts.texts().empty());
}

// First decode with the normal decoder; the result stays in the cache until ForgetDecodedPaper.
TEST(RasterImgAsTMyTexture32, KeepsTheDecodedPaperWhileItsFileIsUnchanged) {
    const fs::path dir = qmtest::scratchDir("effects_paper_kept");
    const fs::path path = dir / "paper.png";
    FIBITMAP* dib = ramp(6, 5);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, path.string().c_str(), 0));
    FreeImage_Unload(dib);
    TMyTexture* first = nullptr;
    ASSERT_TRUE(RasterImgAsTMyTexture32(first, path.string().c_str()));
    {
        // A decode program that crashes: a render that still gets the paper started none.
        qmtest::EnvGuard crashing("QUILLMARK_DECODER", (fs::path(QM_FAKE_DECODERS_DIR) / "fake_decoder_crash").c_str());
        AlertCapture alerts;
        TMyTexture* again = nullptr;
        // With the file unchanged, the same pixels return and no alert is raised, even though the
        // decoder now set would crash.
        ASSERT_TRUE(RasterImgAsTMyTexture32(again, path.string().c_str()));
        ASSERT_EQ(again->width, 6);
        // 6 × 5 pixels × 4 channels covers the whole texture.
        EXPECT_TRUE(std::equal(first->data, first->data + 6 * 5 * 4, again->data));
        EXPECT_TRUE(alerts.texts().empty());
        delete again;
        // A file changed in place is decoded again.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
        again = nullptr;
        EXPECT_FALSE(RasterImgAsTMyTexture32(again, path.string().c_str()));
        ASSERT_EQ(alerts.texts().size(), 1u);
        EXPECT_EQ(alerts.texts()[0],
                  "PNG Format is unsupported\nThe image file could not be read: the decoder stopped (signal 11)");
        // Reported once: while the file stays as it is, no render tries again or says it again.
        EXPECT_FALSE(RasterImgAsTMyTexture32(again, path.string().c_str()));
        EXPECT_EQ(alerts.texts().size(), 1u);
    }
    // Clears the cache so later tests do not receive this paper.
    ForgetDecodedPaper();
    delete first;
}

// A known format gets a leading line naming it, FIF_UNKNOWN passes the message bare, and text is
// cut to 255 characters: 400 x's arrive as 255.
TEST(FreeImageErrorHandler, NamesTheFormatAndCutsLongMessages) {
    AlertCapture alerts;
    FreeImageErrorHandler(FIF_PNG, "Read error");
    FreeImageErrorHandler(FIF_UNKNOWN, "plain");
    FreeImageErrorHandler(FIF_JPEG, std::string(400, 'x').c_str());
    ASSERT_EQ(alerts.texts().size(), 3u);
    EXPECT_EQ(alerts.texts()[0], "PNG Format is unsupported\nRead error");
    EXPECT_EQ(alerts.texts()[1], "plain");
    EXPECT_EQ(alerts.texts()[2], "JPEG Format is unsupported\n" + std::string(255, 'x'));
}

// Ten 3-byte pixels make 30 bytes per row, and BMP pads each row to a multiple of 4, giving 32. So
// the file is 54 + 2 × 32 = 118 bytes, which is also the size field at offset 2.
TEST(SaveBMP, WritesAHeaderAndPaddedRows) {
    const fs::path dir = qmtest::scratchDir("effects_bmp");
    std::vector<uint8_t> pixels(30 * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i + 1);
    const fs::path path = dir / "ten.bmp";
    ASSERT_TRUE(SaveBMP(pixels.data(), 10, 2, 30, path.string().c_str()));
    const std::vector<uint8_t> file = readBytes(path);
    ASSERT_EQ(file.size(), 32u * 2 + 54);
    // Little-endian readers; widening the top byte to uint32_t before shifting by 24 keeps the
    // shift out of signed int.
    auto u32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return file[at] | file[at + 1] << 8; };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(2), 118u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 10u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(u16(26), 1);
    EXPECT_EQ(u16(28), 24);
    for (size_t at = 30; at < 54; ++at) EXPECT_EQ(file[at], 0) << at;
    for (size_t row = 0; row < 2; ++row) {
        // Buffer row 0 must come first in the file, followed by two zero pad bytes.
        EXPECT_TRUE(std::equal(pixels.begin() + 30 * row, pixels.begin() + 30 * (row + 1), file.begin() + 54 + 32 * row));
        EXPECT_EQ(file[54 + 32 * row + 30], 0);
        EXPECT_EQ(file[54 + 32 * row + 31], 0);
    }
    // The thumbnail size of the paper strip.
    std::vector<uint8_t> thumb(61 * 61 * 3, 7);
    ASSERT_TRUE(SaveBMP(thumb.data(), 61, 61, 183, path.string().c_str()));
    // 61 × 3 = 183 bytes pad to 184, so the file is 54 + 61 × 184 = 11278 bytes.
    EXPECT_EQ(fs::file_size(path), 11278u);
}

// Fails on a missing folder, null pixels, zero width, and a target that is a non-empty folder.
TEST(SaveBMP, ReportsFailureAndLeavesNothingBehind) {
    const fs::path dir = qmtest::scratchDir("effects_bmp_fail");
    std::vector<uint8_t> pixels(12, 1);
    EXPECT_FALSE(SaveBMP(pixels.data(), 2, 2, 6, (dir / "missing" / "x.bmp").string().c_str()));
    EXPECT_FALSE(SaveBMP(nullptr, 2, 2, 6, (dir / "x.bmp").string().c_str()));
    EXPECT_FALSE(SaveBMP(pixels.data(), 0, 2, 6, (dir / "x.bmp").string().c_str()));
    // A folder in the way: the rename fails and the temporary file goes again.
    fs::create_directory(dir / "taken.bmp");
    fs::create_directory(dir / "taken.bmp" / "inside");
    EXPECT_FALSE(SaveBMP(pixels.data(), 2, 2, 6, (dir / "taken.bmp").string().c_str()));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // Only taken.bmp may remain, so no temporary or partial file is left behind.
    EXPECT_EQ(entries, 1u);
}

TEST(SaveBMP, AThumbnailIsWrittenAsEveryFileForTheUser) {
    // A link stays a link, and the file it leads to keeps its permissions.
    const fs::path dir = qmtest::scratchDir("effects_bmp_rule");
    std::vector<uint8_t> pixels(12, 1);
    std::ofstream(dir / "kept.bmp") << "old";
    fs::permissions(dir / "kept.bmp", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("kept.bmp", dir / "link.bmp");
    ASSERT_TRUE(SaveBMP(pixels.data(), 2, 2, 6, (dir / "link.bmp").string().c_str()));
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    EXPECT_EQ(fs::status(dir / "kept.bmp").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The write went through the link into kept.bmp: 2 pixels × 3 bytes pad to 8 per row, so 54 +
    // 2 × 8 = 70 bytes.
    EXPECT_EQ(readBytes(dir / "kept.bmp").size(), 54u + 2 * 8);
}

TEST(WrapNoExtention, CutsTheLastExtension) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the last extension is cut; a trailing dot leaves "a", and a name that is only an
    // extension leaves nothing.
    for (const Case& c : {Case{"bark.old.png", "bark.old"}, Case{"linen", "linen"}, Case{"a.", "a"}, Case{".png", ""}})
        EXPECT_STREQ(WrapNoExtention(c.in), c.out) << c.in;
    EXPECT_EQ(WrapNoExtention(nullptr), nullptr);
    const std::string stem = std::string(126, 'a') + "\xC3\xA9";  // 128 bytes, the last character two bytes long
    // The result is the 126 a's alone: the cut comes before the two-byte character, so no half of
    // it remains.
    EXPECT_EQ(std::string(WrapNoExtention((stem + ".png").c_str())), std::string(126, 'a'));
}

// Every shipped paper must decode to 512 × 512 with no alert, and at least four must be found.
TEST(ShippedPapers, LoadWithoutComplaint) {
    const fs::path dir = qmtest::sourceDir() / "resources/data/QuillmarkIII/Papers";
    int papers = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Hidden files, whose names begin with a dot, are skipped along with anything that is not
        // a regular file.
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        ++papers;
        AlertCapture alerts;
        TMyTexture* tex = nullptr;
        ASSERT_TRUE(RasterImgAsTMyTexture32(tex, entry.path().string().c_str())) << entry.path();
        EXPECT_EQ(tex->width, 512);
        EXPECT_EQ(tex->height, 512);
        EXPECT_TRUE(alerts.texts().empty()) << entry.path();
        delete tex;
    }
    EXPECT_GE(papers, 4);
}
