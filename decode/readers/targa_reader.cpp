// TARGA, read by our own code: colour-mapped (types 1 and 9), true-colour (2 and 10) and grey (3
// and 11) pictures, plain or run-length coded. The image ID, the TARGA 2.0 extension area and
// footer are metadata and are not read.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

namespace quillmark::decode {

namespace {

struct Targa {
    unsigned type = 0, depth = 0, mapDepth = 0, alphaBits = 0;
    uint32_t mapFirst = 0, mapLength = 0;
    uint32_t width = 0, height = 0;
    uint64_t mapAt = 0, pixelsAt = 0;
    bool mapped = false, runLength = false, topDown = false, rightToLeft = false;

    size_t pixelBytes() const { return (depth + 7) / 8; }
    size_t mapEntryBytes() const { return (mapDepth + 7) / 8; }
};

std::string rowOf(uint64_t row, uint64_t rows) { return "row " + std::to_string(row) + " of " + std::to_string(rows); }

// A 5-5-5 value's field widened to 8 bits as the image library did (v * 255 / 31); the top bit,
// an attribute, is not read.
constexpr std::array<uint8_t, 32> kFiveBits = [] {
    std::array<uint8_t, 32> t{};
    for (unsigned v = 0; v < 32; ++v) t[v] = uint8_t(v * 255 / 31);
    return t;
}();

void fromFiveBits(const uint8_t* in, uint8_t* out) {
    const unsigned v = unsigned(in[0] | in[1] << 8);
    out[0] = kFiveBits[(v >> 10) & 31];
    out[1] = kFiveBits[(v >> 5) & 31];
    out[2] = kFiveBits[v & 31];
}

// The stored pixels in the file's order, plain or from run-length packets, which may cross rows.
class StoredPixels {
public:
    StoredPixels(const ByteSource& in, const Targa& tga) : in_(in), tga_(tga), at_(tga.pixelsAt) {}

    // The next `count` pixels; false when the data ends first (where() then names the pixel).
    bool next(uint8_t* into, uint32_t count) {
        const size_t bytes = tga_.pixelBytes();
        for (uint32_t done = 0; done < count;) {
            if (!tga_.runLength) {
                left_ = count - done;
            } else if (left_ == 0) {
                uint8_t packet = 0;
                if (take(&packet, 1) < 1) return false;
                left_ = (packet & 0x7F) + 1u;
                run_ = packet & 0x80;
                if (run_ && take(value_, bytes) < bytes) return false;
            }
            // A packet that runs past the picture's last pixel gives only the pixels it covers.
            const uint32_t n = std::min(left_, count - done);
            if (run_) {
                for (uint32_t i = 0; i < n; ++i) std::memcpy(into + (done + i) * bytes, value_, bytes);
            } else if (const size_t got = take(into + done * bytes, n * bytes); got < n * bytes) {
                taken_ += got / bytes;
                return false;
            }
            done += n;
            left_ -= n;
            taken_ += n;
        }
        return true;
    }

    // The pixel the data ends at, counted in the file's order.
    std::string where() const {
        return "pixel " + std::to_string(taken_ % tga_.width + 1) + " of " +
               rowOf(taken_ / tga_.width + 1, tga_.height);
    }

private:
    // Up to `n` bytes, fewer at the file's end.
    size_t take(uint8_t* into, size_t n) {
        size_t got = 0;
        while (got < n) {
            if (chunkAt_ == chunkSize_) {
                chunkSize_ = size_t(std::min<uint64_t>(sizeof chunk_, in_.size() - std::min(at_, in_.size())));
                chunkAt_ = 0;
                if (chunkSize_ == 0 || !in_.read(at_, chunk_, chunkSize_)) {
                    chunkSize_ = 0;
                    return got;
                }
                at_ += chunkSize_;
            }
            const size_t k = std::min(n - got, chunkSize_ - chunkAt_);
            std::memcpy(into + got, chunk_ + chunkAt_, k);
            chunkAt_ += k;
            got += k;
        }
        return got;
    }

    const ByteSource& in_;
    const Targa& tga_;
    uint64_t at_;  // the file's offset after the chunk
    uint8_t chunk_[1 << 16];
    size_t chunkAt_ = 0, chunkSize_ = 0;
    uint32_t left_ = 0;  // pixels left in the packet
    bool run_ = false;
    uint8_t value_[4] = {};
    uint64_t taken_ = 0;
};

ReadOutcome readHeader(const ByteSource& in, Targa& tga) {
    uint8_t h[18];
    if (!in.read(0, h, sizeof h)) return refused("not a TARGA file");
    const unsigned mapType = h[1];
    tga.type = h[2];
    tga.mapFirst = uint32_t(littleEndian(h + 3, 2));
    tga.mapLength = uint32_t(littleEndian(h + 5, 2));
    tga.mapDepth = h[7];
    tga.width = uint32_t(littleEndian(h + 12, 2));
    tga.height = uint32_t(littleEndian(h + 14, 2));
    tga.depth = h[16];
    tga.alphaBits = h[17] & 15;
    tga.rightToLeft = h[17] & 0x10;
    tga.topDown = h[17] & 0x20;
    tga.runLength = tga.type >= 9;
    tga.mapped = tga.type == 1 || tga.type == 9;
    tga.mapAt = 18 + uint64_t(h[0]);
    tga.pixelsAt = tga.mapAt + (mapType == 1 ? uint64_t(tga.mapLength) * tga.mapEntryBytes() : 0);
    if (mapType > 1 || tga.width == 0 || tga.height == 0) return refused("not a TARGA header");
    if (tga.pixelsAt > in.size())
        return missingData(mapType == 1 ? "the file ends in the colour map" : "the file ends in the image ID");
    const unsigned depth = tga.depth;
    switch (tga.type) {
        case 1:
        case 9:
            if (mapType != 1 || depth != 8)
                return refused("the colour-mapped TARGA image has " + std::to_string(depth) + "-bit indices");
            if (tga.mapLength == 0) return refused("the colour-mapped TARGA image has no colour map");
            if (tga.mapDepth != 15 && tga.mapDepth != 16 && tga.mapDepth != 24 && tga.mapDepth != 32)
                return refused("the TARGA colour map has " + std::to_string(tga.mapDepth) + "-bit entries");
            return decoded();
        case 2:
        case 10:
            if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
                return refused("the true-colour TARGA image has " + std::to_string(depth) + "-bit pixels");
            return decoded();
        case 3:
        case 11:
            if (depth != 8)
                return unsupported("the grey TARGA image has " + std::to_string(depth) +
                                   "-bit pixels, which quillmark does not read");
            return decoded();
        default: return refused("the TARGA image has an unknown type (" + std::to_string(tga.type) + ")");
    }
}

// The colour map as a palette, its entries from the first index it names on; 32-bit entries give a
// transparency table too.
ReadOutcome readColourMap(const ByteSource& in, const Targa& tga, PictureSink& sink) {
    const size_t entryBytes = tga.mapEntryBytes();
    std::vector<uint8_t> map(size_t(tga.mapLength) * entryBytes);
    if (!in.read(tga.mapAt, map.data(), map.size())) return missingData("the file ends in the colour map");
    const uint32_t count = std::min<uint32_t>(256, tga.mapFirst + tga.mapLength);
    std::vector<std::array<uint8_t, 3>> palette(count, std::array<uint8_t, 3>{});
    std::vector<uint8_t> alpha(count, 255);
    bool anyAlpha = false;
    for (uint32_t i = tga.mapFirst; i < count; ++i) {
        const uint8_t* e = map.data() + size_t(i - tga.mapFirst) * entryBytes;
        if (entryBytes == 2) {
            fromFiveBits(e, palette[i].data());
        } else {
            palette[i] = {e[2], e[1], e[0]};
        }
        if (entryBytes == 4) {
            alpha[i] = e[3];
            anyAlpha = anyAlpha || e[3] != 0;
        }
    }
    sink.setPalette(palette.data(), count);
    // As with 32-bit pixels: an alpha byte 0 in every entry of a map whose header declares no
    // alpha bits is no transparency.
    if (entryBytes == 4 && (tga.alphaBits > 0 || anyAlpha)) sink.setTransparency(alpha.data(), count);
    return decoded();
}

// Whether a 32-bit picture's fourth bytes are 0 in every pixel; a refusal when its data is cut.
ReadOutcome allAlphaZero(const ByteSource& in, const Targa& tga, bool& zero) {
    StoredPixels pixels(in, tga);
    std::vector<uint8_t> row(size_t(tga.width) * 4);
    zero = true;
    for (uint32_t y = 0; y < tga.height && zero; ++y) {
        if (!pixels.next(row.data(), tga.width))
            return missingData((tga.runLength ? "the run-length packets end at " : "the pixel data ends at ") +
                               pixels.where());
        for (size_t i = 3; i < row.size(); i += 4)
            if (row[i] != 0) {
                zero = false;
                break;
            }
    }
    return decoded();
}

}  // namespace

ReadOutcome readTarga(const ByteSource& in, const ReadOptions&, PictureSink& sink) {
    Targa tga;
    if (ReadOutcome header = readHeader(in, tga); header.status != Status::Decoded) return header;
    const size_t pixelBytes = tga.pixelBytes();
    // Plain pixels must all be in the file.
    if (!tga.runLength) {
        const uint64_t rowBytes = uint64_t(tga.width) * pixelBytes;
        const uint64_t rows = in.size() > tga.pixelsAt ? (in.size() - tga.pixelsAt) / rowBytes : 0;
        if (rows < tga.height) return missingData("the pixel data ends at " + rowOf(rows + 1, tga.height));
    }
    // The fourth byte of a 32-bit pixel is alpha, as the image library this program used to read
    // with and other readers take it, even where the header declares no alpha bits; but there, 0
    // in every pixel is no alpha.
    bool alpha = tga.depth == 32;
    if (alpha && tga.alphaBits == 0) {
        bool zero = false;
        if (ReadOutcome scan = allAlphaZero(in, tga, zero); scan.status != Status::Decoded) return scan;
        alpha = !zero;
    }
    const Kind kind = tga.mapped ? Kind::Indexed : tga.type == 3 || tga.type == 11 ? Kind::Grey : Kind::Rgb;
    const PictureShape shape{tga.width, tga.height, kind, 8, alpha};
    if (!sink.start(shape)) return tooLarge();
    if (tga.mapped) {
        if (ReadOutcome map = readColourMap(in, tga, sink); map.status != Status::Decoded) return map;
    }

    // Rows in batches; bottom-up rows fill a batch from its end, so that it goes to the sink
    // top-down in one piece.
    const size_t outPixel = shape.pixelBytes(), outRow = shape.rowBytes();
    const uint32_t batch = uint32_t(std::clamp<uint64_t>((uint64_t(1) << 20) / outRow, 1, 64));
    std::vector<uint8_t> stored(size_t(tga.width) * pixelBytes), rows(outRow * batch);
    StoredPixels pixels(in, tga);
    for (uint32_t first = 0; first < tga.height; first += batch) {
        const uint32_t n = std::min(batch, tga.height - first);
        for (uint32_t i = 0; i < n; ++i) {
            if (!pixels.next(stored.data(), tga.width))
                return missingData((tga.runLength ? "the run-length packets end at " : "the pixel data ends at ") +
                                   pixels.where());
            uint8_t* out = rows.data() + (tga.topDown ? i : n - 1 - i) * outRow;
            for (uint32_t x = 0; x < tga.width; ++x) {
                const uint8_t* p = stored.data() + size_t(tga.rightToLeft ? tga.width - 1 - x : x) * pixelBytes;
                uint8_t* o = out + x * outPixel;
                switch (pixelBytes) {
                    case 1: o[0] = p[0]; break;
                    case 2: fromFiveBits(p, o); break;
                    default:
                        o[0] = p[2];
                        o[1] = p[1];
                        o[2] = p[0];
                        if (alpha) o[3] = p[3];
                        break;
                }
            }
        }
        if (!sink.putRows(tga.topDown ? first : tga.height - first - n, n, rows.data())) return tooLarge();
    }
    return decoded();
}

}  // namespace quillmark::decode
