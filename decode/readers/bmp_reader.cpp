// BMP, read by our own code: the OS/2 1.x (12-byte) and 2.x (16 to 64 bytes) headers and the
// Windows ones (40, 52, 56, 108 and 124 bytes); 1-, 4- and 8-bit pictures with a palette, plain or
// run-length coded; 16- and 32-bit ones with or without bit masks; 24-bit ones.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

namespace quillmark::decode {

namespace {

enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6
};

constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

std::string rowOf(uint64_t row, uint64_t rows) { return "row " + std::to_string(row) + " of " + std::to_string(rows); }

// One colour field of a pixel, widened to 8 bits as the image library did (v * 255 / most).
class Field {
public:
    Field() = default;
    explicit Field(uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = unsigned(std::countr_zero(mask));
        const unsigned bits = unsigned(std::popcount(mask));
        most_ = bits >= 32 ? UINT32_MAX : (1u << bits) - 1;
        contiguous_ = (mask >> shift_) == most_;
        if (bits <= 16) {
            table_.resize(size_t(most_) + 1);
            for (uint32_t v = 0; v <= most_; ++v) table_[v] = uint8_t(uint64_t(v) * 255 / most_);
        }
    }
    bool present() const { return mask_ != 0; }
    bool contiguous() const { return contiguous_; }
    uint8_t of(uint32_t pixel) const {
        if (mask_ == 0) return 0;
        const uint32_t v = (pixel & mask_) >> shift_;
        return table_.empty() ? uint8_t(uint64_t(v) * 255 / most_) : table_[v];
    }

private:
    uint32_t mask_ = 0, most_ = 0;
    unsigned shift_ = 0;
    bool contiguous_ = true;
    std::vector<uint8_t> table_;
};

// What the headers say.
struct Bmp {
    uint64_t infoSize = 0, pixelsAt = 0;
    uint32_t width = 0, height = 0;
    bool topDown = false, os2 = false;
    unsigned bits = 0;
    uint32_t compression = kRgb;
    uint32_t masks[4] = {};  // red, green, blue, alpha, for bit fields
    uint32_t coloursUsed = 0;
    uint32_t dotsPerMeterX = 0, dotsPerMeterY = 0;
    uint64_t paletteAt = 0;
    unsigned paletteEntryBytes = 4;
    uint64_t profileAt = 0, profileBytes = 0;
};

// Whether the pixels' fields are where the masks say. Masks all 0 for the colours say nothing, and
// the plain layout stands.
bool hasBitFields(const Bmp& bmp) {
    return (bmp.compression == kBitFields || bmp.compression == kAlphaBitFields) &&
           (bmp.masks[0] | bmp.masks[1] | bmp.masks[2]) != 0;
}

// The headers; a refusal for a file that is not a BMP this reader reads.
ReadOutcome readHeaders(const ByteSource& in, Bmp& bmp) {
    uint8_t h[14 + 124] = {};
    if (!in.read(0, h, 18) || h[0] != 'B' || h[1] != 'M') return refused("not a BMP file");
    const auto le = [&](size_t at, int n) { return uint32_t(littleEndian(h + at, n)); };
    bmp.pixelsAt = le(10, 4);
    bmp.infoSize = le(14, 4);
    const uint64_t info = bmp.infoSize;
    if (info == 12) {
        if (!in.read(18, h + 18, 8)) return missingData("the file ends in the BMP header");
        bmp.width = le(18, 2);
        bmp.height = le(20, 2);
        bmp.bits = le(24, 2);
        bmp.os2 = true;
        bmp.paletteEntryBytes = 3;
    } else if (info >= 16 && info <= 256) {
        // Fields the header is too short to hold are 0.
        if (!in.read(18, h + 18, size_t(std::min<uint64_t>(info, 124) - 4)))
            return missingData("the file ends in the BMP header");
        const auto width = int32_t(le(18, 4)), height = int32_t(le(22, 4));
        if (width <= 0 || height == 0 || height == INT32_MIN) return refused("the BMP header declares no pixels");
        bmp.width = uint32_t(width);
        bmp.height = uint32_t(height < 0 ? -int64_t(height) : height);
        bmp.topDown = height < 0;
        bmp.bits = le(28, 2);
        bmp.compression = le(30, 4);
        bmp.dotsPerMeterX = le(38, 4);
        bmp.dotsPerMeterY = le(42, 4);
        bmp.coloursUsed = le(46, 4);
        // OS/2 2.x headers have sizes of their own; 40 bytes is read as Windows'.
        bmp.os2 = info < 40 || (info > 40 && info < 52) || (info > 56 && info <= 64);
        const bool bitFields = !bmp.os2 && (bmp.compression == kBitFields || bmp.compression == kAlphaBitFields);
        if (bitFields && info >= 52) {
            for (int i = 0; i < (info >= 56 ? 4 : 3); ++i) bmp.masks[i] = le(54 + 4 * size_t(i), 4);
        } else if (bitFields) {
            // After a 40-byte header: three masks, or four with BI_ALPHABITFIELDS.
            const int count = bmp.compression == kAlphaBitFields ? 4 : 3;
            uint8_t m[16];
            if (!in.read(14 + info, m, 4 * size_t(count))) return missingData("the file ends in the BMP bit masks");
            for (int i = 0; i < count; ++i) bmp.masks[i] = uint32_t(littleEndian(m + 4 * i, 4));
            bmp.paletteAt = 14 + info + 4 * uint64_t(count);
        }
        if (info >= 124 && le(14 + 56, 4) == kProfileEmbedded) {
            bmp.profileAt = 14 + uint64_t(le(14 + 112, 4));
            bmp.profileBytes = le(14 + 116, 4);
        }
    } else {
        return refused("the BMP header has an unknown size of " + std::to_string(info) + " bytes");
    }
    if (bmp.width == 0 || bmp.height == 0) return refused("the BMP header declares no pixels");
    if (bmp.paletteAt == 0) bmp.paletteAt = 14 + info;
    // A file whose pixels would start inside its headers states no offset worth trusting.
    if (bmp.pixelsAt < bmp.paletteAt) return corruptData("the pixel data's offset points into the BMP headers");

    const unsigned bits = bmp.bits;
    switch (bmp.os2 && bmp.compression >= 3 ? 100 + bmp.compression : bmp.compression) {
        case kRgb:
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return refused("the BMP image has " + std::to_string(bits) + " bits a pixel");
            return decoded();
        case kRle8:
        case kRle4:
            if (bits != (bmp.compression == kRle8 ? 8u : 4u))
                return corruptData("the run-length coded BMP image has " + std::to_string(bits) + " bits a pixel");
            return decoded();
        case kBitFields:
        case kAlphaBitFields:
            if (bits != 16 && bits != 32)
                return corruptData("the BMP image with bit masks has " + std::to_string(bits) + " bits a pixel");
            return decoded();
        case kJpeg: return unsupported("the BMP file holds a JPEG image, which quillmark does not read");
        case kPng: return unsupported("the BMP file holds a PNG image, which quillmark does not read");
        case 103: return unsupported("the BMP image is Huffman coded (OS/2), which quillmark does not read");
        case 104: return unsupported("the BMP image is 24-bit run-length coded (OS/2), which quillmark does not read");
        case 11:
        case 12:
        case 13: return unsupported("the BMP image is CMYK, which quillmark does not read");
        default: return refused("the BMP image has an unknown compression (" + std::to_string(bmp.compression) + ")");
    }
}

// The palette of a picture of 8 bits or fewer: as many entries as the header says are used (all
// that the depth can index when it says 0), those that lie before the pixels. A picture whose
// pixels follow its headers at once has none: its indices are grey levels.
ReadOutcome readPalette(const ByteSource& in, const Bmp& bmp, PictureSink& sink) {
    const uint32_t most = 1u << bmp.bits;
    const uint64_t room = (bmp.pixelsAt - bmp.paletteAt) / bmp.paletteEntryBytes;
    if (room == 0) {
        std::vector<std::array<uint8_t, 3>> greys(most);
        for (uint32_t i = 0; i < most; ++i) greys[i].fill(uint8_t(i * 255 / (most - 1)));
        sink.setPalette(greys.data(), most);
        return decoded();
    }
    const uint32_t count =
        uint32_t(std::min<uint64_t>(bmp.coloursUsed == 0 ? most : std::min(bmp.coloursUsed, most), room));
    std::vector<uint8_t> bytes(size_t(count) * bmp.paletteEntryBytes);
    if (!in.read(bmp.paletteAt, bytes.data(), bytes.size())) {
        const uint64_t inFile = in.size() > bmp.paletteAt ? (in.size() - bmp.paletteAt) / bmp.paletteEntryBytes : 0;
        return missingData("the colour table ends at entry " + std::to_string(inFile + 1) + " of " +
                           std::to_string(count));
    }
    std::vector<std::array<uint8_t, 3>> palette(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes.data() + size_t(i) * bmp.paletteEntryBytes;
        palette[i] = {e[2], e[1], e[0]};
    }
    sink.setPalette(palette.data(), count);
    return decoded();
}

// Turns one stored row into the document's samples.
class RowConverter {
public:
    RowConverter(const Bmp& bmp, bool alpha) : bits_(bmp.bits), width_(bmp.width), alpha_(alpha) {
        const bool fields = hasBitFields(bmp);
        uint32_t masks[4] = {bmp.masks[0], bmp.masks[1], bmp.masks[2], bmp.masks[3]};
        if (!fields && bits_ == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
        } else if (!fields && bits_ == 32) {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = alpha ? 0xFF000000 : 0;
        }
        if (bits_ == 16) masks[3] = 0;  // a 16-bit picture becomes 24-bit RGB
        // 32-bit pixels of 8-bit fields in B, G, R, A order are copied, not computed.
        bytewise_ = bits_ == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                    (masks[3] == 0 || masks[3] == 0xFF000000);
        for (int i = 0; i < 4; ++i) fields_[i] = Field(masks[i]);
    }

    bool masksContiguous() const {
        return std::all_of(std::begin(fields_), std::end(fields_), [](const Field& f) { return f.contiguous(); });
    }

    void convert(const uint8_t* in, uint8_t* out) const {
        switch (bits_) {
            case 1:
                for (uint32_t x = 0; x < width_; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
                return;
            case 4:
                for (uint32_t x = 0; x < width_; ++x) out[x] = x & 1 ? in[x >> 1] & 15 : in[x >> 1] >> 4;
                return;
            case 8: std::memcpy(out, in, width_); return;
            case 24:
                for (uint32_t x = 0; x < width_; ++x, in += 3, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                return;
            default: break;
        }
        const size_t step = alpha_ ? 4 : 3;
        if (bytewise_) {
            for (uint32_t x = 0; x < width_; ++x, in += 4, out += step) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (alpha_) out[3] = in[3];
            }
            return;
        }
        const size_t pixelBytes = bits_ / 8;
        for (uint32_t x = 0; x < width_; ++x, in += pixelBytes, out += step) {
            const uint32_t pixel = uint32_t(littleEndian(in, int(pixelBytes)));
            out[0] = fields_[0].of(pixel);
            out[1] = fields_[1].of(pixel);
            out[2] = fields_[2].of(pixel);
            if (alpha_) out[3] = fields_[3].of(pixel);
        }
    }

private:
    unsigned bits_;
    uint32_t width_;
    bool alpha_;
    bool bytewise_ = false;
    Field fields_[4];
};

// Whether any 32-bit pixel of the plain rows has a fourth byte other than 0.
bool anyFourthByte(const ByteSource& in, const Bmp& bmp, uint64_t rowBytes) {
    std::vector<uint8_t> chunk(size_t(std::max<uint64_t>(rowBytes, 1 << 20) / rowBytes * rowBytes));
    const uint64_t total = rowBytes * bmp.height;
    for (uint64_t at = 0; at < total;) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), total - at));
        if (!in.read(bmp.pixelsAt + at, chunk.data(), n)) return true;
        for (size_t i = 3; i < n; i += 4)
            if (chunk[i] != 0) return true;
        at += n;
    }
    return false;
}

// Plain rows, with or without bit masks: every row must be in the file.
ReadOutcome readPlainRows(const ByteSource& in, const Bmp& bmp, PictureSink& sink) {
    const uint64_t rowBytes = (uint64_t(bmp.width) * bmp.bits + 31) / 32 * 4;
    const uint64_t inFile = in.size() > bmp.pixelsAt ? (in.size() - bmp.pixelsAt) / rowBytes : 0;
    if (inFile < bmp.height) return missingData("the pixel rows end at " + rowOf(inFile + 1, bmp.height));

    // Many writers leave the fourth byte of a plain 32-bit pixel 0, where others (the image
    // library this program used to read with among them) keep alpha: it is alpha unless it is 0
    // everywhere.
    bool alpha = false;
    if (bmp.bits == 32) alpha = hasBitFields(bmp) ? bmp.masks[3] != 0 : anyFourthByte(in, bmp, rowBytes);
    const RowConverter converter(bmp, alpha);
    if (!converter.masksContiguous()) return refused("the BMP image's bit masks are not contiguous");
    const Kind kind = bmp.bits <= 8 ? Kind::Indexed : Kind::Rgb;
    const PictureShape shape{bmp.width, bmp.height, kind, 8, alpha};
    if (!sink.start(shape)) return tooLarge();
    if (kind == Kind::Indexed) {
        if (ReadOutcome palette = readPalette(in, bmp, sink); palette.status != Status::Decoded) return palette;
    }

    // Rows in batches of about a megabyte; bottom-up rows fill a batch from its end, so that it
    // goes to the sink top-down in one piece.
    const size_t outBytes = shape.rowBytes();
    const uint32_t batch =
        uint32_t(std::clamp<uint64_t>((uint64_t(1) << 20) / std::max(rowBytes, uint64_t(outBytes)), 1, 64));
    std::vector<uint8_t> stored(size_t(rowBytes) * batch), rows(outBytes * batch);
    for (uint32_t first = 0; first < bmp.height; first += batch) {
        const uint32_t n = std::min(batch, bmp.height - first);
        if (!in.read(bmp.pixelsAt + first * rowBytes, stored.data(), size_t(rowBytes) * n))
            return missingData("the pixel rows end at " + rowOf(first + 1, bmp.height));
        for (uint32_t i = 0; i < n; ++i)
            converter.convert(stored.data() + i * rowBytes, rows.data() + (bmp.topDown ? i : n - 1 - i) * outBytes);
        if (!sink.putRows(bmp.topDown ? first : bmp.height - first - n, n, rows.data())) return tooLarge();
    }
    return decoded();
}

// The bytes after the pixels' offset, one at a time.
class ByteStream {
public:
    ByteStream(const ByteSource& in, uint64_t at) : in_(in), at_(at) {}

    bool next(uint8_t& b) {
        if (pos_ == size_ && !fill()) return false;
        b = chunk_[pos_++];
        return true;
    }

private:
    bool fill() {
        if (at_ >= in_.size()) return false;
        size_ = size_t(std::min<uint64_t>(sizeof chunk_, in_.size() - at_));
        if (!in_.read(at_, chunk_, size_)) return false;
        at_ += size_;
        pos_ = 0;
        return true;
    }

    const ByteSource& in_;
    uint64_t at_;
    uint8_t chunk_[1 << 16];
    size_t size_ = 0, pos_ = 0;
};

// Run-length coded rows (RLE8, RLE4). Every pixel must be coded: by a run, by absolute pixels, or
// skipped by a delta code, which the format defines as leaving pixels out (they are index 0, as
// other readers give them). A run or absolute pixels past the row's end are cut at its end; the
// codes after the last pixel (end of line, end of bitmap, or none) are not read.
ReadOutcome readRunLengthRows(const ByteSource& in, const Bmp& bmp, PictureSink& sink) {
    const PictureShape shape{bmp.width, bmp.height, Kind::Indexed, 8, false};
    if (!sink.start(shape)) return tooLarge();
    if (ReadOutcome palette = readPalette(in, bmp, sink); palette.status != Status::Decoded) return palette;
    const bool four = bmp.compression == kRle4;
    const uint32_t width = bmp.width, height = bmp.height;
    ByteStream data(in, bmp.pixelsAt);
    std::vector<uint8_t> row(width, 0);
    uint32_t x = 0, y = 0;  // the next pixel; y counts rows in the file's order
    const auto where = [&] { return "pixel " + std::to_string(x + 1) + " of " + rowOf(y + 1, height); };
    const auto ended = [&] { return missingData("the run-length codes end at " + where()); };
    // Puts row y and moves to the next.
    const auto nextRow = [&] {
        if (!sink.putRows(bmp.topDown ? y : height - 1 - y, 1, row.data())) return false;
        std::fill(row.begin(), row.end(), 0);
        ++y;
        x = 0;
        return true;
    };
    for (;;) {
        if (y == height - 1 && x == width) return nextRow() ? decoded() : tooLarge();
        if (y == height) return decoded();
        uint8_t count = 0, code = 0;
        if (!data.next(count) || !data.next(code)) return ended();
        if (count > 0) {  // a run of `count` pixels
            const uint32_t n = std::min<uint32_t>(count, width - x);
            if (four) {
                for (uint32_t i = 0; i < n; ++i) row[x + i] = i & 1 ? code & 15 : code >> 4;
            } else {
                std::memset(row.data() + x, code, n);
            }
            x += n;
            continue;
        }
        switch (code) {
            case 0:  // end of line
                if (x < width) return ended();
                if (!nextRow()) return tooLarge();
                break;
            case 1:  // end of bitmap, before the last pixel
                return ended();
            case 2: {  // delta: move right and down, leaving the pixels between out
                uint8_t right = 0, down = 0;
                if (!data.next(right) || !data.next(down)) return ended();
                if (uint32_t(down) >= height - y || x + right > width)
                    return corruptData("a delta code at " + where() + " moves out of the picture");
                const uint32_t to = x + right;
                for (uint32_t i = 0; i < down; ++i)
                    if (!nextRow()) return tooLarge();
                x = to;
                break;
            }
            default: {  // `code` absolute pixels, in bytes padded to an even count
                const uint32_t bytes = four ? (code + 1u) / 2 : code;
                uint8_t stored[255];
                uint32_t got = 0;
                while (got < bytes && data.next(stored[got])) ++got;
                // A cut here ends the data: the next code's read tells, unless the picture is whole.
                const uint32_t pixels = std::min<uint32_t>(code, four ? 2 * got : got);
                for (uint32_t i = 0; i < pixels && x < width; ++i)
                    row[x++] = four ? (i & 1 ? stored[i / 2] & 15 : stored[i / 2] >> 4) : stored[i];
                uint8_t pad = 0;
                if (got == bytes && bytes % 2 == 1) data.next(pad);
                break;
            }
        }
    }
}

}  // namespace

ReadOutcome readBmp(const ByteSource& in, const ReadOptions&, PictureSink& sink) {
    Bmp bmp;
    if (ReadOutcome headers = readHeaders(in, bmp); headers.status != Status::Decoded) return headers;
    const bool runLength = bmp.compression == kRle8 || bmp.compression == kRle4;
    ReadOutcome outcome = runLength ? readRunLengthRows(in, bmp, sink) : readPlainRows(in, bmp, sink);
    if (outcome.status == Status::Decoded) {
        sink.setResolution(bmp.dotsPerMeterX, bmp.dotsPerMeterY);
        std::vector<uint8_t> profile(size_t(std::min<uint64_t>(bmp.profileBytes, in.size())));
        if (!profile.empty() && in.read(bmp.profileAt, profile.data(), profile.size()) &&
            profile.size() == bmp.profileBytes)
            sink.setProfile(profile.data(), profile.size());
    }
    return outcome;
}

}  // namespace quillmark::decode
