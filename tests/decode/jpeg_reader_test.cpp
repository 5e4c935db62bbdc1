// The JPEG reader on files made by libjpeg's own compressor: every kind it keeps reads to the pixels
// libjpeg's own decompressor gives (CMYK as the host has always turned it into RGB), damaged files
// are refused with the part that is missing or corrupt, what cameras and editors add is no damage,
// and a small file claiming a huge picture is refused before the picture is taken.
#include <gtest/gtest.h>

// After <cstdio>: the JPEG library's header needs FILE.
#include <cstdio>

#include <jpeglib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decode/picture_reader.h"
#include "icc_fixture.h"
#include "jpeg_files.h"

using namespace quillmark;
using namespace quillmark::decode;

namespace {

using jpegfiles::Coding;
using jpegfiles::encoded;
using jpegfiles::noise;
using jpegfiles::Pattern;

// An ICC profile for a device of `space` ("RGB ", "GRAY", "CMYK").
std::string iccProfile(const char* space) {
    // The fixture's bytes are carried as a string; the profile test turns them back into a vector
    // to compare with what the sink kept.
    const std::vector<uint8_t> p = iccfixture::profile(space);
    return std::string(p.begin(), p.end());
}

// The pixels libjpeg's own decompressor gives, with the transform and upsampling of a document or a
// paper; CMYK turned into RGB as the host always has: each colour scaled by the black, both as
// stored (Adobe's files store 255 for no ink).
std::vector<uint8_t> libjpegPixels(const std::string& file, bool paper) {
    // Zero-initialised so every field libjpeg does not set is known. jpeg_std_error installs
    // libjpeg's default handler, which ends the process on a fatal error, so a file libjpeg cannot
    // read stops the test binary instead of returning here.
    jpeg_decompress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&c, TRUE);
    // Only three-component files are forced to RGB. Grey stays one channel, and four-component
    // files keep libjpeg's default output of CMYK (YCCK is turned into CMYK too), which the
    // conversion at the end relies on.
    if (c.num_components == 3) c.out_color_space = JCS_RGB;
    // A paper read is compared against the fast integer DCT with plain upsampling; any other read
    // is compared against the accurate DCT with fancy upsampling. Both must be set before
    // jpeg_start_decompress.
    c.dct_method = paper ? JDCT_IFAST : JDCT_ISLOW;
    c.do_fancy_upsampling = paper ? FALSE : TRUE;
    jpeg_start_decompress(&c);
    // Samples per output row, e.g. 75 pixels of RGB give 225; the buffer holds every row of the
    // picture.
    const size_t rowSamples = size_t(c.output_width) * size_t(c.output_components);
    std::vector<uint8_t> samples(rowSamples * c.output_height);
    // One scanline per call, each written at the offset of libjpeg's current output_scanline so
    // rows land in order even when a call returns none.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = samples.data() + c.output_scanline * rowSamples;
        jpeg_read_scanlines(&c, &row, 1);
    }
    // Read before the struct is finished and destroyed, since its fields are not used after that.
    const bool cmyk = c.out_color_space == JCS_CMYK;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    if (!cmyk) return samples;
    std::vector<uint8_t> rgb;
    // Each of C, M, Y is multiplied by K and divided by 255 with integer division, and K is
    // dropped, e.g. stored C 150 and K 127 give 19050 / 255 = 74. Both factors stay below 256, so
    // the int product cannot overflow.
    for (size_t i = 0; i < samples.size(); i += 4)
        for (int k = 0; k < 3; ++k) rgb.push_back(uint8_t(samples[i + 3] * samples[i + size_t(k)] / 255));
    return rgb;
}

// Every test reads through readPicture with the JPEG format; only the paper option differs from
// the defaults.
ReadOutcome read(const std::string& file, MemorySink& sink, bool paper = false) {
    ReadOptions options;
    options.paper = paper;
    return readPicture(ImageFormat::Jpeg, ByteSource{std::string_view(file)}, options, sink);
}

// The offsets of the file's scan headers, in order (a marker's two bytes never occur in the data).
std::vector<size_t> scanHeaders(const std::string& jpeg) {
    // Each search resumes two bytes past the last hit, so the offsets come out in file order and
    // no marker is counted twice.
    std::vector<size_t> at;
    for (size_t i = jpeg.find("\xFF\xDA"); i != std::string::npos; i = jpeg.find("\xFF\xDA", i + 2)) at.push_back(i);
    return at;
}

// Where the data of the scan whose header is at `header` starts.
size_t scanData(const std::string& jpeg, size_t header) {
    // The segment length is big-endian and counts its own two bytes but not the marker's, so
    // header + 2 + length is the first byte of entropy-coded data; a three-component scan header
    // of length 12 puts the data at header + 14.
    return header + 2 + (size_t(uint8_t(jpeg[header + 2])) << 8 | uint8_t(jpeg[header + 3]));
}

// The file with its frame claiming width x height.
std::string claiming(std::string jpeg, uint16_t width, uint16_t height) {
    // Walks segment by segment from just past the start-of-image marker, assuming each segment
    // begins with its marker right where the last one ended. The bound keeps the four size bytes
    // at at + 5 to at + 8 inside the file; if no frame is found the file comes back unchanged.
    for (size_t at = 2; at + 9 < jpeg.size();) {
        const auto marker = uint8_t(jpeg[at + 1]);
        // Frame markers are 0xC0 to 0xCF apart from 0xC4 (Huffman tables), 0xC8 (reserved) and
        // 0xCC (arithmetic conditioning).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // A frame header is marker, length, precision, then height and width, each big-endian,
            // so at + 5 starts the height.
            const char size[4] = {char(height >> 8), char(height), char(width >> 8), char(width)};
            jpeg.replace(at + 5, 4, size, 4);
            break;
        }
        // Skips the marker's two bytes and the segment's big-endian length to the next marker.
        at += 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
    }
    return jpeg;
}

// Drops the last two bytes, the end-of-image marker libjpeg's compressor writes there.
std::string withoutEnd(const std::string& jpeg) { return jpeg.substr(0, jpeg.size() - 2); }

}  // namespace

TEST(JpegReader, EveryKindReadsToLibjpegsPixels) {
    // For four-component cases the black channel is a smooth ramp while the three colours stay
    // noise.
    const auto inks = [](int x, int y, int c) { return c == 3 ? (x * 3 + y) % 256 : noise(x, y, c); };
    struct Case {
        const char* name;
        Coding coding;
        Pattern pattern = noise;
    };
    const Case cases[] = {
        {"grey", {.components = 1}},
        {"colour 4:2:0", {}},
        {"colour 4:2:2", {.hSample = 2, .vSample = 1}},
        {"colour 4:4:4", {.hSample = 1, .vSample = 1}},
        {"colour stored as RGB", {.stored = JCS_RGB}},
        {"progressive colour", {.progressive = true}},
        {"progressive grey", {.components = 1, .progressive = true}},
        {"arithmetic-coded", {.arithmetic = true}},
        {"arithmetic-coded progressive", {.progressive = true, .arithmetic = true}},
        {"restart markers every MCU row", {.restartRows = 1}},
        {"restart markers every 3 MCUs", {.restartBlocks = 3}},
        {"one scan a component", {.scanPerComponent = true}},
        {"CMYK", {.components = 4}, inks},
        {"YCCK", {.components = 4, .stored = JCS_YCCK}, inks},
        {"progressive CMYK", {.components = 4, .progressive = true}, inks},
    };
    // 75 x 53 is a multiple of neither 8 nor 16, so every sampling leaves partial MCUs at the
    // right and bottom edges.
    for (const Case& c : cases) {
        // Odd sizes, and more rows than the reader hands over at once.
        const std::string file = encoded(75, 53, c.coding, c.pattern);
        // Each file is read both ways, each compared against libjpeg set up the same way.
        for (const bool paper : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (paper ? " (paper)" : ""));
            MemorySink sink;
            const ReadOutcome outcome = read(file, sink, paper);
            ASSERT_EQ(outcome.status, Status::Decoded) << outcome.message;
            EXPECT_EQ(sink.shape().width, 75u);
            EXPECT_EQ(sink.shape().height, 53u);
            // Four-component files come out as Rgb because the reader converts their inks.
            EXPECT_EQ(sink.shape().kind, c.coding.components == 1 ? Kind::Grey : Kind::Rgb);
            EXPECT_EQ(sink.shape().depth, 8u);
            EXPECT_FALSE(sink.shape().alpha);
            // Compared with == inside EXPECT_TRUE, so a mismatch reports one line instead of
            // printing both vectors.
            EXPECT_TRUE(sink.pixels == libjpegPixels(file, paper));
        }
    }
}

TEST(JpegReader, AdobeCmykBecomesTheRgbTheHostAlwaysMadeOfIt) {
    // Bands of flat ink, 8 pixels wide, stored inverted as Adobe's files store them; at quality 100
    // a flat block comes back exactly. The scaling drops the fraction (150 * 127 / 255 = 74.7).
    const uint8_t inks[][4] = {{0, 0, 0, 0},   {255, 0, 0, 0}, {0, 128, 0, 105},
                               {0, 0, 255, 0}, {0, 0, 0, 102}, {0, 0, 0, 255}};
    // Stored values are 255 minus the ink. For the third band C 255, M 127, Y 255, K 150 give 150
    // * 255 / 255 = 150 and 150 * 127 / 255 = 74; the fifth band's K 102 is stored as 153, scaling
    // all three to 153.
    const uint8_t rgb[][3] = {{255, 255, 255}, {0, 255, 255},   {150, 74, 150},
                              {255, 255, 0},   {153, 153, 153}, {0, 0, 0}};
    const Coding coding{.components = 4, .quality = 100, .profileSpace = "CMYK"};
    // The band is x / 8, so every row of a band holds the same four inks.
    const std::string file = encoded(48, 8, coding, [&](int x, int, int c) { return 255 - inks[x / 8][c]; });
    MemorySink sink;
    const ReadOutcome outcome = read(file, sink);
    ASSERT_EQ(outcome.status, Status::Decoded) << outcome.message;
    ASSERT_EQ(sink.shape().kind, Kind::Rgb);
    // Checks column band * 8 + 3, inside each band and away from its edges, at sample (y * 48 + x)
    // * 3 + c.
    for (int band = 0; band < 6; ++band)
        for (int y = 0; y < 8; ++y)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(sink.pixels[size_t((y * 48 + band * 8 + 3) * 3 + c)], rgb[band][c])
                    << "band " << band << " row " << y;
    // The pixels are RGB now: the CMYK profile no longer describes them.
    EXPECT_TRUE(sink.profile.empty());
}

// A profile is kept only when its colour space matches the pixels handed over: RGB with three
// components, GRAY with one. Mismatches are dropped, and so is CMYK, whose pixels become RGB.
TEST(JpegReader, AProfileGoesAlongOnlyWithThePixelsItDescribes) {
    struct Case {
        int components;
        const char* space;
        bool kept;
    };
    const Case cases[] = {
        {3, "RGB ", true}, {1, "GRAY", true}, {1, "RGB ", false}, {3, "GRAY", false}, {4, "CMYK", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.components) + " components, a profile of " + c.space);
        const std::string profile = iccProfile(c.space);
        MemorySink sink;
        ASSERT_EQ(read(encoded(20, 12, {.components = c.components, .profileSpace = c.space}), sink).status,
                  Status::Decoded);
        EXPECT_EQ(sink.profile, c.kept ? std::vector<uint8_t>(profile.begin(), profile.end()) : std::vector<uint8_t>());
    }
}

// Unit 1 is dots per inch: 72 / 0.0254 = 2834.6 gives 2835, 300 gives 11811 and 150 gives 5905.5,
// rounded up to 5906. Unit 2 is dots per centimetre, times 100. Unit 0 gives only an aspect ratio,
// so no density is passed on.
TEST(JpegReader, JfifDensityBecomesDotsPerMetreRoundedAsBefore) {
    struct Case {
        int unit, x, y;
        uint32_t xMetre, yMetre;
    };
    const Case cases[] = {
        {1, 72, 72, 2835, 2835}, {1, 300, 150, 11811, 5906}, {2, 47, 12, 4700, 1200}, {0, 1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("unit " + std::to_string(c.unit) + ", " + std::to_string(c.x) + " x " + std::to_string(c.y));
        MemorySink sink;
        ASSERT_EQ(read(encoded(16, 16, {.densityUnit = c.unit, .xDensity = c.x, .yDensity = c.y}), sink).status,
                  Status::Decoded);
        EXPECT_EQ(sink.dotsPerMeterX, c.xMetre);
        EXPECT_EQ(sink.dotsPerMeterY, c.yMetre);
    }
}

TEST(JpegReader, DamagedFilesAreRefusedWithThePartNamed) {
    const std::string baseline = encoded(75, 53, {});
    const std::string progressive = encoded(75, 53, {.progressive = true});
    const std::string perComponent = encoded(75, 53, {.scanPerComponent = true});
    const std::string restarts = encoded(75, 53, {.restartRows = 1});
    const std::vector<size_t> scans = scanHeaders(progressive);
    // The cases below index scans 1, 3, 6 and 10, so the count of scans is checked first.
    ASSERT_EQ(scans.size(), 10u);
    // A run of one bits (stuffed 0xFF bytes) in the data: the longest codes are never all ones.
    const std::string ones("\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 16);
    // Early in a larger file, where libjpeg-turbo's fast path would take it for a zero.
    std::string badCode = encoded(256, 256, {});
    badCode.replace(badCode.size() / 4, ones.size(), ones);
    // The start of the data of scan 10; the run of ones goes 40 bytes into it.
    const size_t lastData = scanData(progressive, scans.back());
    std::string badProgressiveCode = progressive;
    badProgressiveCode.replace(lastData + 40, ones.size(), ones);
    // The third restart marker numbered as the fifth.
    std::string badRestart = restarts;
    // Restart markers run 0xD0 to 0xD7 in turn, so the first 0xD2 is the third. With a marker each
    // MCU row of 16 lines, the fault shows in MCU row 4, rows 49 to 53.
    badRestart[badRestart.find("\xFF\xD2") + 1] = '\xD4';
    struct Case {
        const char* name;
        std::string bytes;
        Status status;
        std::string says;
    };
    // Cutting at the first 0xD1, the second restart marker, leaves MCU rows 1 and 2 whole, so the
    // data ends in row 33, the first row of MCU row 3.
    const Case cases[] = {
        {"a baseline file cut in its data", baseline.substr(0, baseline.size() / 2), Status::MissingData,
         "the image data ends in row "},
        {"a baseline file whose data ends before its end marker",
         baseline.substr(0, baseline.size() * 3 / 4) + "\xFF\xD9", Status::MissingData, "the image data ends in row"},
        {"a restart file cut at a restart marker", restarts.substr(0, restarts.find("\xFF\xD1")), Status::MissingData,
         "the image data ends in row 33 of 53 (MCU row 3 of 4)"},
        {"a progressive file cut after its DC scan", progressive.substr(0, scans[1]), Status::MissingData,
         "the scans end after scan 1 of the progression: the DC coefficients of component 1 of 3 lack their last bit"},
        {"a progressive file cut after 3 of its 10 scans", progressive.substr(0, scans[3]), Status::MissingData,
         "the scans end after scan 3 of the progression"},
        {"a progressive file of 6 of its 10 scans and its end marker", progressive.substr(0, scans[6]) + "\xFF\xD9",
         Status::MissingData, "the scans end after scan 6 of the progression"},
        {"a progressive file cut in its last scan", progressive.substr(0, (lastData + progressive.size()) / 2),
         Status::MissingData, "the data of scan 10 ends in row"},
        {"one scan a component, the last one missing",
         perComponent.substr(0, scanHeaders(perComponent)[2]) + "\xFF\xD9", Status::MissingData,
         "the scans end after scan 2: component 3 of 3 has no scan"},
        {"a bad Huffman code", badCode, Status::CorruptData, "the image data holds a bad Huffman code in row"},
        {"a progressive scan's bad Huffman code", badProgressiveCode, Status::CorruptData,
         "scan 10 holds a bad Huffman code in row"},
        {"a restart marker out of turn", badRestart, Status::CorruptData,
         "the image data has a wrong restart marker in row 49 of 53 (MCU row 4 of 4)"},
        {"a file that ends in its tables", baseline.substr(0, 200), Status::MissingData,
         "the file ends before its image data"},
    };
    // Only the message's prefix is compared, so cases ending in "in row " leave the row number
    // open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        const ReadOutcome outcome = read(c.bytes, sink);
        EXPECT_EQ(outcome.status, c.status) << outcome.message;
        EXPECT_EQ(outcome.message.substr(0, c.says.size()), c.says);
    }
}

TEST(JpegReader, ArithmeticCodedDataIsWholeOnlyWithItsEndMarker) {
    // A marker inside arithmetic-coded data is legal (the decoder supplies zeros), so no count of
    // the data tells where it ends: the end marker does.
    for (const bool progressive : {false, true}) {
        const std::string file = encoded(75, 53, {.progressive = progressive, .arithmetic = true});
        // Cuts start at the first byte of entropy-coded data, after every table and the first scan
        // header.
        const size_t data = scanData(file, scanHeaders(file)[0]);
        // About 38 cuts spread from the data's start to just short of the file's end; the + 1
        // keeps the step at least one byte when the data is short. Every cut must be read as
        // missing data.
        for (size_t cut = data; cut < file.size(); cut += (file.size() - data) / 37 + 1) {
            SCOPED_TRACE((progressive ? "progressive, cut at " : "sequential, cut at ") + std::to_string(cut));
            MemorySink sink;
            EXPECT_EQ(read(file.substr(0, cut), sink).status, Status::MissingData);
        }
        // The whole file but for its end marker is refused with its own message.
        MemorySink sink;
        const ReadOutcome outcome = read(withoutEnd(file), sink);
        EXPECT_EQ(outcome.status, Status::MissingData);
        EXPECT_EQ(outcome.message, "the arithmetic-coded data ends without its end marker");
    }
    // A flat picture is coded in a couple of hundred bytes, a scan whose lower half is flat ends
    // early: both are whole with their end marker, and none is without it.
    const auto flatBelow = [](int x, int y, int c) { return y < 40 ? noise(x, y, c) : 255; };
    struct Case {
        const char* name;
        int width, height, components;
        Pattern pattern;
    };
    const Case cases[] = {
        {"white, 1000 x 1000", 1000, 1000, 3, [](int, int, int) { return 255; }},
        {"grey, 1000 x 1000", 1000, 1000, 1, [](int, int, int) { return 128; }},
        {"one MCU row, 4000 x 16", 4000, 16, 3, [](int, int, int) { return 255; }},
        {"one MCU row, 65500 x 8", 65500, 8, 1, [](int, int, int) { return 0; }},
        {"flat below row 40", 96, 128, 3, flatBelow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            encoded(c.width, c.height, {.components = c.components, .arithmetic = true}, c.pattern);
        MemorySink sink;
        const ReadOutcome outcome = read(file, sink);
        ASSERT_EQ(outcome.status, Status::Decoded) << outcome.message;
        EXPECT_TRUE(sink.pixels == libjpegPixels(file, false));
        // A fresh sink, so the second read starts from nothing.
        MemorySink unended;
        EXPECT_EQ(read(withoutEnd(file), unended).status, Status::MissingData);
    }
    // The white 1000 x 1000 file stays under 400 bytes, the small file covering a large picture
    // the cases above depend on.
    EXPECT_LE(encoded(1000, 1000, {.arithmetic = true}, [](int, int, int) { return 255; }).size(), 400u);
}

TEST(JpegReader, WhatCamerasAndEditorsAddIsNoDamage) {
    const std::string baseline = encoded(75, 53, {});
    const std::string progressive = encoded(75, 53, {.progressive = true});
    // The offset of the baseline frame marker, where the inserted bytes go.
    const size_t frame = baseline.find("\xFF\xC0");
    std::string jfif = baseline;
    // Past the start-of-image marker (2 bytes), the APP0 marker and length (4) and the identifier
    // "JFIF" with its zero byte (5) lies the major version byte.
    jfif[2 + 4 + 5] = 9;  // a JFIF revision 9.x
    struct Case {
        const char* name;
        std::string bytes;
        // The untouched file whose libjpeg pixels each case must match; the reference binds to
        // locals that outlive the cases.
        const std::string& whole;
    };
    const Case cases[] = {
        {"a baseline file without its end marker", withoutEnd(baseline), baseline},
        {"a progressive file without its end marker", withoutEnd(progressive), progressive},
        {"extraneous bytes before the end marker", baseline.substr(0, baseline.size() - 2) + "\x12\x34\x56\xFF\xD9",
         baseline},
        {"extraneous bytes before the frame", baseline.substr(0, frame) + "junk" + baseline.substr(frame), baseline},
        {"bytes after the end marker", progressive + "trailing bytes", progressive},
        {"an unknown application marker and a comment",
         baseline.substr(0, frame) + std::string("\xFF\xE9\x00\x06\x01\x02\x03\x04\xFF\xFE\x00\x04hi", 14) +
             baseline.substr(frame),
         baseline},
        {"a damaged EXIF block",
         baseline.substr(0, 2) +
             std::string("\xFF\xE1\x00\x10"
                         "Exif\0\0MM\0*\xFF\xFF\xFF\xFF",
                         18) +
             baseline.substr(2),
         baseline},
        {"an unknown JFIF revision", jfif, baseline},
    };
    // Each altered file must decode to the very pixels libjpeg gives for the untouched one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        const ReadOutcome outcome = read(c.bytes, sink);
        ASSERT_EQ(outcome.status, Status::Decoded) << outcome.message;
        EXPECT_TRUE(sink.pixels == libjpegPixels(c.whole, false));
    }
}

TEST(JpegReader, KindsQuillmarkDoesNotKeepAreUnsupported) {
    const std::string baseline = encoded(16, 16, {});
    const size_t frame = baseline.find("\xFF\xC0");
    std::string twelveBits = baseline, lossless = baseline, hierarchical = baseline;
    // The frame's precision byte follows its marker and length, four bytes in.
    twelveBits[frame + 4] = 12;
    // Only the frame marker changes, to 0xC3 (lossless) here and 0xC5 (hierarchical, differential)
    // below; the rest of the header stays as written.
    lossless[frame + 1] = '\xC3';
    hierarchical[frame + 1] = '\xC5';
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"12-bit samples", twelveBits, "the JPEG image has 12-bit samples, which quillmark does not read"},
        {"lossless", lossless, "the JPEG image is coded losslessly, which quillmark does not read"},
        {"hierarchical", hierarchical, "the JPEG image is coded hierarchically, which quillmark does not read"},
        {"two components", encoded(16, 16, {.components = 2}),
         "the JPEG image has 2 colour components, which quillmark does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        const ReadOutcome outcome = read(c.bytes, sink);
        EXPECT_EQ(outcome.status, Status::Unsupported);
        EXPECT_EQ(outcome.message, c.says);
        // Refused from the headers alone: the sink was never started.
        EXPECT_FALSE(sink.started());
    }
}

TEST(JpegReader, ASmallDamagedFileClaimingAHugePictureIsRefusedBeforeThePictureIsTaken) {
    const std::string progressive = encoded(16, 16, {.progressive = true});
    const std::string progressiveArithmetic = encoded(16, 16, {.progressive = true, .arithmetic = true});
    // The DC scan over and over, with its end marker.
    const std::vector<size_t> scans = scanHeaders(progressiveArithmetic);
    // Everything before the first scan header, then the first scan, the DC scan, 60 times over,
    // then the end marker.
    std::string emptyScans = progressiveArithmetic.substr(0, scans[0]);
    for (int i = 0; i < 60; ++i) emptyScans += progressiveArithmetic.substr(scans[0], scans[1] - scans[0]);
    emptyScans += "\xFF\xD9";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"arithmetic-coded, without its end marker", withoutEnd(encoded(16, 16, {.arithmetic = true}))},
        {"progressive, its DC scan only", progressive.substr(0, scanHeaders(progressive)[1])},
        {"progressive arithmetic-coded, 60 DC scans", emptyScans},
        {"baseline, its data ending in the first MCU row", encoded(64, 64, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the frame's size changes, so the data covers a small corner of the claimed picture:
        // a 64 x 64 file's data all falls inside the first MCU row of 20000 x 20000.
        const std::string huge = claiming(c.bytes, 20000, 20000);
        MemorySink sink;
        // One MiB, far below the 1.2 GB that 20000 x 20000 RGB pixels would take.
        sink.mostBytes = size_t(1) << 20;
        const auto start = std::chrono::steady_clock::now();
        const ReadOutcome outcome = read(huge, sink);
        // Half a second for the whole read, whichever way the reader gets to its refusal.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
        EXPECT_EQ(outcome.status, Status::MissingData) << outcome.message;
        // Each case is refused without the sink being started.
        EXPECT_FALSE(sink.started());
    }
}
