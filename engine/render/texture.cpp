/*
 * Holds planar textures and fills one from another by wrapping, bilinear sampling. Construct sizes
 * a buffer of width x height x channels bytes and keeps it only when the shape already matches.
 * Tilling checks both textures and that the sample positions fit a 64-bit integer. It then shares
 * every channel's rows among parallelRows jobs and marks the destination in flag 0.
 * DropPaperTexture deletes the cached paper texture.
 */
#include "texture.h"

#include <cmath>

#include "../platform/memory.h"
#include "engine_state.h"
#include "parallel.h"

TMyTexture::~TMyTexture() {
    DisposePtr(data);
    data = nullptr;
    width = height = 0;
}

bool TMyTexture::Construct(int32_t w, int32_t h, int32_t c) {
    // A texture whose earlier allocation failed has null data, so it is sized again rather than
    // reported unchanged.
    if (data && width == w && height == h && channels == c) return false;
    DisposePtr(data);
    data = nullptr;
    width = w;
    height = h;
    channels = c;
    reserved = 0;
    // A non-positive side, or a zero from checkedBufferSize, leaves data null while the shape
    // fields keep the new values; true is still returned.
    if (w > 0 && h > 0 && c > 0) {
        const size_t bytes = checkedBufferSize(size_t(w), size_t(h), size_t(c));
        if (bytes) data = reinterpret_cast<uint8_t*>(NewPtr(bytes));
    }
    return true;
}

namespace {

bool usable(const TMyTexture* t) {
    return t && t->data && t->width >= 1 && t->height >= 1 && t->channels >= 1 && t->channels <= 5;
}

// A true modulo: every index lands in 0..n-1, negative multiples of n included.
inline int64_t wrapIndex(int64_t i, int64_t n) {
    // C++ remainders take the dividend's sign: i = -1, n = 4 gives r = -1, then 3.
    const int64_t r = i % n;
    return r < 0 ? r + n : r;
}

// The two neighbouring source indices of a sample position along one axis, and its fraction.
struct AxisSample {
    int64_t i0, i1;
    float fraction;
    AxisSample(float position, int64_t size) {
        // Truncation goes toward zero: 2.75 gives indices 2 and 3 with fraction 0.75, but -0.25
        // gives a negative fraction, so weights can leave 0..1.
        const float whole = std::trunc(position);
        fraction = position - whole;
        i0 = wrapIndex(int64_t(whole), size);
        i1 = wrapIndex(int64_t(whole) + 1, size);
    }
};

// Sample positions must stay where an integer can hold their whole part.
bool positionsFit(const TMyTexture* dst, int32_t firstX, int32_t firstY, float sx, float sy, float ox, float oy) {
    // Kept under the int64_t maximum (about 9.2e18) so the int64_t conversion of the whole part
    // cannot overflow.
    const double limit = 4.0e18;
    const double right = std::fabs(double(firstX)) + dst->width, bottom = std::fabs(double(firstY)) + dst->height;
    return std::isfinite(sx) && std::isfinite(sy) && std::isfinite(ox) && std::isfinite(oy) &&
           std::fabs(double(sx)) * right + std::fabs(double(ox)) < limit &&
           std::fabs(double(sy)) * bottom + std::fabs(double(oy)) < limit;
}

}  // namespace

bool Tilling(TMyTexture* dst, const TMyTexture* src, float sx, float sy, float ox, float oy, int32_t firstX,
             int32_t firstY) {
    if (!usable(dst) || !usable(src) || dst->channels != src->channels) return false;
    if (!positionsFit(dst, firstX, firstY, sx, sy, ox, oy)) return false;
    const int64_t sw = src->width, sh = src->height;
    // Every channel's rows in one job.
    const int64_t H = dst->height;
    parallelRows(int64_t(dst->channels) * H, 4.0 * dst->width, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            // Row r is channel r / H, row r % H: with H = 100, r = 250 is channel 2, row 50.
            const int c = int(r / H);
            const int64_t y = r % H;
            const uint8_t* s = src->channel(c);
            uint8_t* d = dst->channel(c);
            const AxisSample rows(float(firstY + y) * sy + oy, sh);
            const float t = rows.fraction;
            const uint8_t* row0 = s + size_t(rows.i0) * size_t(sw);
            const uint8_t* row1 = s + size_t(rows.i1) * size_t(sw);
            uint8_t* out = d + size_t(y) * size_t(dst->width);
            for (int32_t x = 0; x < dst->width; ++x) {
                const AxisSample columns(float(firstX + x) * sx + ox, sw);
                const float u = columns.fraction;
                const int64_t x0 = columns.i0, x1 = columns.i1;
                float v = float(row0[x0]) * (1 - u) * (1 - t) + float(row0[x1]) * u * (1 - t) +
                          float(row1[x0]) * (1 - u) * t + float(row1[x1]) * u * t;
                // Only a negative sample position (never asked for) can leave 0..255.
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                out[x] = uint8_t(v);
            }
        }
    });
    // Set only after a successful fill; a refused call leaves the flags as they were.
    dst->flags[0] = 1;
    return true;
}

void DropPaperTexture() {
    delete surfTexture;
    surfTexture = nullptr;
}
