#include "image_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quillmark {

namespace {

uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Bytes of `rows` rows of `width` pixels of `bits` bits each, every row starting on a byte.
uint64_t packedRowsBytes(uint64_t width, uint64_t rows, uint64_t bits) {
    return saturatingMul(ceilDiv(saturatingMul(width, bits), 8), rows);
}

// Deflate codes at most 258 bytes in two bits.
constexpr uint64_t kDeflateRatio = 1032;

// PNG: IHDR, then the chunks up to the end for the transparency chunk and the image data.
bool readPngHeader(const ByteSource& in, ImageHeader& header) {
    uint8_t ihdr[8 + 8 + 13];
    if (!in.read(8, ihdr, sizeof ihdr) || bigEndian(ihdr, 4) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return false;
    const uint8_t* d = ihdr + 8;
    const uint64_t width = bigEndian(d, 4), height = bigEndian(d + 4, 4);
    const unsigned depth = d[8], colour = d[9];
    unsigned channels = 0;
    switch (colour) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 3: channels = 1; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return false;
    }
    const bool depthValid = colour == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                            : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                                          : (depth == 8 || depth == 16);
    if (!depthValid || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
    // Every row is a filter byte and its samples, deflated.
    const uint64_t raw = saturatingMul(height, 1 + ceilDiv(saturatingMul(width, channels * depth), 8));
    header.leastDataBytes = raw / kDeflateRatio;
    // The transparency chunk comes before the image data; the data is counted until it is enough.
    bool transparency = false;
    uint64_t data = 0;
    for (uint64_t at = 8 + 8 + 13 + 4; at + 8 <= in.size() && data < header.leastDataBytes + 1;) {
        uint8_t chunk[8];
        if (!in.read(at, chunk, sizeof chunk)) break;
        const uint64_t length = bigEndian(chunk, 4);
        if (std::memcmp(chunk + 4, "tRNS", 4) == 0) transparency = true;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) data += length;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    header.width = width;
    header.height = height;
    // The library gives grey with transparency and colour with a transparency chunk as RGBA.
    const uint32_t sample = depth == 16 ? 2 : 1;
    if (colour == 3) header.documentBytesPerPixel = 1;
    else if (colour == 0) header.documentBytesPerPixel = transparency ? 4 * sample : sample;
    else if (colour == 2) header.documentBytesPerPixel = (transparency ? 4 : 3) * sample;
    else header.documentBytesPerPixel = 4 * sample;
    header.decoderBytesPerPixel = header.documentBytesPerPixel;
    header.dataBytes = data;
    return true;
}

// The offset of the next marker in a JPEG's entropy-coded data from `at` on (stuffed zero bytes,
// fill bytes and restart markers are part of the data); the file's size when there is none.
uint64_t nextJpegMarker(const ByteSource& in, uint64_t at) {
    uint8_t b[1 << 16];
    while (at + 1 < in.size()) {
        const size_t n = size_t(std::min<uint64_t>(sizeof b, in.size() - at));
        if (!in.read(at, b, n)) break;
        size_t i = 0;
        for (const void* ff; i + 1 < n && (ff = std::memchr(b + i, 0xFF, n - 1 - i));) {
            i = size_t(static_cast<const uint8_t*>(ff) - b);
            const uint8_t next = b[i + 1];
            if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at + i;
            i += next == 0xFF ? 1 : 2;
        }
        // The chunk's last byte may begin a marker: unless it was the second of a pair, the next
        // chunk starts with it.
        at += std::max(i, n - 1);
    }
    return in.size();
}

// The scans of a JPEG whose frame header ends at `at`, counted up to one more than kMostJpegScans;
// 0 for a sequential file whose first scan holds all of its `components`, which has no other.
uint32_t countJpegScans(const ByteSource& in, uint64_t at, bool progressive, unsigned components) {
    uint32_t scans = 0;
    for (uint8_t m[2]; in.read(at, m, 2) && m[0] == 0xFF;) {
        if (m[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (m[1] == 0xD9) break;
        if (m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) continue;
        uint8_t l[3];
        if (!in.read(at, l, 3) || bigEndian(l, 2) < 2) break;
        if (m[1] != 0xDA) {
            at += bigEndian(l, 2);
            continue;
        }
        if (scans == 0 && !progressive && l[2] >= components) return 0;
        if (++scans > kMostJpegScans) break;
        at = nextJpegMarker(in, at + bigEndian(l, 2));
    }
    return scans;
}

bool isStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// JPEG: the frame header (SOFn) that the markers before the first scan hold.
bool readJpegHeader(const ByteSource& in, ImageHeader& header) {
    uint64_t at = 2;
    for (int segments = 0; segments < 65536; ++segments) {
        uint8_t m[2];
        if (!in.read(at, m, 2) || m[0] != 0xFF) return false;
        if (m[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) continue;  // markers without a length
        if (m[1] == 0xD8 || m[1] == 0xD9 || m[1] == 0xDA) return false;  // no frame before the scans
        uint8_t l[2];
        if (!in.read(at, l, 2)) return false;
        const uint64_t length = bigEndian(l, 2);
        if (length < 2) return false;
        if (!isStartOfFrame(m[1])) {
            at += length;
            continue;
        }
        uint8_t f[6 + 3 * 4];
        if (length < 8 || !in.read(at + 2, f, 6)) return false;
        const uint64_t height = bigEndian(f + 1, 2), width = bigEndian(f + 3, 2);
        const unsigned components = f[5];
        // A height of 0 is given later (DNL), which the decoder does not take.
        if (width == 0 || height == 0 || components == 0 || components > 4 || length < 8 + 3 * components ||
            !in.read(at + 8, f + 6, 3 * components))
            return false;
        unsigned hMax = 1, vMax = 1;
        for (unsigned c = 0; c < components; ++c) {
            const unsigned h = f[6 + 3 * c + 1] >> 4, v = f[6 + 3 * c + 1] & 15;
            if (h == 0 || v == 0) return false;
            hMax = std::max(hMax, h);
            vMax = std::max(vMax, v);
        }
        header.width = width;
        header.height = height;
        // Grey stays grey; colour (CMYK included) becomes RGB.
        header.documentBytesPerPixel = components == 1 ? 1 : 3;
        // Beside its bitmap, a decoder of a progressive or multi-scan file keeps every block's
        // coefficients (two bytes each) until the last scan.
        header.decoderBytesPerPixel = header.documentBytesPerPixel + 2 * components;
        // Huffman coding spends at least one bit on each block of a component, for its DC
        // coefficient; arithmetic coding has no such floor.
        const bool huffman = m[1] <= 0xC7;
        uint64_t fewestBlocks = UINT64_MAX;
        for (unsigned c = 0; c < components; ++c) {
            const unsigned h = f[6 + 3 * c + 1] >> 4, v = f[6 + 3 * c + 1] & 15;
            const uint64_t blocks = ceilDiv(ceilDiv(width * h, hMax), 8) * ceilDiv(ceilDiv(height * v, vMax), 8);
            fewestBlocks = std::min(fewestBlocks, blocks);
        }
        header.leastDataBytes = huffman ? fewestBlocks / 8 : 0;
        header.dataBytes = in.size();
        const bool progressive = m[1] == 0xC2 || m[1] == 0xC6 || m[1] == 0xCA || m[1] == 0xCE;
        header.scans = countJpegScans(in, at + length, progressive, components);
        return true;
    }
    return false;
}

// GIF: the first image descriptor, which is what is decoded, after the screen descriptor, its
// colour table and any extensions. Every index takes one byte a pixel.
bool readGifHeader(const ByteSource& in, ImageHeader& header) {
    uint8_t screen[13];
    if (!in.read(0, screen, sizeof screen) || std::memcmp(screen, "GIF", 3) != 0) return false;
    uint64_t at = sizeof screen;
    if (screen[10] & 0x80) at += 3 * (uint64_t(2) << (screen[10] & 7));
    for (uint8_t block = 0; in.read(at, &block, 1);) {
        if (block == 0x2C) {
            uint8_t d[8];
            if (!in.read(at + 1, d, sizeof d)) return false;
            header.width = d[4] | d[5] << 8;
            header.height = d[6] | d[7] << 8;
            if (header.width == 0 || header.height == 0) return false;
            header.documentBytesPerPixel = 1;
            header.decoderBytesPerPixel = 1;
            // An LZW code takes at least two bits and stands for at most the 4096 entries of its
            // table.
            header.leastDataBytes = header.pixels() * 2 / (8 * 4096);
            header.dataBytes = in.size();
            return true;
        }
        if (block != 0x21) return false;
        // An extension: its label, then sub-blocks of a length byte and that many bytes, up to an empty one.
        at += 2;
        for (uint8_t length = 1; length != 0; at += 1 + length)
            if (!in.read(at, &length, 1)) return false;
    }
    return false;
}

// The bytes a document keeps a pixel of BMP or TARGA in: 1- to 8-bit pictures are 8-bit, 15- to
// 24-bit ones 24-bit RGB, 32-bit ones RGBA; 0 for a depth neither has.
uint32_t colourBytes(unsigned bits) {
    switch (bits) {
        case 1:
        case 4:
        case 8: return 1;
        case 15:
        case 16:
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// BMP: the information header after the file header. Rows that are not run-length coded must all
// be in the file.
bool readBmpHeader(const ByteSource& in, ImageHeader& header) {
    uint8_t h[14 + 40] = {};
    if (!in.read(0, h, 14 + 4) || h[0] != 'B' || h[1] != 'M') return false;
    const uint64_t infoSize = littleEndian(h + 14, 4);
    const uint64_t pixelsAt = littleEndian(h + 10, 4);
    uint64_t width = 0, height = 0;
    unsigned bits = 0, compression = 0;
    if (infoSize == 12) {
        if (!in.read(18, h + 18, 8)) return false;
        width = littleEndian(h + 18, 2);
        height = littleEndian(h + 20, 2);
        bits = unsigned(littleEndian(h + 24, 2));
    } else if (infoSize >= 16 && infoSize <= 256) {
        // OS/2 2.x headers may stop after any field: the fields they leave out are 0.
        if (!in.read(18, h + 18, size_t(std::min<uint64_t>(infoSize, 40) - 4))) return false;
        const auto w = int32_t(littleEndian(h + 18, 4)), ht = int32_t(littleEndian(h + 22, 4));
        if (w <= 0 || ht == 0 || ht == INT32_MIN) return false;
        width = uint64_t(w);
        height = uint64_t(ht < 0 ? -int64_t(ht) : ht);
        bits = unsigned(littleEndian(h + 28, 2));
        compression = unsigned(littleEndian(h + 30, 4));
    } else {
        return false;
    }
    if (width == 0 || height == 0) return false;
    header.documentBytesPerPixel = bits == 15 ? 0 : colourBytes(bits);
    if (header.documentBytesPerPixel == 0) return false;
    header.width = width;
    header.height = height;
    // A 16-bit picture is decoded at its own size, then widened.
    header.decoderBytesPerPixel = header.documentBytesPerPixel + (bits == 16 ? 2 : 0);
    // Plain rows (with or without bit fields) fill four-byte rows; run-length coded ones may end
    // early. OS/2 2.x headers (sizes of their own up to 64 bytes) name Huffman coding 3.
    const bool os2 = infoSize < 40 || (infoSize > 40 && infoSize < 52) || (infoSize > 56 && infoSize <= 64);
    const bool plain = compression == 0 || (!os2 && (compression == 3 || compression == 6));
    header.leastDataBytes = plain ? saturatingMul((width * bits + 31) / 32 * 4, height) : 0;
    header.dataBytes = in.size() > pixelsAt ? in.size() - pixelsAt : 0;
    return true;
}

// TARGA: the 18-byte header; plain pixels must all be in the file, run-length packets hold at most
// 128 pixels.
bool readTargaHeader(const ByteSource& in, ImageHeader& header) {
    uint8_t h[18];
    if (!in.read(0, h, sizeof h)) return false;
    const unsigned mapType = h[1], type = h[2], depth = h[16];
    const uint64_t mapLength = littleEndian(h + 5, 2), mapDepth = h[7];
    const uint64_t width = littleEndian(h + 12, 2), height = littleEndian(h + 14, 2);
    const bool typeKnown = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    if (!typeKnown || mapType > 1 || width == 0 || height == 0) return false;
    if ((type == 1 || type == 9) && (mapType != 1 || depth != 8)) return false;
    header.documentBytesPerPixel = depth < 8 ? 0 : colourBytes(depth);
    if (header.documentBytesPerPixel == 0) return false;
    header.width = width;
    header.height = height;
    header.decoderBytesPerPixel = header.documentBytesPerPixel + (depth <= 16 && depth > 8 ? 2 : 0);
    const uint64_t pixelBytes = (depth + 7) / 8;
    const uint64_t pixelsAt = 18 + h[0] + (mapType == 1 ? mapLength * ((mapDepth + 7) / 8) : 0);
    header.leastDataBytes = type < 9 ? saturatingMul(header.pixels(), pixelBytes)
                                     : saturatingMul(ceilDiv(header.pixels(), 128), 1 + pixelBytes);
    header.dataBytes = in.size() > pixelsAt ? in.size() - pixelsAt : 0;
    return true;
}

bool looksLikeTarga(const ByteSource& in, std::string_view name) {
    static constexpr char kFooter[] = "TRUEVISION-XFILE.";
    char footer[sizeof kFooter] = {};
    const bool signed2 = in.size() >= 18 + 26 && in.read(in.size() - 18, footer, 18) &&
                         std::memcmp(footer, kFooter, sizeof kFooter) == 0;
    const auto endsWith = [&](std::string_view ext) {
        if (name.size() < ext.size()) return false;
        for (size_t i = 0; i < ext.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) != ext[i]) return false;
        return true;
    };
    ImageHeader unused;
    return endsWith(".tga") || endsWith(".targa") || (signed2 && readTargaHeader(in, unused));
}

// TIFF, classic or big: the first directory's tags, which is the picture decoded.
class TiffReader {
public:
    explicit TiffReader(const ByteSource& in) : in_(in) {}

    bool read(ImageHeader& header) {
        uint64_t ifd = 0, entries = 0;
        if (!firstDirectory(ifd, entries)) return false;
        const int countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12;
        uint64_t width = 0, height = 0, samples = 1, bits = 1, compression = 1, photometric = 2;
        uint64_t countsTag = 0;
        for (uint64_t i = 0; i < entries; ++i) {
            uint8_t e[20];
            const uint64_t at = ifd + countBytes + i * entryBytes;
            if (!in_.read(at, e, entryBytes)) return false;
            const unsigned tag = unsigned(number(e, 2));
            switch (tag) {
                case 256: width = first(e); break;
                case 257: height = first(e); break;
                case 258: bits = first(e); break;
                case 259: compression = first(e); break;
                case 262: photometric = first(e); break;
                case 277: samples = first(e); break;
                case 279:   // StripByteCounts
                case 325:   // TileByteCounts
                    countsTag = at;
                    break;
                default: break;
            }
        }
        if (width == 0 || height == 0 || samples == 0 || bits == 0 || width > UINT32_MAX || height > UINT32_MAX)
            return false;
        header.width = width;
        header.height = height;
        const uint32_t sample = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
        // Grey or indexed stays one sample; grey with transparency becomes RGBA; more than four
        // samples are read as four.
        const uint32_t channels = samples == 1 ? 1 : samples == 2 ? 4 : samples == 3 ? 3 : 4;
        // LogLuv pictures decode to floating-point RGB.
        const bool logLuv = photometric == 32844 || photometric == 32845;
        header.documentBytesPerPixel = logLuv ? 16 : sample * channels;
        header.decoderBytesPerPixel = header.documentBytesPerPixel;
        // What a codec of a bounded ratio needs at least for the plain samples.
        const uint64_t raw = packedRowsBytes(width, height, std::min<uint64_t>(samples, 65535) * bits);
        uint64_t ratio = 0;
        switch (compression) {
            case 1: ratio = 1; break;
            case 32773: ratio = 64; break;                 // PackBits: 128 bytes in a two-byte run
            case 5: ratio = 4096 * 8 / 9; break;           // LZW: 4096 bytes at most for a 9-bit code or more
            case 8:
            case 32946: ratio = kDeflateRatio; break;
            case 7: ratio = 512 * std::min<uint64_t>(samples, 65535); break;  // a bit for each 8 x 8 block
            default: break;  // fax, JBIG, LZMA, Zstandard and others: no floor worth stating
        }
        header.leastDataBytes = ratio ? raw / ratio : 0;
        header.dataBytes = countsTag ? sumOfCounts(countsTag, header.leastDataBytes) : in_.size();
        return true;
    }

    bool readDataTable(TiffDataTable& table) {
        uint64_t ifd = 0, entries = 0;
        if (!fileHeader(ifd)) return false;
        const int countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12;
        uint8_t c[8];
        if (!in_.read(ifd, c, countBytes)) {
            table.directoryCut = true;
            return true;
        }
        entries = number(c, countBytes);
        if (entries == 0 || entries > 4096) return false;
        // Where both kinds are given, libtiff takes the tiles' tags, which follow the strips' ones.
        uint8_t offsets[20], counts[20];
        bool tileOffsets = false, tileCounts = false, palette = false, colourMap = false;
        for (uint64_t i = 0; i < entries; ++i) {
            uint8_t e[20];
            if (!in_.read(ifd + countBytes + i * entryBytes, e, entryBytes)) {
                table.directoryCut = true;
                return true;
            }
            const unsigned tag = unsigned(number(e, 2));
            // The values that make the pixels what they are: bits per sample, the palette, the
            // extra samples' and the samples' kinds, JPEG's tables and YCbCr's coefficients.
            const bool shapesPixels = tag == 258 || tag == 320 || tag == 338 || tag == 339 || tag == 347 ||
                                      tag == 529 || tag == 532;
            if (shapesPixels && table.cutTag == 0 && !valuesInFile(e)) table.cutTag = tag;
            if ((tag == 273 && !tileOffsets) || tag == 324) {
                std::memcpy(offsets, e, entryBytes);
                table.hasOffsets = true;
                tileOffsets = tag == 324;
            } else if ((tag == 279 && !tileCounts) || tag == 325) {
                std::memcpy(counts, e, entryBytes);
                table.hasCounts = true;
                tileCounts = tag == 325;
            } else if (tag == 278) {
                table.rowsPerStrip = first(e);
            } else if (tag == 262) {
                palette = first(e) == 3;
            } else if (tag == 320) {
                colourMap = true;
            }
        }
        table.paletteMissing = palette && !colourMap;
        table.tiles = tileOffsets;
        if (table.hasOffsets) values(offsets, table.hasOffsets, table.offsetsCut, table.offsets);
        if (table.hasCounts) values(counts, table.hasCounts, table.countsCut, table.counts);
        return true;
    }

private:
    uint64_t number(const uint8_t* b, int n) const { return little_ ? littleEndian(b, n) : bigEndian(b, n); }

    // The first directory's place and its number of entries, from the file's header.
    bool firstDirectory(uint64_t& ifd, uint64_t& entries) {
        if (!fileHeader(ifd)) return false;
        const int countBytes = big_ ? 8 : 2;
        uint8_t c[8];
        if (!in_.read(ifd, c, countBytes)) return false;
        entries = number(c, countBytes);
        return entries > 0 && entries <= 4096;
    }

    // The byte order, the kind of TIFF and the first directory's place, from the file's header.
    bool fileHeader(uint64_t& ifd) {
        uint8_t h[16];
        if (!in_.read(0, h, 8)) return false;
        little_ = h[0] == 'I';
        const uint64_t version = number(h + 2, 2);
        if (version == 42) {
            ifd = number(h + 4, 4);
        } else if (version == 43) {
            if (!in_.read(8, h + 8, 8) || number(h + 4, 2) != 8) return false;
            big_ = true;
            ifd = number(h + 8, 8);
        } else {
            return false;
        }
        return true;
    }

    // The values of an entry lie in the entry itself or within the file.
    bool valuesInFile(const uint8_t* e) const {
        const int size = typeBytes(number(e + 2, 2));
        const uint64_t bytes = saturatingMul(number(e + 4, big_ ? 8 : 4), uint64_t(size));
        if (bytes <= uint64_t(big_ ? 8 : 4)) return true;
        const uint64_t at = number(e + (big_ ? 12 : 8), big_ ? 8 : 4);
        return at <= in_.size() && bytes <= in_.size() - at;
    }

    // Every value of an entry of unsigned integers, those that lie in the file when some do not
    // (`cut`); none, and not `given`, when they are of another type, which libtiff ignores.
    void values(const uint8_t* e, bool& given, bool& cut, std::vector<uint64_t>& into) const {
        const uint64_t type = number(e + 2, 2);
        given = type == 3 || type == 4 || type == 13 || type == 16 || type == 18;
        if (!given) return;
        const int size = typeBytes(type);
        const uint64_t count = number(e + 4, big_ ? 8 : 4);
        const uint8_t* value = e + (big_ ? 12 : 8);
        if (saturatingMul(count, uint64_t(size)) <= uint64_t(big_ ? 8 : 4)) {
            for (uint64_t i = 0; i < count; ++i) into.push_back(number(value + i * size, size));
            return;
        }
        const uint64_t at = number(value, big_ ? 8 : 4);
        const uint64_t inFile = at < in_.size() ? std::min(count, (in_.size() - at) / size) : 0;
        into.reserve(size_t(inFile));
        uint8_t chunk[4096];
        const uint64_t perChunk = sizeof chunk / size;
        for (uint64_t i = 0; i < inFile;) {
            const uint64_t n = std::min(perChunk, inFile - i);
            if (!in_.read(at + i * size, chunk, n * size)) break;
            for (uint64_t k = 0; k < n; ++k) into.push_back(number(chunk + k * size, size));
            i += n;
        }
        cut = into.size() < count;
    }

    static int typeBytes(uint64_t type) {
        switch (type) {
            case 1: case 2: case 6: case 7: return 1;
            case 3: case 8: return 2;
            case 4: case 9: case 11: case 13: return 4;
            case 5: case 10: case 12: case 16: case 17: case 18: return 8;
            default: return 0;
        }
    }

    // The first value of an entry of integers held in the entry itself; 0 when it is elsewhere.
    uint64_t first(const uint8_t* e) const {
        const uint64_t type = number(e + 2, 2);
        const int size = typeBytes(type);
        const uint8_t* value = e + (big_ ? 12 : 8);
        if (size == 0 || (type != 1 && type != 3 && type != 4 && type != 16)) return 0;
        const uint64_t count = number(e + 4, big_ ? 8 : 4);
        const uint64_t inline_ = big_ ? 8 : 4;
        if (count * uint64_t(size) <= inline_) return number(value, size);
        // More values than the entry holds (BitsPerSample of a colour picture): the first one
        // is at the offset.
        uint8_t b[8];
        return in_.read(number(value, big_ ? 8 : 4), b, size) ? number(b, size) : 0;
    }

    // The byte counts of the strips or tiles that lie within the file, added up to `enough`.
    uint64_t sumOfCounts(uint64_t entryAt, uint64_t enough) const {
        uint8_t e[20];
        if (!in_.read(entryAt, e, big_ ? 20 : 12)) return 0;
        const uint64_t type = number(e + 2, 2);
        const int size = typeBytes(type);
        if (size == 0 || size == 1) return 0;
        const uint64_t count = number(e + 4, big_ ? 8 : 4);
        const uint64_t inline_ = big_ ? 8 : 4;
        const uint8_t* value = e + (big_ ? 12 : 8);
        uint64_t sum = 0;
        if (count * uint64_t(size) <= inline_) {
            for (uint64_t i = 0; i < count; ++i) sum += number(value + i * size, size);
            return std::min(sum, in_.size());
        }
        const uint64_t at = number(value, big_ ? 8 : 4);
        uint8_t chunk[4096];
        const uint64_t perChunk = sizeof chunk / size;
        for (uint64_t i = 0; i < count && sum < enough && sum < in_.size();) {
            const uint64_t n = std::min(perChunk, count - i);
            if (!in_.read(at + i * size, chunk, n * size)) break;
            for (uint64_t k = 0; k < n; ++k) sum += std::min(number(chunk + k * size, size), in_.size());
            i += n;
        }
        return std::min(sum, in_.size());
    }

    const ByteSource& in_;
    bool little_ = true;
    bool big_ = false;
};

}  // namespace

const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Tiff: return "TIFF";
        case ImageFormat::Bmp: return "BMP";
        case ImageFormat::Targa: return "TARGA";
        case ImageFormat::Gif: return "GIF";
        default: return "unknown";
    }
}

ByteSource::ByteSource(int fd) : fd_(fd) {
    struct stat st{};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) size_ = uint64_t(st.st_size);
}

bool ByteSource::read(uint64_t offset, void* into, size_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    if (fd_ < 0) {
        std::memcpy(into, bytes_.data() + offset, n);
        return true;
    }
    auto* to = static_cast<uint8_t*>(into);
    for (size_t done = 0; done < n;) {
        const ssize_t got = pread(fd_, to + done, n - done, off_t(base_ + offset + done));
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

ImageFormat sniffImageFormat(const ByteSource& in, std::string_view name) {
    uint8_t b[8] = {};
    const bool read = in.read(0, b, sizeof b);
    if (read && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (read && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
    if (read && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0 ||
                 std::memcmp(b, "II+\0", 4) == 0 || std::memcmp(b, "MM\0+", 4) == 0))
        return ImageFormat::Tiff;
    if (read && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return ImageFormat::Gif;
    if (read && b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
    return looksLikeTarga(in, name) ? ImageFormat::Targa : ImageFormat::Unknown;
}

bool readTiffDataTable(const ByteSource& bytes, TiffDataTable& table) {
    table = TiffDataTable{};
    return TiffReader(bytes).readDataTable(table);
}

bool TiffDataTable::damaged() const { return directoryCut || cutTag != 0 || offsetsCut || countsCut || paletteMissing; }

std::string tiffDataFault(const TiffDataTable& table, uint64_t parts, uint64_t fileSize) {
    if (table.directoryCut) return "the first directory lies beyond the file's end";
    if (table.paletteMissing) return "the palette picture has no palette";
    switch (table.cutTag) {
        case 0: break;
        case 258: return "the bits per sample lie beyond the file's end";
        case 320: return "the palette lies beyond the file's end";
        case 338: return "the kinds of the extra samples lie beyond the file's end";
        case 339: return "the kinds of the samples lie beyond the file's end";
        case 347: return "the JPEG tables lie beyond the file's end";
        default: return "the YCbCr coefficients lie beyond the file's end";
    }
    const std::string kind = table.tiles ? "tile" : "strip";
    if (!table.hasOffsets) return "the image has no " + kind + " offsets";
    if (!table.hasCounts) return "the image has no " + kind + " byte counts";
    if (table.offsetsCut) return "the " + kind + " offsets lie beyond the file's end";
    if (table.countsCut) return "the " + kind + " byte counts lie beyond the file's end";
    const auto part = [&](uint64_t i) {
        return kind + " " + std::to_string(i + 1) + " of " + std::to_string(parts);
    };
    for (uint64_t i = 0; i < parts; ++i) {
        if (i >= table.offsets.size() || table.offsets[i] == 0) return part(i) + " has no offset";
        if (i >= table.counts.size()) return part(i) + " has no byte count";
        if (table.counts[i] == 0) return part(i) + " has a byte count of 0";
        if (table.offsets[i] >= fileSize || table.counts[i] > fileSize - table.offsets[i])
            return part(i) + " lies beyond the file's end";
    }
    return {};
}

bool readImageHeader(ImageFormat format, const ByteSource& bytes, ImageHeader& header) {
    header = ImageHeader{};
    bool read = false;
    switch (format) {
        case ImageFormat::Png: read = readPngHeader(bytes, header); break;
        case ImageFormat::Jpeg: read = readJpegHeader(bytes, header); break;
        case ImageFormat::Tiff: read = TiffReader(bytes).read(header); break;
        case ImageFormat::Bmp: read = readBmpHeader(bytes, header); break;
        case ImageFormat::Targa: read = readTargaHeader(bytes, header); break;
        case ImageFormat::Gif: read = readGifHeader(bytes, header); break;
        default: break;
    }
    if (!read) header = ImageHeader{};
    return read;
}

}  // namespace quillmark
