// The host's own TIFF writer and reader. Rows packed on every core come back from FreeImage's
// reader sample for sample, whatever runs they hold, with the resolution and colour profile
// FreeImage's writer keeps; the strips reader gives FreeImage's document for the files it takes
// and leaves every other file, odd or damaged, to FreeImage.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>

#include "hostapp/image_file.h"
#include "hostapp/tiff_strips.h"
#include "hostile_images.h"
#include "icc_fixture.h"
#include "test_paths.h"

using namespace quillmark;
namespace fs = std::filesystem;

namespace {

// One row's samples, repeated down the picture with a shift per row so that strips differ.
struct RowCase {
    // Shown in SCOPED_TRACE together with the plane count, so a failure names the row that broke.
    const char* name;
    // The bytes of one row, interleaved by pixel. Its length must divide by the plane count, or
    // the case is skipped for that count.
    std::vector<uint8_t> samples;
};

// n copies of v. The cases build runs from it with exact lengths.
std::vector<uint8_t> repeated(uint8_t v, size_t n) { return std::vector<uint8_t>(n, v); }

// Concatenates the parts in order, so a case can put runs and literals at known offsets within the
// row.
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each byte comes from one multiply-and-add step of the seed, keeping bits 16 to 23 of the state.
// The same seed always gives the same bytes, so a failing case repeats exactly. Neighbouring bytes
// seldom match, so PackBits mostly has to emit literals.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}

// Gives 7, 200, 7, 200, and so on. No two neighbours are ever equal, so the packer never finds a
// run, not even one of two bytes.
std::vector<uint8_t> alternating(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 2 ? 200 : 7;
    return v;
}

// Width is the row length divided by planes: 9 bytes with 3 planes give 3 pixels. Transparency is
// set exactly when there are 4 planes.
Document rowsDocument(const std::vector<uint8_t>& row, int16 planes, int32 height) {
    const int32 width = int32(row.size() / size_t(planes));
    Document doc = makeDocument(width, height, plugInModeRGBColor, planes, 8, planes == 4);
    // n is the number of bytes in one row. Rows lie back to back with no padding, so sample i of
    // row y is bytes[y * n + i].
    const size_t n = size_t(width) * size_t(planes);
    // Every row with y % 3 == 2 adds y to each sample, wrapping through uint8_t. Row 2 adds 2 and
    // row 5 adds 5, while the other rows copy the pattern unchanged, so neighbouring strips
    // differ.
    for (int32 y = 0; y < height; ++y)
        for (size_t i = 0; i < n; ++i) doc.bytes[size_t(y) * n + i] = uint8_t(row[i] + (y % 3 == 2 ? y : 0));
    return doc;
}

}  // namespace

TEST(TiffStrips, EveryKindOfRunComesBackSampleForSample) {
    // Runs of 127 to 130 and literals of 128 and 129 sit on either side of PackBits' limit of 128
    // bytes per packet. A packer that splits badly there shows up here.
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
    // A folder of its own per test name, so the tests do not share files.
    const fs::path dir = qmtest::scratchDir("tiff-strips-runs");
    for (const RowCase& c : cases)
        for (int16 planes : {int16(3), int16(4)}) {
            SCOPED_TRACE(std::string(c.name) + (planes == 4 ? ", with transparency" : ""));
            // For example, "one pixel" holds 3 bytes, so it runs only with 3 planes.
            if (c.samples.size() % size_t(planes)) continue;
            // 40 rows: several strips when rows are short, one row a strip when they are long.
            const Document doc = rowsDocument(c.samples, planes, 40);
            // Asserts that the document's shape is one tiffStripsCanWrite accepts. Shapes it
            // declines are checked on their own further down.
            ASSERT_TRUE(tiffStripsCanWrite(doc));
            std::string error;
            ASSERT_TRUE(writeImageFile(dir / "out.tif", doc, error)) << error;
            Document back;
            // The file is read back through readImageFileInDecoder, not through the code that
            // wrote it.
            ASSERT_TRUE(readImageFileInDecoder(dir / "out.tif", back, error)) << error;
            EXPECT_EQ(back.width, doc.width);
            EXPECT_EQ(back.planes, doc.planes);
            EXPECT_EQ(back.hasTransparency, doc.hasTransparency);
            // Compares the whole buffer. With width and planes already equal, this also checks the
            // height and the shifted rows.
            EXPECT_TRUE(back.bytes == doc.bytes);
        }
}

TEST(TiffStrips, PackedRowsStayWithinTheirBound) {
    // Sizes on both sides of the 128-byte packet limit, plus one long row.
    for (size_t n : {1, 2, 3, 127, 128, 129, 1000}) {
        // Noise seeded by its own length. Having few runs, it is close to the most costly input
        // for PackBits.
        const std::vector<uint8_t> worst = noise(n, uint32_t(n));
        // The buffer is exactly the bound, so a packer that wrote more would overrun it, not
        // merely fail the check below.
        std::vector<uint8_t> out(packBitsBound(n));
        EXPECT_LE(packBitsRow(worst.data(), n, out.data()), packBitsBound(n)) << n;
    }
    // A flat row of 1000 packs into 8 runs of two bytes.
    const std::vector<uint8_t> flat = repeated(3, 1000);
    std::vector<uint8_t> out(packBitsBound(flat.size()));
    // 1000 = 7 × 128 + 104. That gives eight run packets, each a count byte and a value byte: 16
    // bytes.
    EXPECT_EQ(packBitsRow(flat.data(), flat.size(), out.data()), 16u);
}

TEST(TiffStrips, ResolutionAndProfileAsFreeImageKeepsThem) {
    const fs::path dir = qmtest::scratchDir("tiff-strips-metadata");
    // 64 pixels by 16 rows of noise.
    Document doc = rowsDocument(noise(3 * 64, 11), 3, 16);
    doc.dotsPerMeterX = 11811;  // 300 dpi
    doc.dotsPerMeterY = 2835;   // 72 dpi
    // An RGB profile, matching the pixels' colour space.
    doc.iccProfile = iccfixture::profile("RGB ", noise(168, 2));
    std::string error;
    // Written through the host's writeImageFile.
    ASSERT_TRUE(writeImageFile(dir / "ours.tif", doc, error)) << error;

    // The same picture and metadata written by FreeImage itself.
    FIBITMAP* dib = FreeImage_Allocate(doc.width, doc.height, 24);
    FreeImage_SetDotsPerMeterX(dib, doc.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(dib, doc.dotsPerMeterY);
    // Gives FreeImage's bitmap the same profile bytes.
    FreeImage_CreateICCProfile(dib, doc.iccProfile.data(), long(doc.iccProfile.size()));
    // PackBits, as in the host's file. The pixels of this bitmap are never compared, only its
    // metadata.
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, dib, (dir / "theirs.tif").c_str(), TIFF_PACKBITS));
    FreeImage_Unload(dib);

    Document ours, theirs;
    ASSERT_TRUE(readImageFileInDecoder(dir / "ours.tif", ours, error)) << error;
    ASSERT_TRUE(readImageFileInDecoder(dir / "theirs.tif", theirs, error)) << error;
    // Resolution is checked against FreeImage's reading of FreeImage's own file, not against doc's
    // numbers. Whatever conversion the TIFF resolution tags impose is expected to come out the
    // same from both files.
    EXPECT_EQ(ours.dotsPerMeterX, theirs.dotsPerMeterX);
    EXPECT_EQ(ours.dotsPerMeterY, theirs.dotsPerMeterY);
    // The profile must survive byte for byte in both files.
    EXPECT_EQ(ours.iccProfile, doc.iccProfile);
    EXPECT_EQ(theirs.iccProfile, doc.iccProfile);
    // Pixels are compared only for the host's file, since FreeImage's bitmap was never filled.
    EXPECT_TRUE(ours.bytes == doc.bytes);
}

TEST(TiffStrips, OtherShapesAreLeftToFreeImage) {
    // 16-bit RGB, CMYK and grayscale are declined. Only 8-bit RGB, here with a fourth transparency
    // plane, is accepted.
    EXPECT_FALSE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeRGB48, 3, 16, false)));
    EXPECT_FALSE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeCMYKColor, 4, 8, false)));
    EXPECT_FALSE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeGrayScale, 1, 8, false)));
    EXPECT_TRUE(tiffStripsCanWrite(makeDocument(4, 4, plugInModeRGBColor, 4, 8, true)));
}

namespace {

// Compares every field, palette and profile included. It proves that two readers agree completely,
// and that a failed read left a document as it was.
bool sameDocument(const Document& a, const Document& b) {
    return a.width == b.width && a.height == b.height && a.mode == b.mode && a.planes == b.planes &&
           a.depth == b.depth && a.hasTransparency == b.hasTransparency && a.bytes == b.bytes &&
           a.words == b.words && a.palette == b.palette && a.transparencyTable == b.transparencyTable &&
           a.iccProfile == b.iccProfile && a.dotsPerMeterX == b.dotsPerMeterX && a.dotsPerMeterY == b.dotsPerMeterY;
}

// A TIFF written by libtiff itself: 8-bit RGB(A) samples of `doc`, with the tags `tags` sets
// (compression, rows per strip, resolution, ...) after the basic ones.
using Tags = std::function<void(TIFF*)>;
// Called inside a test so that its ASSERTs apply. `bits` chooses 8- or 16-bit samples from the
// same 8-bit document.
void writeWithLibtiff(const fs::path& path, const Document& doc, const Tags& tags, uint16_t bits = 8) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(doc.planes));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // A fourth plane is declared as unassociated alpha, matching the transparency flag that
    // rowsDocument sets.
    if (doc.planes == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // Case tags come last, after the basic ones, so compression, strip size and resolution come
    // from the case.
    tags(t);
    const size_t rowSamples = size_t(doc.width) * size_t(doc.planes);
    // Sized for the chosen depth: twice the samples when bits is 16.
    std::vector<uint8_t> row(rowSamples * bits / 8);
    for (int32 y = 0; y < doc.height; ++y) {
        for (size_t i = 0; i < rowSamples; ++i) {
            const uint8_t v = doc.bytes[size_t(y) * rowSamples + i];
            // In 16-bit, each byte is written to both bytes of its sample. 30 becomes 0x1E1E, a
            // value no 8-bit reader takes as it stands.
            if (bits == 16)
                row[2 * i] = row[2 * i + 1] = v;
            else
                row[i] = v;
        }
        // TIFFWriteScanline returns 1 on success. Rows go in order, as strips require.
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), uint32_t(y)), 1);
    }
    TIFFClose(t);
}

// Both tags are set together, since every case here needs a known strip height.
Tags compressed(uint16_t compression, uint32_t rowsPerStrip) {
    return [=](TIFF* t) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    };
}

// Runs first and then then, letting one case combine compression with resolution or a profile.
Tags also(Tags first, Tags then) {
    return [=](TIFF* t) {
        first(t);
        then(t);
    };
}

// The unit decides whether x and y count per inch, per centimetre or carry no unit.
Tags resolution(uint16_t unit, float x, float y) {
    return [=](TIFF* t) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, x);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, y);
    };
}

// The basic tags of an 8-bit RGB picture of `doc`'s size, then `tags`.
TIFF* openRgb(const fs::path& path, const Document& doc, const Tags& tags) {
    // Returns null when the file cannot be opened, for the caller to assert. The plane count is
    // always 3, and planar layout is left to tags.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return t;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    tags(t);
    return t;
}

// Strips of 4 rows given as they are stored (packed or not), so that they can be wrong.
void writeRawStrips(const fs::path& path, const Document& doc, uint16_t compression,
                    const std::vector<std::vector<uint8_t>>& strips) {
    // Four rows per strip and contiguous samples, as the regular strips expect. Only the stored
    // strip bytes are under the case's control.
    TIFF* t = openRgb(path, doc, also(compressed(compression, 4), [](TIFF* t) {
                          TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
                      }));
    ASSERT_NE(t, nullptr);
    // TIFFWriteRawStrip stores the bytes as given, with no coding. A strip can therefore be short,
    // overlong or badly packed, and the strip count is the vector's length.
    for (size_t s = 0; s < strips.size(); ++s)
        ASSERT_GE(TIFFWriteRawStrip(t, uint32_t(s), const_cast<uint8_t*>(strips[s].data()), tmsize_t(strips[s].size())), 0);
    TIFFClose(t);
}

}  // namespace

TEST(TiffStrips, TheStripsReaderGivesFreeImagesDocument) {
    const std::vector<uint8_t> icc = iccfixture::profile("RGB ", iccfixture::noise(200, 5));
    struct Case {
        const char* name;
        int16 planes;
        int32 width;
        Tags tags;
    };
    // Heights are 23 rows. With 1000 rows a strip there is one strip. With 7 rows, 23 = 3 × 7 + 2
    // leaves a short last strip of 2 rows. With 5 rows, the last strip has 3.
    const Case cases[] = {
        {"plain, one strip", 3, 33, compressed(COMPRESSION_NONE, 1000)},
        {"plain, a row a strip", 3, 33, compressed(COMPRESSION_NONE, 1)},
        {"plain, 7 rows a strip, a short last strip", 4, 17, compressed(COMPRESSION_NONE, 7)},
        {"PackBits, 5 rows a strip", 3, 101, compressed(COMPRESSION_PACKBITS, 5)},
        {"PackBits with transparency", 4, 64, compressed(COMPRESSION_PACKBITS, 3)},
        {"72 dots per inch", 3, 9, also(compressed(COMPRESSION_NONE, 4), resolution(RESUNIT_INCH, 72, 96.5f))},
        {"dots per centimetre", 3, 9, also(compressed(COMPRESSION_NONE, 4), resolution(RESUNIT_CENTIMETER, 118.11f, 40))},
        {"resolution without a unit", 3, 9, also(compressed(COMPRESSION_NONE, 4), resolution(RESUNIT_NONE, 150, 150))},
        {"a colour profile", 3, 9,
         also(compressed(COMPRESSION_PACKBITS, 4),
              [&](TIFF* t) { TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data()); })},
    };
    const fs::path dir = qmtest::scratchDir("tiff-strips-reader");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flat stretches and noise, so that PackBits holds runs and literals.
        std::vector<uint8_t> row = joined({repeated(200, size_t(c.width)), noise(size_t(c.width) * size_t(c.planes - 1), 3)});
        const Document doc = rowsDocument(row, c.planes, 23);
        writeWithLibtiff(dir / "in.tif", doc, c.tags);
        Document ours, theirs;
        std::string error;
        // libtiff's regular strips must pass the tag check before they are read.
        EXPECT_TRUE(tiffStripsCanRead(dir / "in.tif"));
        ASSERT_TRUE(readTiffStrips(dir / "in.tif", ours));
        ASSERT_TRUE(readImageFileInDecoder(dir / "in.tif", theirs, error)) << error;
        // The strips reader must give exactly FreeImage's document: pixels, profile and resolution
        // alike.
        EXPECT_TRUE(sameDocument(ours, theirs));
        // The samples must also match what was written, so both readers cannot be wrong in the
        // same way.
        EXPECT_TRUE(ours.bytes == doc.bytes);
    }
    // The host's own output, read back.
    Document doc = rowsDocument(noise(3 * 50, 8), 3, 30);
    // 2835 dots per metre is about 72 per inch.
    doc.dotsPerMeterX = doc.dotsPerMeterY = 2835;
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "ours.tif", doc, error)) << error;
    Document ours, theirs;
    ASSERT_TRUE(readTiffStrips(dir / "ours.tif", ours));
    ASSERT_TRUE(readImageFileInDecoder(dir / "ours.tif", theirs, error)) << error;
    EXPECT_TRUE(sameDocument(ours, theirs));
}

TEST(TiffStrips, OddAndDamagedFilesAreLeftToFreeImage) {
    const fs::path dir = qmtest::scratchDir("tiff-strips-odd");
    const fs::path file = dir / "in.tif";
    // 40 pixels a row (120 bytes), 12 rows: three strips of 4 rows.
    const Document doc = rowsDocument(joined({repeated(9, 40), noise(80, 6)}), 3, 12);
    // 4 rows of 120 bytes: 480 bytes per uncompressed strip.
    const size_t stripBytes = 4 * 120;
    const std::vector<uint8_t> whole(stripBytes, 30);
    // One packed row of 120 equal bytes, four times: the regular strip.
    std::vector<uint8_t> packedStrip;
    // A count byte of −119 tells PackBits to repeat the next byte 1 + 119 = 120 times. That is one
    // row in two bytes, and a strip of 4 rows in 8 bytes.
    for (int r = 0; r < 4; ++r) packedStrip.insert(packedStrip.end(), {uint8_t(int8_t(-119)), 30});
    std::vector<uint8_t> acrossRows = packedStrip;
    // The first run reaches 2 bytes into the next row and the second run stops 2 bytes short. The
    // strip still totals 480 bytes, but one run crosses a row's end.
    acrossRows[0] = uint8_t(int8_t(-121)), acrossRows[2] = uint8_t(int8_t(-117));  // 122 + 118 bytes
    struct Case {
        const char* name;
        std::function<void()> write;
        // True where tiffStripsCanRead must still accept the file, because only the packed bytes
        // inside the strips are faulty.
        bool tagsRegular;  // only the strips are wrong
    };
    const Case cases[] = {
        {"LZW", [&] { writeWithLibtiff(file, doc, compressed(COMPRESSION_LZW, 4)); }, false},
        {"16-bit samples", [&] { writeWithLibtiff(file, doc, compressed(COMPRESSION_NONE, 4), 16); }, false},
        {"bottom row first", [&] {
             writeWithLibtiff(file, doc, also(compressed(COMPRESSION_NONE, 4), [](TIFF* t) {
                                  TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_BOTLEFT));
                              }));
         }, false},
        {"planes stored apart", [&] {
             TIFF* t = openRgb(file, doc, [](TIFF* t) {
                 TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_SEPARATE));
             });
             ASSERT_NE(t, nullptr);
             const std::vector<uint8_t> row(size_t(doc.width), 50);
             for (uint16_t plane = 0; plane < 3; ++plane)
                 for (int32 y = 0; y < doc.height; ++y)
                     ASSERT_EQ(TIFFWriteScanline(t, const_cast<uint8_t*>(row.data()), uint32_t(y), plane), 1);
             TIFFClose(t);
         }, false},
        {"tiles", [&] {
             TIFF* t = openRgb(file, doc, [](TIFF* t) {
                 TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
                 TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(16));
                 TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(16));
             });
             ASSERT_NE(t, nullptr);
             std::vector<uint8_t> tile(16 * 16 * 3, 77);
             for (uint32_t y = 0; y < uint32_t(doc.height); y += 16)
                 for (uint32_t x = 0; x < uint32_t(doc.width); x += 16)
                     ASSERT_GT(TIFFWriteTile(t, tile.data(), x, y, 0, 0), 0);
             TIFFClose(t);
         }, false},
        {"a plain strip cut short",
         [&] { writeRawStrips(file, doc, COMPRESSION_NONE, {whole, std::vector<uint8_t>(100, 30), whole}); }, false},
        {"a packed run beyond its row",
         [&] { writeRawStrips(file, doc, COMPRESSION_PACKBITS, {packedStrip, acrossRows, packedStrip}); }, true},
        {"packed bytes running out", [&] {
             // 8 bytes, as many as a regular strip, so the tags pass. But 127 starts a literal of
             // 128 bytes, and only 7 follow.
             writeRawStrips(file, doc, COMPRESSION_PACKBITS, {packedStrip, {127, 1, 2, 3, 4, 5, 6, 7}, packedStrip});
         }, true},
        // Fewer bytes than PackBits needs for the strip's rows: declined before a document is made.
        {"packed bytes below their coding's floor", [&] {
             // A 120-byte row needs at least one two-byte packet, so four rows need 8 bytes. This
             // strip has 4.
             writeRawStrips(file, doc, COMPRESSION_PACKBITS, {packedStrip, {127, 1, 2, 3}, packedStrip});
         }, false},
        {"packed bytes left over", [&] {
             // After the four rows are filled, a further literal of one byte remains.
             std::vector<uint8_t> longer = packedStrip;
             longer.insert(longer.end(), {0, 5});
             writeRawStrips(file, doc, COMPRESSION_PACKBITS, {packedStrip, packedStrip, longer});
         }, true},
        // A strip table of one strip where three are due, whose byte count covers them all: libtiff
        // makes up the offsets it lacks.
        {"one strip's offset and byte count for three", [&] {
             // Each row is a TIFF tag code with its type, count and value. Strip offsets (273)
             // have one value, rows per strip (278) is 4, and the one byte count (279) is 3 × 480
             // = 1440.
             const uint32_t entries[9][4] = {{256, 4, 1, 40}, {257, 4, 1, 12}, {258, 3, 1, 8},      {259, 3, 1, 1},
                                             {262, 3, 1, 2},  {273, 4, 1, 122}, {277, 3, 1, 3},     {278, 4, 1, 4},
                                             {279, 4, 1, 3 * stripBytes}};
             hostile::writeFile(file, hostile::tiffDirectory(entries) + std::string(3 * stripBytes, '\x1e'));
         }, false},
        // The decode process carries a profile only of the pixels' colours.
        {"a profile of CMYK colours", [&] {
             // A CMYK profile on RGB pixels.
             const std::vector<uint8_t> cmyk = iccfixture::profile("CMYK", iccfixture::noise(200, 7));
             writeWithLibtiff(file, doc, also(compressed(COMPRESSION_NONE, 4), [&](TIFF* t) {
                                  TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(cmyk.size()), cmyk.data());
                              }));
         }, false},
    };
    // The regular strips above are taken, so each case fails for its own oddity.
    writeRawStrips(file, doc, COMPRESSION_PACKBITS, {packedStrip, packedStrip, packedStrip});
    // The same writer with regular strips is accepted: 12 rows of 120 bytes, all 30.
    Document regular;
    ASSERT_TRUE(readTiffStrips(file, regular));
    EXPECT_TRUE(regular.bytes == SampleBytes(12 * 120, 30));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the same file for each case.
        c.write();
        EXPECT_EQ(tiffStripsCanRead(file), c.tagsRegular);
        // read starts as a copy of a 1 × 1 document, so any change a failed read leaves behind
        // shows in the comparison below.
        Document untouched = rowsDocument(repeated(1, 3), 3, 1), read = untouched;
        EXPECT_FALSE(readTiffStrips(file, read));
        EXPECT_TRUE(sameDocument(read, untouched));
        // The user gets FreeImage's reading or its refusal, as before.
        Document ours, theirs;
        std::string ourError, theirError;
        // The host's readImageFile must give the same result, message and document as the decoder
        // alone.
        EXPECT_EQ(readImageFile(file, ours, ourError), readImageFileInDecoder(file, theirs, theirError));
        EXPECT_EQ(ourError, theirError);
        EXPECT_TRUE(sameDocument(ours, theirs));
    }
}
