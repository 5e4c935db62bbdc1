#include "coded_data.h"

#include <algorithm>

namespace quillmark {

namespace {

// The bytes of a source from an offset on, a buffer at a time.
class ByteReader {
public:
    ByteReader(const ByteSource& in, uint64_t at) : in_(in), next_(at) {}

    // The next byte; false at the end of the source.
    bool byte(uint8_t& b) {
        if (pos_ == len_ && !fill()) return false;
        b = buffer_[pos_++];
        return true;
    }
    void skip(uint64_t n) {
        if (n <= len_ - pos_) {
            pos_ += size_t(n);
            return;
        }
        next_ = saturatingAdd(next_, n - (len_ - pos_));
        pos_ = len_ = 0;
    }

private:
    bool fill() {
        if (next_ >= in_.size()) return false;
        len_ = size_t(std::min<uint64_t>(sizeof buffer_, in_.size() - next_));
        pos_ = 0;
        if (!in_.read(next_, buffer_, len_)) {
            len_ = 0;
            return false;
        }
        next_ += len_;
        return true;
    }

    const ByteSource& in_;
    uint64_t next_;  // the offset of the byte after the buffer
    uint8_t buffer_[1 << 16];
    size_t pos_ = 0, len_ = 0;
};

constexpr unsigned kLzwTable = 4096;

}  // namespace

uint64_t gifCodedPixels(const ByteSource& in, uint64_t enough) {
    uint8_t screen[13];
    if (!in.read(0, screen, sizeof screen)) return 0;
    ByteReader r(in, sizeof screen);
    if (screen[10] & 0x80) r.skip(3 * (uint64_t(2) << (screen[10] & 7)));
    // Extensions up to the first image descriptor, which is the picture decoded.
    for (;;) {
        uint8_t block = 0, label = 0;
        if (!r.byte(block)) return 0;
        if (block == 0x2C) break;
        if (block != 0x21 || !r.byte(label)) return 0;
        for (uint8_t length = 1; length != 0; r.skip(length))
            if (!r.byte(length)) return 0;
    }
    uint8_t descriptor[9], minimum = 0;
    for (uint8_t& b : descriptor)
        if (!r.byte(b)) return 0;
    if (descriptor[8] & 0x80) r.skip(3 * (uint64_t(2) << (descriptor[8] & 7)));
    if (!r.byte(minimum) || minimum == 0 || minimum > 11) return 0;

    // The table as FreeImage's decoder keeps it, each entry by its length alone: entries beyond the
    // roots keep their lengths across a clear code, as its strings do.
    const unsigned clear = 1u << minimum, end = clear + 1;
    uint64_t lengths[kLzwTable] = {};
    std::fill(lengths, lengths + clear, 1);
    unsigned size = minimum + 1, mask = (1u << size) - 1, next = end + 1;
    int previous = -1;
    uint64_t pixels = 0, bits = 0;
    unsigned held = 0;
    for (uint8_t length = 0;;) {
        if (!r.byte(length) || length == 0) return pixels;
        for (unsigned i = 0; i < length; ++i) {
            uint8_t b = 0;
            if (!r.byte(b)) return pixels;
            bits |= uint64_t(b) << held;
            held += 8;
            while (held >= size) {
                const unsigned code = unsigned(bits & mask);
                bits >>= size;
                held -= size;
                if (code > next || code == end) return pixels;
                if (code == clear) {
                    size = minimum + 1;
                    mask = (1u << size) - 1;
                    next = end + 1;
                    previous = -1;
                    continue;
                }
                const bool grows = previous >= 0 && next < kLzwTable;
                if (grows) lengths[next] = lengths[previous] + 1;
                pixels += lengths[code];
                if (pixels >= enough) return pixels;
                if (grows && ++next < kLzwTable && (next & mask) == 0) {
                    ++size;
                    mask |= next;
                }
                previous = int(code);
            }
        }
    }
}

bool bmpRunsReachLastRow(const ByteSource& in, uint64_t pixelsAt, uint64_t height, bool fourBits) {
    ByteReader r(in, pixelsAt);
    for (uint64_t row = 0; row + 1 < height;) {
        uint8_t count = 0, code = 0;
        if (!r.byte(count) || !r.byte(code)) return false;
        if (count != 0) continue;  // a run of `count` pixels
        if (code == 0) {
            ++row;  // end of line
        } else if (code == 1) {
            return false;  // end of bitmap before the last row
        } else if (code == 2) {
            uint8_t dx = 0, dy = 0;
            if (!r.byte(dx) || !r.byte(dy)) return false;
            row += dy;
        } else {
            // `code` pixels as they are, in bytes padded to an even count.
            const uint64_t bytes = fourBits ? (code + 1u) / 2 : code;
            r.skip(bytes + (bytes & 1));
        }
    }
    return true;
}

}  // namespace quillmark
