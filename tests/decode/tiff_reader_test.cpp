// The TIFF reader, in-process, on files the test makes with libtiff's own writer (in memory) or by
// hand where libtiff would not write the quirk or the damage: every kind of picture quillmark keeps
// read to the exact samples of its pattern (JPEG to libtiff's own decoding of it), damaged files
// refused naming the part that is missing or corrupt, other kinds of samples refused with their
// reason, and a small damaged file claiming a huge picture refused before the picture is made.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

using namespace quillmark;
using namespace quillmark::decode;

namespace {

// --- libtiff writing into memory ---

struct Memory {
    // The whole file as libtiff sees it; writes grow it and reads never change it.
    std::string bytes;
    // Position shared by memoryRead, memoryWrite and memorySeek, as one file offset is; it may
    // stand past the end after a seek.
    uint64_t at = 0;
};

// Copies at most n bytes from the current position and advances by what was copied. At or past the
// end it copies nothing and returns 0, which libtiff takes as a short read.
tmsize_t memoryRead(thandle_t h, void* into, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    const size_t take = m->at < m->bytes.size() ? std::min(size_t(n), size_t(m->bytes.size() - m->at)) : 0;
    std::memcpy(into, m->bytes.data() + m->at, take);
    m->at += take;
    return tmsize_t(take);
}
// Writing past the end first grows the string, zero-filling any gap a seek left, then overwrites
// in place. It always reports all n bytes written.
tmsize_t memoryWrite(thandle_t h, void* from, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (m->at + size_t(n) > m->bytes.size()) m->bytes.resize(m->at + size_t(n));
    std::memcpy(m->bytes.data() + m->at, from, size_t(n));
    m->at += uint64_t(n);
    return n;
}
// Any whence other than SEEK_CUR or SEEK_END counts from the start. The new position is not
// checked against the size: reads there return 0, and writes there grow the file.
toff_t memorySeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    m->at = (whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0) + offset;
    return m->at;
}
// The Memory belongs to the caller, so closing has nothing to free.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// Returning 0 tells libtiff the file cannot be mapped, so every access goes through memoryRead.
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

// `m` must outlive the returned handle, since every callback reaches it through the handle. Mode
// "w" starts an empty file; the "m" in "rm" turns off mapping for reads.
TIFF* openMemory(Memory& m, const char* mode) {
    return TIFFClientOpen("memory", mode, &m, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize, memoryMap,
                          memoryUnmap);
}

// --- pictures libtiff writes ---

// A picture's layout; its samples are samplePattern's. Made by picture() and the changes below.
struct Layout {
    // The defaults make a 13 x 11 RGB picture of 8-bit samples. With 4 rows a strip that is 3
    // strips, of 4, 4 and 3 rows.
    uint32_t width = 13, height = 11;
    uint16_t photometric = PHOTOMETRIC_RGB, bits = 8, samples = 3;
    // One value for each sample beyond the colours; an empty list writes no ExtraSamples tag.
    std::vector<uint16_t> extra = {};  // ExtraSamples
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = 4;
    uint32_t tile = 0;                     // tiles of tile x tile pixels; strips when 0
    // Run last by setTags, so its tags add to or replace those the layout sets.
    std::function<void(TIFF*)> more = {};  // further tags

    // Each change returns a changed copy and leaves this one alone, so a case can chain changes
    // from picture(...) and a shared layout can be changed again (lzw.coded(...)).
    Layout sized(uint32_t w, uint32_t h) const {
        return changed([&](Layout& l) { l.width = w, l.height = h; });
    }
    Layout extras(std::vector<uint16_t> e) const {
        return changed([&](Layout& l) { l.extra = e; });
    }
    Layout coded(uint16_t c) const {
        return changed([&](Layout& l) { l.compression = c; });
    }
    Layout apart() const {
        return changed([](Layout& l) { l.planar = PLANARCONFIG_SEPARATE; });
    }
    Layout strips(uint32_t rows) const {
        return changed([&](Layout& l) { l.rowsPerStrip = rows; });
    }
    Layout tiles(uint32_t side) const {
        return changed([&](Layout& l) { l.tile = side; });
    }
    // Replaces any earlier tags function rather than adding to it; a caller that needs both must
    // combine them itself.
    Layout tagged(std::function<void(TIFF*)> tags) const {
        return changed([&](Layout& l) { l.more = tags; });
    }

private:
    template <typename Change>
    Layout changed(Change change) const {
        // A copy, so the layout changed() is called on is never altered.
        Layout l = *this;
        change(l);
        return l;
    }
};

// Only kind, depth and sample count are set; the size, coding and the rest keep Layout's defaults.
Layout picture(uint16_t photometric, uint16_t bits, uint16_t samples) {
    Layout l;
    l.photometric = photometric, l.bits = bits, l.samples = samples;
    return l;
}

// Sample `s` of pixel (x, y): scattered over the whole range of `bits`.
uint32_t samplePattern(uint32_t x, uint32_t y, uint32_t s, unsigned bits) {
    // Mixes the coordinates and the sample index with large odd multipliers and shifts, so
    // neighbouring samples differ and every bit position is used.
    uint32_t h = x * 73856093u ^ y * 19349663u ^ (s + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The mask keeps the low `bits` bits: 0 or 1 for 1 bit, 0..15 for 4. Shifting 1u by 32 is not
    // defined, so 32 bits and more give 0.
    return bits >= 32 ? 0 : h & ((1u << bits) - 1);
}

// The samples of pixels [x0, x0 + count) of row y, packed as the file holds them: all samples
// (plane -1) or one plane's.
std::vector<uint8_t> packedRow(const Layout& l, uint32_t y, int plane, uint32_t x0, uint32_t count) {
    // All of a pixel's samples when interleaved, or only the one sample of the given plane.
    const uint32_t perPixel = plane < 0 ? l.samples : 1;
    // Bytes are rounded up to whole bytes. 13 pixels of 3 8-bit samples take 39 bytes; 45 one-bit
    // pixels take 6 bytes, the last one partly padding.
    std::vector<uint8_t> row((size_t(count) * perPixel * l.bits + 7) / 8);
    for (uint32_t i = 0; i < count * perPixel; ++i) {
        const uint32_t x = x0 + i / perPixel, s = plane < 0 ? i % perPixel : uint32_t(plane);
        // Pixels past the picture, where tiles overhang the edge, are written as zeros. A 37-wide
        // picture in tiles of 16 pads its third tile column from x 37 to 47.
        const uint32_t v = x < l.width && y < l.height ? samplePattern(x, y, s, l.bits) : 0;
        if (l.bits == 8) {
            row[i] = uint8_t(v);
        } else if (l.bits == 16) {
            // Stored in the machine's order, as libtiff's writer takes samples; documentOf uses
            // the same order.
            const uint16_t w = uint16_t(v);
            std::memcpy(row.data() + 2 * i, &w, 2);
        } else if (l.bits < 8) {
            // Packs samples most significant bit first. For 2-bit sample i = 5 the bit is 10, so
            // it lands in byte 1 shifted left by 8 - 2 - 2 = 4. Other depths, such as 12, 32 or
            // 64, leave the row all zero.
            const size_t bit = size_t(i) * l.bits;
            row[bit / 8] |= uint8_t(v << (8 - l.bits - bit % 8));
        }
    }
    return row;
}

// Shared by written and rewritten, so a rewritten file carries the same tags as the one it came
// from.
void setTags(TIFF* t, const Layout& l) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    // The count comes from the vector, so it always matches the values passed.
    if (!l.extra.empty()) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(l.extra.size()), l.extra.data());
    // A tile size switches the file to square tiles; otherwise the strip height is set.
    if (l.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    }
    // libtiff's JPEG coder takes RGB and stores YCbCr.
    if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Last, so its tags come after, and can replace, every tag set above.
    if (l.more) l.more(t);
}

// Returns the finished bytes of a picture whose samples are samplePattern's. Planes apart are
// written one after another, plane p as sample p. Interleaved pictures are written as sample 0
// with the row packed as plane -1.
std::string written(const Layout& l) {
    Memory m;
    TIFF* t = openMemory(m, "w");
    setTags(t, l);
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    for (int p = 0; p < planes; ++p) {
        // With one plane the row packer takes every sample of a pixel, marked by -1.
        const int plane = planes > 1 ? p : -1;
        if (l.tile) {
            for (uint32_t y = 0; y < l.height; y += l.tile)
                for (uint32_t x = 0; x < l.width; x += l.tile) {
                    // A tile is `tile` rows of `tile` pixels, including rows and columns past the
                    // picture, which packedRow fills with zeros.
                    std::vector<uint8_t> tile;
                    for (uint32_t r = 0; r < l.tile; ++r) {
                        const std::vector<uint8_t> row = packedRow(l, y + r, plane, x, l.tile);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    // An EXPECT inside this helper fails the test that called it but does not stop
                    // the writing.
                    EXPECT_GT(TIFFWriteTile(t, tile.data(), x, y, 0, uint16_t(p)), 0);
                }
        } else {
            for (uint32_t y = 0; y < l.height; ++y) {
                std::vector<uint8_t> row = packedRow(l, y, plane, 0, l.width);
                EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, uint16_t(p)), 1);
            }
        }
    }
    // The directory is only written when the file is closed, so the bytes are complete only after
    // this.
    TIFFClose(t);
    return m.bytes;
}

// The file written again with its coded strips or tiles changed by `edit`, as they are stored.
std::string rewritten(const std::string& file, const Layout& l,
                      const std::function<void(std::vector<std::string>& parts)>& edit) {
    // Reads the coded strips or tiles exactly as stored, edits them, and writes a new file with
    // the same tags. The parts are never decoded or coded again.
    Memory in{file};
    TIFF* t = openMemory(in, "rm");
    // One part per strip or tile, as libtiff counts them from the tags.
    std::vector<std::string> parts(l.tile ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t));
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint64_t* counts = nullptr;
        // libtiff hands byte counts back as 64-bit values.
        TIFFGetField(t, l.tile ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
        // Each part is sized to its stored byte count, so the raw read takes it whole.
        parts[i].resize(size_t(counts[i]));
        if (l.tile)
            TIFFReadRawTile(t, uint32_t(i), parts[i].data(), tmsize_t(parts[i].size()));
        else
            TIFFReadRawStrip(t, uint32_t(i), parts[i].data(), tmsize_t(parts[i].size()));
    }
    // JPEG strips can rely on tables kept once in the JPEGTABLES tag, so the rewritten file needs
    // them copied or its strips could not be decoded.
    uint32_t tablesSize = 0;
    void* tables = nullptr;
    std::string jpegTables;
    if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &tablesSize, &tables))
        jpegTables.assign(static_cast<const char*>(tables), tablesSize);
    TIFFClose(t);
    // The edit sees every part before any is written, so it may change sizes or contents freely.
    edit(parts);
    Memory out;
    TIFF* w = openMemory(out, "w");
    setTags(w, l);
    if (!jpegTables.empty()) TIFFSetField(w, TIFFTAG_JPEGTABLES, uint32_t(jpegTables.size()), jpegTables.data());
    // Raw writes store the bytes as given, so a cut or damaged part stays exactly as the edit left
    // it.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (l.tile)
            TIFFWriteRawTile(w, uint32_t(i), parts[i].data(), tmsize_t(parts[i].size()));
        else
            TIFFWriteRawStrip(w, uint32_t(i), parts[i].data(), tmsize_t(parts[i].size()));
    }
    TIFFClose(w);
    return out.bytes;
}

// The picture as libtiff itself decodes it, rows of contiguous samples (JPEG's YCbCr as RGB): the
// reference for the lossy codings.
std::vector<uint8_t> libtiffRows(const std::string& file) {
    // The reference for the lossy cases: rows of interleaved samples, row after row, without the
    // padding past the picture's edges.
    Memory in{file};
    TIFF* t = openMemory(in, "rm");
    uint32_t width = 0, height = 0, tile = 0;
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    // Asks libtiff's JPEG decoder to hand YCbCr back as RGB, the form quillmark's output is
    // compared in.
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const size_t rowBytes = size_t(TIFFScanlineSize(t));
    std::vector<uint8_t> rows(rowBytes * height);
    // A TileWidth tag means the file is tiled, and its tiles are square like those written here.
    if (TIFFGetField(t, TIFFTAG_TILEWIDTH, &tile)) {
        std::vector<uint8_t> buffer(size_t(TIFFTileSize(t)));
        const size_t tileRow = size_t(TIFFTileRowSize(t));
        for (uint32_t y = 0; y < height; y += tile)
            for (uint32_t x = 0; x < width; x += tile) {
                EXPECT_GT(TIFFReadTile(t, buffer.data(), x, y, 0, 0), 0);
                // `at` is the byte where a tile's column starts in a row, and `n` clips the
                // overhang. At 40 pixels of 3 bytes in tiles of 16, tileRow is 48 and rowBytes
                // 120. The third tile starts at 96 and copies min(48, 24) = 24 bytes.
                const size_t at = x / tile * tileRow, n = std::min(tileRow, rowBytes - at);
                // Tile rows below the picture's last row are skipped.
                for (uint32_t r = 0; r < tile && y + r < height; ++r)
                    std::memcpy(rows.data() + (y + r) * rowBytes + at, buffer.data() + r * tileRow, n);
            }
    } else {
        // Only sample 0 is read, which covers interleaved files; every libtiffRows file is
        // interleaved.
        for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(TIFFReadScanline(t, rows.data() + y * rowBytes, y, 0), 1);
    }
    TIFFClose(t);
    return rows;
}

// --- pictures by hand ---

struct Entry {
    // `type` is the TIFF field type (1 byte, 3 short, 4 long, 7 undefined); `values` are written
    // at that type's size.
    uint16_t tag, type;
    std::vector<uint32_t> values;
};
// A value of kDataAt + n is the offset of the data's byte n.
constexpr uint32_t kDataAt = 0xF0000000u;

// Least significant byte first, for little-endian ("II") files.
void putLE(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A little-endian TIFF of one directory, the entries' arrays after it, then `data`.
std::string handMade(const std::vector<Entry>& entries, const std::string& data) {
    // Bytes per value: 2 for shorts, 1 for bytes and undefined, 4 for any other type.
    const auto size = [](uint16_t type) { return type == 3 ? 2 : type == 1 || type == 7 ? 1 : 4; };
    // The header is 8 bytes, then a 2-byte entry count, 12 bytes per entry and a 4-byte
    // next-directory offset. With 8 entries the arrays start at 8 + 2 + 96 + 4 = 110.
    uint64_t arraysAt = 8 + 2 + 12 * entries.size() + 4, arraysBytes = 0;
    for (const Entry& e : entries)
        if (e.values.size() * size(e.type) > 4) arraysBytes += e.values.size() * size(e.type);
    const uint64_t dataAt = arraysAt + arraysBytes;
    // Turns kDataAt + n into the real offset of byte n of `data`; smaller values pass through
    // unchanged.
    const auto value = [&](uint32_t v) { return v >= kDataAt ? dataAt + (v - kDataAt) : v; };
    // "II" then 42, whose low byte is '*', marks a little-endian TIFF.
    std::string t = "II*";
    t += '\0';
    // The only directory starts right after the header.
    putLE(t, 8, 4);
    putLE(t, entries.size(), 2);
    std::string arrays;
    // Entries are written in the order given, so callers list them by rising tag as TIFF asks.
    for (const Entry& e : entries) {
        putLE(t, e.tag, 2);
        putLE(t, e.type, 2);
        putLE(t, e.values.size(), 4);
        std::string values;
        for (uint32_t v : e.values) putLE(values, value(v), size(e.type));
        if (values.size() > 4) {
            // Longer arrays are laid out one after another, in entry order, from arraysAt.
            putLE(t, arraysAt + arrays.size(), 4);
            arrays += values;
        } else {
            // Short values are padded to the entry's 4-byte value field.
            t += values + std::string(4 - values.size(), '\0');
        }
    }
    // A next-directory offset of 0 ends the file after one directory.
    putLE(t, 0, 4);
    return t + arrays + data;
}

// 8-bit grey of width x height in strips of `rowsPerStrip` rows, with `offsets` and `counts` as
// the strip table (kDataAt + n for an offset into `data`).
std::string greyStrips(uint32_t width, uint32_t height, uint32_t rowsPerStrip, std::vector<uint32_t> offsets,
                       std::vector<uint32_t> counts, const std::string& data) {
    // Width, length, 8 bits, no compression, black is zero, strip offsets, one sample, rows per
    // strip, and then the byte counts.
    std::vector<Entry> entries = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}}, {259, 3, {1}},
                                  {262, 3, {1}},     {273, 4, offsets},  {277, 3, {1}}, {278, 4, {rowsPerStrip}}};
    // Empty counts leave the StripByteCounts tag out entirely, for the case of a file with none.
    if (!counts.empty()) entries.push_back({279, 4, counts});
    return handMade(entries, data);
}

// --- reading ---

struct Read {
    ReadOutcome outcome;
    // Collects what the reader hands on: the shape, pixels, palette, profile and resolution that
    // the tests check.
    MemorySink sink;
};

// The 1 GiB default leaves room for every picture here; the huge-picture test lowers the limit to
// 1 MiB.
Read readFile(const std::string& file, bool paper = false, size_t mostBytes = size_t(1) << 30) {
    Read r;
    r.sink.mostBytes = mostBytes;
    ReadOptions options;
    options.paper = paper;
    // The source views `file` without copying it, so the string must outlive this call.
    r.outcome = readPicture(ImageFormat::Tiff, ByteSource(std::string_view(file)), options, r.sink);
    return r;
}

// A pixel's samples, in the file or in the document.
struct Pixel {
    // Five samples are the most any case has: CMYK with transparency, and RGB with two extra
    // samples.
    uint32_t v[5] = {};
    size_t n = 0;

    // A pixel of `count` samples, all 0 until set.
    explicit Pixel(size_t count) : n(count) {}
    Pixel(std::initializer_list<uint32_t> values) : n(values.size()) { std::copy(values.begin(), values.end(), v); }
    uint32_t& operator[](size_t i) { return v[i]; }
    uint32_t operator[](size_t i) const { return v[i]; }
    // The last sample, which is the transparency in the multiplied cases.
    uint32_t back() const { return v[n - 1]; }
    const uint32_t* begin() const { return v; }
    const uint32_t* end() const { return v + n; }
};

// The document's samples of a picture of shape `s` whose pixel (x, y) has the samples `pixel`
// gives, in the machine's order.
std::vector<uint8_t> documentOf(const PictureShape& s, const std::function<Pixel(uint32_t, uint32_t)>& pixel) {
    // Samples of pixel after pixel, row after row. At depth 16 each takes two bytes in the
    // machine's order; otherwise one byte holds the low 8 bits.
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x)
            for (uint32_t v : pixel(x, y)) {
                if (s.depth == 16) {
                    const uint16_t w = uint16_t(v);
                    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&w),
                                 reinterpret_cast<const uint8_t*>(&w) + 2);
                } else {
                    bytes.push_back(uint8_t(v));
                }
            }
    return bytes;
}

// Straight colour from a colour multiplied by its transparency, rounded.
uint32_t unmultiplied(uint32_t c, uint32_t a, uint32_t top) { return a ? std::min(top, (c * top + a / 2) / a) : 0; }

// Colour maps whose 16-bit entries are v x 257 (most writers), v x 256 (others) or 8-bit values.
uint8_t paletteEntry(size_t i, int c) { return uint8_t((i * 37 + size_t(c) * 80) % 256); }

// The map has 2^bits entries per channel, each paletteEntry times `scale`: 257, 256 or 1.
std::function<void(TIFF*)> colourMap(unsigned bits, uint32_t scale) {
    return [=](TIFF* t) {
        std::vector<uint16_t> map[3];
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < size_t(1) << bits; ++i) map[c].push_back(uint16_t(paletteEntry(i, c) * scale));
        // libtiff takes the red, green and blue arrays as three separate pointers.
        TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    };
}

}  // namespace

// Each case is written with libtiff, read by quillmark, and its shape, samples and any palette are
// compared. Expected samples come either from samplePattern through the case's function, or from
// libtiff's own decoding.
TEST(TiffReader, EveryKindReadsToItsSamples) {
    struct Case {
        const char* name;
        Layout layout;
        PictureShape shape;  // kind, depth and transparency
        // The document's samples of a pixel from the file's; null: libtiff's own decoding.
        std::function<Pixel(const Pixel&)> document;
        bool paper = false;
    };
    // For kinds whose document samples are the file's own.
    const auto same = [](const Pixel& p) { return p; };
    // Undoes the multiplication on every sample but the last, which is the transparency and stays
    // as it was.
    const auto premultiplied = [](uint32_t top) {
        return [=](const Pixel& p) {
            Pixel d = p;
            for (size_t c = 0; c + 1 < p.n; ++c) d[c] = unmultiplied(p[c], p.back(), top);
            return d;
        };
    };
    // Widens a grey of few bits to 8 by multiplying by k, inverting first when white is zero. A
    // 2-bit value of 2 gives 2 x 85 = 170; a 4-bit white-is-zero 3 gives (15 - 3) x 17 = 204.
    const auto times = [](uint32_t k, bool inverted, uint32_t max) {
        return [=](const Pixel& p) { return Pixel{(inverted ? max - p[0] : p[0]) * k}; };
    };
    // 0 is the ExtraSamples value for a sample of no stated kind.
    const uint16_t assoc = EXTRASAMPLE_ASSOCALPHA, unassoc = EXTRASAMPLE_UNASSALPHA, unspecified = 0;
    const uint16_t rgb = PHOTOMETRIC_RGB, black = PHOTOMETRIC_MINISBLACK, white = PHOTOMETRIC_MINISWHITE,
                   palette = PHOTOMETRIC_PALETTE, cmyk = PHOTOMETRIC_SEPARATED, ycbcr = PHOTOMETRIC_YCBCR;
    // Widths and heights in the shapes are 0 here and are filled in from each layout in the loop.
    const Case cases[] = {
        {"8-bit RGB, plain strips", picture(rgb, 8, 3), {0, 0, Kind::Rgb, 8, false}, same},
        {"16-bit RGB, LZW", picture(rgb, 16, 3).coded(COMPRESSION_LZW), {0, 0, Kind::Rgb, 16, false}, same},
        {"8-bit RGBA, Deflate with a predictor",
         picture(rgb, 8, 4).extras({unassoc}).coded(COMPRESSION_ADOBE_DEFLATE).tagged([](TIFF* t) {
             TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
         }),
         {0, 0, Kind::Rgb, 8, true},
         same},
        {"8-bit RGBA multiplied by its transparency, PackBits",
         picture(rgb, 8, 4).extras({assoc}).coded(COMPRESSION_PACKBITS),
         {0, 0, Kind::Rgb, 8, true},
         premultiplied(255)},
        {"16-bit RGBA multiplied by its transparency",
         picture(rgb, 16, 4).extras({assoc}),
         {0, 0, Kind::Rgb, 16, true},
         premultiplied(65535)},
        {"RGB with an extra sample of no stated kind",
         picture(rgb, 8, 4).extras({unspecified}),
         {0, 0, Kind::Rgb, 8, true},
         same},
        {"RGB with two extra samples: the second is left out",
         picture(rgb, 8, 5).extras({unassoc, unspecified}),
         {0, 0, Kind::Rgb, 8, true},
         [](const Pixel& p) {
             // The fifth sample is dropped, keeping the colours and the first extra sample as the
             // transparency.
             return Pixel{p[0], p[1], p[2], p[3]};
         }},
        {"8-bit RGB in planes apart, LZW",
         picture(rgb, 8, 3).coded(COMPRESSION_LZW).apart(),
         {0, 0, Kind::Rgb, 8, false},
         same},
        {"16-bit RGBA in planes apart, in tiles",
         picture(rgb, 16, 4).sized(37, 21).extras({unassoc}).apart().tiles(16),
         {0, 0, Kind::Rgb, 16, true},
         same},
        {"8-bit RGB in tiles, Deflate",
         picture(rgb, 8, 3).sized(37, 21).coded(COMPRESSION_ADOBE_DEFLATE).tiles(16),
         {0, 0, Kind::Rgb, 8, false},
         same},
        {"8-bit RGB in one strip, read by rows",
         picture(rgb, 8, 3).sized(1500, 1000).coded(COMPRESSION_LZW).strips(1000),
         {0, 0, Kind::Rgb, 8, false},
         same},
        {"16-bit RGB in planes apart, one strip each, read by rows",
         picture(rgb, 16, 3).sized(1200, 1800).coded(COMPRESSION_PACKBITS).apart().strips(1800),
         {0, 0, Kind::Rgb, 16, false},
         same},
        {"1-bit, black is zero, G4 fax",
         picture(black, 1, 1).sized(45, 11).coded(COMPRESSION_CCITTFAX4).strips(11),
         {0, 0, Kind::Grey, 8, false},
         times(255, false, 1)},
        {"1-bit, white is zero, G3 fax",
         picture(white, 1, 1).sized(45, 11).coded(COMPRESSION_CCITTFAX3).strips(11).tagged([](TIFF* t) {
             TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
         }),
         {0, 0, Kind::Grey, 8, false},
         times(255, true, 1)},
        {"2-bit grey", picture(black, 2, 1), {0, 0, Kind::Grey, 8, false}, times(85, false, 3)},
        {"4-bit grey, white is zero, LZW",
         picture(white, 4, 1).coded(COMPRESSION_LZW),
         {0, 0, Kind::Grey, 8, false},
         times(17, true, 15)},
        {"8-bit grey, white is zero", picture(white, 8, 1), {0, 0, Kind::Grey, 8, false}, times(1, true, 255)},
        {"16-bit grey in tiles",
         picture(black, 16, 1).sized(37, 21).coded(COMPRESSION_LZW).tiles(16),
         {0, 0, Kind::Grey, 16, false},
         same},
        {"16-bit grey, white is zero", picture(white, 16, 1), {0, 0, Kind::Grey, 16, false}, times(1, true, 65535)},
        {"8-bit grey with transparency", picture(black, 8, 2).extras({unassoc}), {0, 0, Kind::Grey, 8, true}, same},
        {"16-bit grey multiplied by its transparency, Deflate",
         picture(black, 16, 2).extras({assoc}).coded(COMPRESSION_ADOBE_DEFLATE),
         {0, 0, Kind::Grey, 16, true},
         premultiplied(65535)},
        {"4-bit palette", picture(palette, 4, 1).tagged(colourMap(4, 257)), {0, 0, Kind::Indexed, 8, false}, same},
        {"8-bit palette, entries of v x 256, LZW",
         picture(palette, 8, 1).coded(COMPRESSION_LZW).tagged(colourMap(8, 256)),
         {0, 0, Kind::Indexed, 8, false},
         same},
        {"8-bit palette, entries of 8 bits",
         picture(palette, 8, 1).tagged(colourMap(8, 1)),
         {0, 0, Kind::Indexed, 8, false},
         same},
        {"8-bit palette with transparency: RGBA",
         picture(palette, 8, 2).extras({unassoc}).tagged(colourMap(8, 257)),
         {0, 0, Kind::Rgb, 8, true},
         [](const Pixel& p) {
             // A palette with transparency becomes RGBA: each index looks up its three colours,
             // and the second sample is the transparency.
             return Pixel{paletteEntry(p[0], 0), paletteEntry(p[0], 1), paletteEntry(p[0], 2), p[1]};
         }},
        {"8-bit CMYK", picture(cmyk, 8, 4), {0, 0, Kind::Cmyk, 8, false}, same},
        {"16-bit CMYK in planes apart",
         picture(cmyk, 16, 4).coded(COMPRESSION_LZW).apart(),
         {0, 0, Kind::Cmyk, 16, false},
         same},
        {"8-bit CMYK as a paper: RGB",
         picture(cmyk, 8, 4),
         {0, 0, Kind::Rgb, 8, false},
         [](const Pixel& p) {
             Pixel d(3);
             // Each colour is (255 - ink) x (255 - black) / 255, rounded down. Cyan 55 with black
             // 51 gives 200 x 204 / 255 = 160 red.
             for (int c = 0; c < 3; ++c) d[c] = (255 - p[c]) * (255 - p[3]) / 255;
             return d;
         },
         true},
        {"CMYK with transparency as a paper: RGBA",
         picture(cmyk, 8, 5).extras({unassoc}),
         {0, 0, Kind::Rgb, 8, true},
         [](const Pixel& p) {
             Pixel d(4);
             for (int c = 0; c < 3; ++c) d[c] = (255 - p[c]) * (255 - p[3]) / 255;
             // The fifth sample, the transparency, is carried over unchanged.
             d[3] = p[4];
             return d;
         },
         true},
        {"JPEG YCbCr strips",
         picture(ycbcr, 8, 3).sized(40, 35).coded(COMPRESSION_JPEG).strips(16),
         {0, 0, Kind::Rgb, 8, false},
         nullptr},
        {"JPEG YCbCr tiles",
         picture(ycbcr, 8, 3).sized(40, 35).coded(COMPRESSION_JPEG).tiles(16),
         {0, 0, Kind::Rgb, 8, false},
         nullptr},
        {"JPEG grey",
         picture(black, 8, 1).sized(40, 35).coded(COMPRESSION_JPEG).strips(16),
         {0, 0, Kind::Grey, 8, false},
         nullptr},
    };
    // Every case writes its file afresh, so no case depends on another's file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout& l = c.layout;
        const std::string file = written(l);
        const Read r = readFile(file, c.paper);
        // ASSERT ends the whole test at the first case that fails to read, since the checks below
        // would read an empty sink.
        ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
        PictureShape want = c.shape;
        // The size comes from the layout, so the cases need not repeat it.
        want.width = l.width, want.height = l.height;
        const PictureShape& got = r.sink.shape();
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.depth, want.depth);
        EXPECT_EQ(got.alpha, want.alpha);
        // None of these kinds should give a transparency table; transparency comes as an extra
        // sample, if at all.
        EXPECT_TRUE(r.sink.transparency().empty());
        const std::vector<uint8_t> expected = c.document ? documentOf(want,
                                                                      [&](uint32_t x, uint32_t y) {
                                                                          // Rebuilds the file's samples of the pixel, which is
                                                                          // the same pattern written() used.
                                                                          Pixel p(l.samples);
                                                                          for (uint32_t s = 0; s < l.samples; ++s)
                                                                              p[s] = samplePattern(x, y, s, l.bits);
                                                                          return c.document(p);
                                                                      })
                                                         : libtiffRows(file);
        EXPECT_TRUE(r.sink.pixels == expected);
        if (got.kind == Kind::Indexed) {
            // 2^bits entries: 16 for the 4-bit palette, 256 for the 8-bit ones. All three map
            // scales must read back as the same 8-bit values.
            ASSERT_EQ(r.sink.palette().size(), size_t(1) << l.bits);
            for (size_t i = 0; i < r.sink.palette().size(); ++i)
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(r.sink.palette()[i][ch], paletteEntry(i, ch)) << i;
        }
    }
}

TEST(TiffReader, QuirksOfRealFilesAreRead) {
    // Grey and palette pictures without a SamplesPerPixel tag, as Pillow writes them: one sample,
    // opaque, not a transparency table made from the pixels.
    std::string pixels;
    // 256 pixels numbered 0 to 255, so any misplaced byte shows.
    for (int i = 0; i < 16 * 16; ++i) pixels += char(i);
    const std::string grey = greyStrips(16, 16, 16, {kDataAt}, {256}, pixels);
    std::vector<uint32_t> map;
    for (int c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < 256; ++i) map.push_back(uint32_t(paletteEntry(i, c)) << 8);
    // Photometric 3 is palette; this directory has no SamplesPerPixel tag, and 320 is the colour
    // map.
    const std::string indexed = handMade({{256, 4, {16}},
                                          {257, 4, {16}},
                                          {258, 3, {8}},
                                          {259, 3, {1}},
                                          {262, 3, {3}},
                                          {273, 4, {kDataAt}},
                                          {278, 4, {16}},
                                          {279, 4, {256}},
                                          {320, 3, map}},
                                         pixels);
    for (const std::string* file : {&grey, &indexed}) {
        const Read r = readFile(*file);
        ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
        // Which file this is decides the kind expected.
        EXPECT_EQ(r.sink.shape().kind, file == &grey ? Kind::Grey : Kind::Indexed);
        EXPECT_FALSE(r.sink.shape().alpha);
        EXPECT_TRUE(r.sink.transparency().empty());
        EXPECT_EQ(std::string(r.sink.pixels.begin(), r.sink.pixels.end()), pixels);
        // The grey file's palette is empty, so for it this loop checks nothing.
        for (size_t i = 0; i < r.sink.palette().size(); ++i)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(r.sink.palette()[i][c], paletteEntry(i, c)) << i;
    }

    // JPEG strips without their end marker, read as the whole strips are.
    const Layout jpeg = picture(PHOTOMETRIC_YCBCR, 8, 3).sized(40, 35).coded(COMPRESSION_JPEG).strips(16);
    const std::string whole = written(jpeg);
    // Each strip's JPEG end marker, FF D9, is cut off while everything else stays as it was.
    const std::string unended = rewritten(whole, jpeg, [](std::vector<std::string>& strips) {
        for (std::string& s : strips) {
            // An ASSERT inside the lambda leaves only the lambda, so the rewrite still goes on.
            ASSERT_EQ(s.substr(s.size() - 2), "\xFF\xD9");
            s.resize(s.size() - 2);
        }
    });
    const Read r = readFile(unended);
    ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
    // Compared with libtiff's decoding of the intact file, so cutting the markers may change
    // nothing.
    EXPECT_TRUE(r.sink.pixels == libtiffRows(whole));

    // Unknown tags, an EXIF directory beyond the file's end, and a second directory that is
    // damaged (its place holds pixels).
    std::string more = handMade({{256, 4, {16}},
                                 {257, 4, {16}},
                                 {258, 3, {8}},
                                 {262, 3, {1}},
                                 {273, 4, {kDataAt}},
                                 {279, 4, {256}},
                                 {34665, 4, {1u << 24}},
                                 {65000, 4, {7}}},
                                pixels);
    // The next-directory offset sits at 8 + 2 + 12 x 8 = 106 and is set to 106 itself. A second
    // directory read there counts 106 entries, which run on through the pixels from byte 110 and
    // past the file's 366 bytes.
    more.replace(8 + 2 + 12 * 8, 4, std::string("\x6a\x00\x00\x00", 4));
    const Read extra = readFile(more);
    ASSERT_EQ(extra.outcome.status, Status::Decoded) << extra.outcome.message;
    EXPECT_EQ(std::string(extra.sink.pixels.begin(), extra.sink.pixels.end()), pixels);
}

TEST(TiffReader, ProfileOfThePixelsColoursAndResolutionAreCarried) {
    // 128 bytes of filler with bytes 16 to 19 set to the colour space, where an ICC header keeps
    // the space of its data.
    const auto profile = [](const char* space) {
        std::string icc(128, '\x07');
        icc.replace(16, 4, space);
        return icc;
    };
    struct Case {
        const char* name;
        Layout layout;
        std::string icc;
        bool paper;
        bool kept;
    };
    const auto withProfile = [](const std::string& icc) {
        return [=](TIFF* t) { TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data()); };
    };
    const Case cases[] = {
        {"RGB with an RGB profile", picture(PHOTOMETRIC_RGB, 8, 3), profile("RGB "), false, true},
        {"grey with a grey profile", picture(PHOTOMETRIC_MINISBLACK, 8, 1), profile("GRAY"), false, true},
        {"grey with an RGB profile", picture(PHOTOMETRIC_MINISBLACK, 8, 1), profile("RGB "), false, false},
        {"CMYK with a CMYK profile", picture(PHOTOMETRIC_SEPARATED, 8, 4), profile("CMYK"), false, true},
        {"CMYK with a CMYK profile as a paper", picture(PHOTOMETRIC_SEPARATED, 8, 4), profile("CMYK"), true, false},
        {"a palette with an RGB profile", picture(PHOTOMETRIC_PALETTE, 8, 1).tagged(colourMap(8, 257)), profile("RGB "),
         false, true},
    };
    // Taken by copy so `more` can be changed for this case alone.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // The palette's map tags are kept and the profile is added after them, since tagged()
        // would replace one with the other.
        const auto colours = c.layout.more;
        // Captures `c` by reference; that is fine because written() runs before this iteration
        // ends.
        c.layout.more = [&](TIFF* t) {
            if (colours) colours(t);
            withProfile(c.icc)(t);
        };
        const Read r = readFile(written(c.layout), c.paper);
        ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
        // A profile is expected exactly when it is kept; otherwise the document must get none at
        // all.
        EXPECT_EQ(std::string(r.sink.profile.begin(), r.sink.profile.end()), c.kept ? c.icc : std::string());
    }

    struct Resolution {
        const char* name;
        std::function<void(TIFF*)> tags;
        uint32_t x, y;  // dots per metre
    };
    // Sets the unit and both resolutions as libtiff's float fields.
    const auto resolution = [](uint16_t unit, float x, float y) {
        return [=](TIFF* t) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, x);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, y);
        };
    };
    // Inches are turned to metres and rounded. 72 / 0.0254 = 2834.6 gives 2835, and 96.5 gives
    // 3799.2, so 3799. Centimetres are times 100: 118.11 gives 11811. With no unit, 150 is read as
    // dots per inch: 5905.5 rounds to 5906.
    const Resolution resolutions[] = {
        {"dots per inch", resolution(RESUNIT_INCH, 72, 96.5f), 2835, 3799},
        {"dots per centimetre", resolution(RESUNIT_CENTIMETER, 118.11f, 40), 11811, 4000},
        {"no unit: inches", resolution(RESUNIT_NONE, 150, 150), 5906, 5906},
        {"no tags: none made up", nullptr, 0, 0},
    };
    for (const Resolution& c : resolutions) {
        SCOPED_TRACE(c.name);
        // tagged(nullptr) leaves `more` empty, so setTags adds no resolution tags.
        const Read r = readFile(written(picture(PHOTOMETRIC_RGB, 8, 3).tagged(c.tags)));
        ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
        EXPECT_EQ(r.sink.dotsPerMeterX, c.x);
        EXPECT_EQ(r.sink.dotsPerMeterY, c.y);
    }
}

TEST(TiffReader, DamagedFilesAreRefusedNamingThePart) {
    // 1024 bytes: 64 rows of 16 one-byte grey pixels.
    std::string pixels(16 * 64, '\x55');
    // Eight strips of 8 rows of 16 pixels, 128 bytes each.
    std::vector<uint32_t> offsets, counts;
    // Strips 128 bytes apart from the start of the data, each of 8 rows of 16 bytes.
    for (uint32_t s = 0; s < 8; ++s) offsets.push_back(kDataAt + 128 * s), counts.push_back(128);
    // Works on a copy, so the shared lists stay intact for the other cases.
    const auto with = [](std::vector<uint32_t> v, size_t i, uint32_t value) {
        v[i] = value;
        return v;
    };
    const std::vector<uint32_t> firstTwo(counts.begin(), counts.begin() + 2);
    // 12 rows in strips of 4 rows make 3 strips, hence "of 3" in the messages.
    const Layout lzw = picture(PHOTOMETRIC_RGB, 8, 3).sized(64, 12).coded(COMPRESSION_LZW);
    const Layout deflate = lzw.coded(COMPRESSION_ADOBE_DEFLATE);
    // 48 rows in strips of 16 make 3 strips.
    const Layout jpeg = picture(PHOTOMETRIC_YCBCR, 8, 3).sized(64, 48).coded(COMPRESSION_JPEG).strips(16);
    const Layout fax = picture(PHOTOMETRIC_MINISWHITE, 1, 1).sized(64, 12).coded(COMPRESSION_CCITTFAX4).strips(12);
    // 64 x 32 in tiles of 32 makes 2 tiles.
    const Layout tiles = lzw.sized(64, 32).coded(COMPRESSION_ADOBE_DEFLATE).tiles(32);
    const Layout packedTiles = tiles.coded(COMPRESSION_PACKBITS);
    // Keeps the given fraction of one part's bytes, rounded down.
    const auto cut = [](size_t part, double kept) {
        return [=](std::vector<std::string>& parts) { parts[part].resize(size_t(parts[part].size() * kept)); };
    };
    // All ones from byte `from` on: codes beyond LZW's table, Deflate's reserved block type.
    const auto ones = [](size_t part, size_t from) {
        return [=](std::vector<std::string>& parts) {
            std::fill(parts[part].begin() + ptrdiff_t(from), parts[part].end(), '\xFF');
        };
    };
    struct Case {
        const char* name;
        std::string file;
        Status status;
        const char* says;
    };
    const Status missing = Status::MissingData, corrupt = Status::CorruptData;
    // Worked counts: byte count 129 on the last strip ends at 896 + 129 = 1025, past the 1024 data
    // bytes. 640 bytes in one 64-row strip hold 40 rows of 16. A 32 x 32 picture in tiles of 16
    // has 4 tiles but only 2 offsets. Nine entries need 118 bytes of directory, more than the 40
    // kept. The palette's 1536 bytes start at 98, so a 200-byte cut leaves most of it out.
    const Case cases[] = {
        {"fewer byte counts than strips", greyStrips(16, 64, 8, offsets, firstTwo, pixels), missing,
         "strip 3 of 8 has no byte count"},
        {"fewer offsets than strips",
         greyStrips(16, 64, 8, std::vector<uint32_t>(offsets.begin(), offsets.begin() + 2), counts, pixels), missing,
         "strip 3 of 8 has no offset"},
        {"a byte count of 0", greyStrips(16, 64, 8, offsets, with(counts, 2, 0), pixels), missing,
         "strip 3 of 8 has a byte count of 0"},
        {"a strip past the file's end", greyStrips(16, 64, 8, offsets, with(counts, 7, 129), pixels), missing,
         "strip 8 of 8 lies beyond the file's end"},
        {"no byte counts, which libtiff would guess", greyStrips(16, 64, 64, {kDataAt}, {}, pixels), missing,
         "the image has no strip byte counts"},
        {"a plain strip short of its rows, which libtiff would read on past",
         greyStrips(16, 64, 64, {kDataAt}, {16 * 40}, pixels), missing, "strip 1 of 1 holds 40 of its 64 rows"},
        {"tiles without all their offsets",
         handMade({{256, 4, {32}},
                   {257, 4, {32}},
                   {258, 3, {8}},
                   {262, 3, {1}},
                   {322, 4, {16}},
                   {323, 4, {16}},
                   {324, 4, {kDataAt, kDataAt + 256}},
                   {325, 4, {256, 256, 256, 256}}},
                  pixels),
         missing, "tile 3 of 4 has no offset"},
        {"a directory cut short", greyStrips(16, 64, 8, offsets, counts, pixels).substr(0, 40), missing,
         "the first directory lies beyond the file's end"},
        {"a palette beyond the file's end, which libtiff would read as grey",
         handMade({{256, 4, {16}},
                   {257, 4, {16}},
                   {258, 3, {8}},
                   {262, 3, {3}},
                   {273, 4, {kDataAt}},
                   {279, 4, {256}},
                   {320, 3, std::vector<uint32_t>(768, 0)}},
                  pixels)
             .substr(0, 200),
         missing, "the palette lies beyond the file's end"},
        {"a palette picture without its palette",
         handMade({{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8}}, {262, 3, {3}}, {273, 4, {kDataAt}}, {279, 4, {256}}},
                  pixels),
         missing, "the palette picture has no palette"},
        {"LZW cut short", rewritten(written(lzw), lzw, cut(1, 0.5)), missing, "strip 2 of 3 decodes to "},
        {"LZW of codes not in its table", rewritten(written(lzw), lzw, ones(1, 4)), corrupt,
         "strip 2 of 3 has corrupt LZW data at row 1 of its 4"},
        {"Deflate cut short", rewritten(written(deflate), deflate, cut(2, 0.5)), missing, "strip 3 of 3 decodes to "},
        {"Deflate of a reserved block type", rewritten(written(deflate), deflate, ones(0, 2)), corrupt,
         "strip 1 of 3 has corrupt Deflate data at row 1 of its 4"},
        {"JPEG cut short", rewritten(written(jpeg), jpeg, cut(1, 0.5)), missing, "strip 2 of 3 decodes to "},
        {"fax cut short", rewritten(written(fax), fax, cut(0, 0.5)), missing, "strip 1 of 1 decodes to "},
        {"Deflate tile cut short", rewritten(written(tiles), tiles, cut(1, 0.5)), missing,
         "tile 2 of 2 decodes to less than its 32 x 32 pixels"},
        {"Deflate tile of a reserved block type", rewritten(written(tiles), tiles, ones(0, 2)), corrupt,
         "tile 1 of 2 has corrupt Deflate data"},
        {"PackBits tile cut short", rewritten(written(packedTiles), packedTiles, cut(0, 0.5)), missing,
         "tile 1 of 2 decodes to less than its 32 x 32 pixels"},
    };
    // Messages are matched as substrings, so the "decodes to " cases accept any counts that
    // follow.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readFile(c.file);
        EXPECT_EQ(r.outcome.status, c.status);
        EXPECT_NE(r.outcome.message.find(c.says), std::string::npos) << r.outcome.message;
    }
}

TEST(TiffReader, OtherKindsOfSamplesAreRefusedWithTheirReason) {
    // Adds a SampleFormat tag to a layout.
    const auto format = [](uint16_t f) { return [=](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, f); }; };
    struct Case {
        const char* name;
        Layout layout;
        Status status;
        const char* says;
    };
    const Status unsupported = Status::Unsupported;
    // Samples deeper than 16 bits, or of 12, are written as zero rows by packedRow; only the tags
    // matter to these cases.
    const Case cases[] = {
        {"64-bit floating-point grey", picture(PHOTOMETRIC_MINISBLACK, 64, 1).tagged(format(SAMPLEFORMAT_IEEEFP)),
         unsupported, "the TIFF image has 64-bit floating-point samples, which quillmark does not read"},
        {"32-bit floating-point RGB", picture(PHOTOMETRIC_RGB, 32, 3).tagged(format(SAMPLEFORMAT_IEEEFP)), unsupported,
         "the TIFF image has 32-bit floating-point samples"},
        {"16-bit signed grey", picture(PHOTOMETRIC_MINISBLACK, 16, 1).tagged(format(SAMPLEFORMAT_INT)), unsupported,
         "the TIFF image has 16-bit signed samples"},
        {"32-bit grey", picture(PHOTOMETRIC_MINISBLACK, 32, 1), unsupported, "the TIFF image has 32-bit samples"},
        {"12-bit grey", picture(PHOTOMETRIC_MINISBLACK, 12, 1), unsupported, "the TIFF image has 12-bit samples"},
        {"CIE L*a*b*", picture(PHOTOMETRIC_CIELAB, 8, 3), unsupported, "CIE L*a*b* samples"},
        {"CMYK with transparency", picture(PHOTOMETRIC_SEPARATED, 8, 5).extras({EXTRASAMPLE_UNASSALPHA}), unsupported,
         "the TIFF image is CMYK with transparency"},
        {"inks other than CMYK",
         picture(PHOTOMETRIC_SEPARATED, 8, 2).tagged([](TIFF* t) { TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK); }),
         unsupported, "inks other than CMYK"},
        {"RGB of two samples", picture(PHOTOMETRIC_RGB, 8, 2), Status::Refused,
         "the TIFF image has 2 samples a pixel, fewer than its 3 colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readFile(written(c.layout));
        EXPECT_EQ(r.outcome.status, c.status);
        EXPECT_NE(r.outcome.message.find(c.says), std::string::npos) << r.outcome.message;
        // Nothing must reach the sink: each refusal comes before any part of the picture is made.
        EXPECT_FALSE(r.sink.started());
    }
}

TEST(TiffReader, ASmallDamagedFileClaimingAHugePictureIsRefusedBeforeThePictureIsMade) {
    // 20000 x 20000 grey: a strip table of one strip where 20000 are due, and a G4 strip of 40
    // zero bytes. Neither may make the picture's 400 MB: the sink takes 1 MB at most.
    const std::string table = greyStrips(20000, 20000, 1, {kDataAt}, {16}, std::string(16, '\0'));
    // Compression 4 is Group 4 fax, and photometric 0 is white is zero. It is one strip of 20000
    // rows, with 40 zero bytes as its data.
    const std::string fax = handMade({{256, 4, {20000}},
                                      {257, 4, {20000}},
                                      {258, 3, {1}},
                                      {259, 3, {4}},
                                      {262, 3, {0}},
                                      {273, 4, {kDataAt}},
                                      {278, 4, {20000}},
                                      {279, 4, {40}}},
                                     std::string(40, '\0'));
    for (const std::string* file : {&table, &fax}) {
        const auto start = std::chrono::steady_clock::now();
        // A 1 MiB limit, far below the 400 MB such a picture would take.
        const Read r = readFile(*file, false, size_t(1) << 20);
        EXPECT_EQ(r.outcome.status, Status::MissingData) << r.outcome.message;
        // Half a second at most, so the refusal must come without working through the claimed
        // picture.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    }
    // Read again with the default 1 GiB limit, the table is still refused by its missing offset,
    // not by its size.
    EXPECT_EQ(readFile(table).outcome.message, "strip 2 of 20000 has no offset");
    // The fax strip's 40 zero bytes decode to no rows at all.
    EXPECT_EQ(readFile(fax, false, size_t(1) << 20).outcome.message, "strip 1 of 1 decodes to 0 of its 20000 rows");
}
