// The image formats quillmark decodes, told from a file's first bytes, and the size a picture
// declares in its header, read by our own code before any of its pixels are decoded (no image
// library sees the file in the reading process). The header also tells whether the file can hold
// the picture it claims at all: a few bytes cannot carry 22000 x 22000 pixels of any codec with a
// bounded ratio, and such a file is refused before a decoder fills a bitmap from nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Products and sums of sizes from outside stop at the largest value instead of wrapping round.
inline uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }
inline uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

enum class ImageFormat { Unknown, Png, Jpeg, Tiff, Bmp, Targa, Gif };

// "PNG", "JPEG", "TIFF", "BMP", "TARGA", "GIF": the names the image library gives them.
const char* imageFormatName(ImageFormat format);

// The formats a user may hand over, for messages.
inline constexpr const char* kReadableFormats = "PNG, JPEG, TIFF, BMP, TGA, GIF and OpenRaster";

// The most scans a progressive or multi-scan JPEG may have. Each scan is a pass over the whole
// picture's coefficients, and a damaged or hostile file can hold hundreds of tiny ones; the
// progressions encoders write have 2 to 18 (libjpeg's standard ones 10 for colour, 6 for grey, 18
// for CMYK), optimising encoders a few more.
inline constexpr uint32_t kMostJpegScans = 100;

struct ImageHeader {
    uint64_t width = 0, height = 0;
    // What the pixels cost: in the document the decoder hands back (at most this many bytes a
    // pixel), and in the decoder while it decodes, beside what it hands back.
    uint32_t documentBytesPerPixel = 0;
    uint32_t decoderBytesPerPixel = 0;
    // The fewest bytes of coded image data a picture of this size and coding can take, and the
    // bytes the file holds for it.
    uint64_t leastDataBytes = 0;
    uint64_t dataBytes = 0;
    // A progressive or multi-scan JPEG's scans, counted up to one more than kMostJpegScans; 0 for
    // a file of one scan and for other formats.
    uint32_t scans = 0;

    uint64_t pixels() const { return width * height; }
    // False when the file is too small to hold the picture it declares.
    bool holdsItsPicture() const { return dataBytes >= leastDataBytes; }
    bool hasTooManyScans() const { return scans > kMostJpegScans; }
};

// The number in the `n` bytes from b, most significant first (big-endian) or last.
inline uint64_t bigEndian(const uint8_t* b, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}
inline uint64_t littleEndian(const uint8_t* b, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

// Bytes of an open file or of memory, read at an offset.
class ByteSource {
public:
    // The file is not closed here.
    explicit ByteSource(int fd);
    // `size` bytes of the file from `base` on (one image of several in one file).
    ByteSource(int fd, uint64_t base, uint64_t size) : fd_(fd), base_(base), size_(size) {}
    explicit ByteSource(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}

    // True when all `n` bytes at `offset` were read.
    bool read(uint64_t offset, void* into, size_t n) const;
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t base_ = 0;
    std::string_view bytes_;
    uint64_t size_ = 0;
};

// The format of the bytes, from their signature; a TARGA file, which has none, when `name` ends
// in .tga or .targa (any letter case), or the file ends with the TARGA 2 footer and its header is
// one. A file named as a TARGA file whose header is not one is a TARGA file with a damaged header.
ImageFormat sniffImageFormat(const ByteSource& bytes, std::string_view name);

// Reads the header of an image of `format`; false when it is not a header of that format or
// declares no pixels.
bool readImageHeader(ImageFormat format, const ByteSource& bytes, ImageHeader& header);

// Where a TIFF's first directory puts the coded data of its picture, as the file itself states it:
// libtiff fills in offsets and byte counts that are missing, guesses a table that is not there and
// splits one plain strip into many, so whether every part of the picture has its data is asked of
// the file.
struct TiffDataTable {
    // The directory's entries run past the file's end; the rest is then unread.
    bool directoryCut = false;
    // The first tag that shapes the pixels (bits per sample, palette, ...) whose values run past
    // the file's end; libtiff would drop it and read the picture as another kind.
    uint16_t cutTag = 0;
    // A palette picture without its palette, which libtiff would read as grey.
    bool paletteMissing = false;
    bool tiles = false;  // the table is the tiles' one
    bool hasOffsets = false, hasCounts = false;
    // Some of the values lie beyond the file's end; those are not read.
    bool offsetsCut = false, countsCut = false;
    uint64_t rowsPerStrip = UINT32_MAX;  // the tag's value; all rows when there is none
    std::vector<uint64_t> offsets, counts;

    // The directory is damaged before any strip is looked at: the file ends within it, within
    // the values that shape the pixels or within the table, or the palette is not there at all.
    bool damaged() const;
};

// The table of the TIFF's first directory; false when the file is no TIFF or its directory is
// none.
bool readTiffDataTable(const ByteSource& bytes, TiffDataTable& table);

// Why the table does not give each of `parts` strips (or tiles) an offset and a byte count other
// than 0 within a file of `fileSize` bytes, naming the first that has none ("strip 3 of 8 has no
// byte count") or the part of the directory that is cut off; empty when every part has its place.
std::string tiffDataFault(const TiffDataTable& table, uint64_t parts, uint64_t fileSize);

}  // namespace quillmark
