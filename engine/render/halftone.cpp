/*
 * Stamps halftone cone dots into byte planes and samples byte planes bilinearly. A ConeStamper
 * takes dots in picture coordinates, shifts them into its window and holds up to 16 in a ring
 * while their rows are prefetched. It then max-merges each one either from a cached whole cone
 * image (radius up to 48) or straight from the quarter-cone table _HTElement, which
 * GenerateHTElementCircle fills. A recording stamper only keeps dots, which band stampers replay
 * later. Each stamper adds its dot count to a process-wide atomic counter when it is destroyed.
 */
#include "halftone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine_state.h"
#include "vector_isa.h"
#if QM_VECTOR_ROADS
#include <immintrin.h>
#endif

// Indexed as row * _HTSize + column, one quarter of the cone with the centre at (0, 0).
uint8_t _HTElement[100 * 100];
uint8_t HTElementCreated = 0;

void GenerateHTElementCircle() {
    for (int r = 0; r < _HTSize; ++r) {
        for (int c = 0; c < _HTSize; ++c) {
            const int d2 = c * c + r * r;
            uint8_t v = 0;
            // Each value falls linearly with distance: (0, 0) gives 255, r = 0 and c = 50 gives
            // 127.5, truncated to 127. Cells past radius 100 stay 0.
            if (d2 <= _HTSize * _HTSize) v = uint8_t((std::sqrt(float(d2)) / -100.0f + 1.0f) * 255.0f);
            _HTElement[r * _HTSize + c] = v;
        }
    }
}

uint8_t GetHTElementScaleSimple(int i, int j, float s) {
    // The table repeats every _HTSize scaled pixels: i = 250 and s = 2 give column 125 % 100 = 25.
    const int column = int(float(i) / s) % _HTSize;
    const int row = int(float(j) / s) % _HTSize;
    return _HTElement[row * _HTSize + column];
}

StampPlane currentStampPlane() {
    StampPlane p;
    p.data = _UseScale ? _byteScale : _bytePattern;
    p.width = _UseScale ? _widthSCALE : _width;
    p.height = _UseScale ? _heightSCALE : _height;
    // The frame's origin lets stamps given in picture coordinates land in this window.
    const PlaneFrame f = planeFrame(p.width, p.height);
    p.originX = f.x0;
    p.originY = f.y0;
    p.frameWidth = f.width;
    p.frameHeight = f.height;
    return p;
}

namespace {

// Relaxed ordering is enough because only the total is read, and nothing else is ordered by it.
std::atomic<uint64_t> gDotsStamped{0};

// Dots up to this many pixels from centre to rim are kept as whole images.
constexpr int kCachedRadius = 48;

inline void keepMax(uint8_t& pixel, uint8_t v) {
    if (pixel < v) pixel = v;
}

// The table's column (or row) for an offset from the dot's centre.
inline int coneIndex(int64_t offset, float s) { return int(float(offset) / s) % _HTSize; }

// out[k] = max(out[k], in[k]) for k in [0, n), n a multiple of 16.
inline void maxRow(uint8_t* out, const uint8_t* in, int n) {
#if defined(__SSE2__)
    // Unsigned byte max, 16 bytes a step; n must be a multiple of 16 or the loop touches bytes
    // past the row.
    for (int k = 0; k < n; k += 16) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_max_epu8(o, v));
    }
#else
    for (int k = 0; k < n; ++k) keepMax(out[k], in[k]);
#endif
}

#if QM_VECTOR_ROADS
// maxRow over `rows` rows of a cone (`blocks` bytes a row, a multiple of 16, rows `stride` apart),
// 32 bytes a step: a cone one block wide has its rows side by side, and two of them are merged at
// once.
QM_TARGET_AVX2 void maxRowsAvx2(uint8_t* out, size_t w, const uint8_t* in, int stride, int blocks, size_t rows) {
    auto load16 = [](const uint8_t* p) QM_TARGET_AVX2 { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto store16 = [](uint8_t* p, __m128i v) QM_TARGET_AVX2 { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    // A cone of at most 8 pixels of radius (n = 8: side 15, blocks 16) has stride 16, so two cone
    // rows sit in 32 contiguous bytes. Two plane rows w apart are gathered into one register.
    if (blocks == 16 && stride == 16) {
        size_t k = 0;
        for (; k + 2 <= rows; k += 2, out += 2 * w, in += 32) {
            const __m256i o = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(out)), load16(out + w), 1);
            const __m256i m = _mm256_max_epu8(o, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
            store16(out, _mm256_castsi256_si128(m));
            store16(out + w, _mm256_extracti128_si256(m, 1));
        }
        // An odd row count leaves one last row to merge.
        if (k < rows) maxRow(out, in, 16);
        return;
    }
    for (size_t k = 0; k < rows; ++k, out += w, in += stride) {
        int j = 0;
        for (; j + 32 <= blocks; j += 32) {
            auto* o = reinterpret_cast<__m256i*>(out + j);
            _mm256_storeu_si256(o, _mm256_max_epu8(_mm256_loadu_si256(o),
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j))));
        }
        // Since blocks is a multiple of 16, the remainder is exactly 16 bytes.
        if (j < blocks) maxRow(out + j, in + j, blocks - j);
    }
}
#endif

}  // namespace

uint64_t patternDotsStamped() { return gDotsStamped.load(std::memory_order_relaxed); }

ConeStamper::ConeStamper(const StampPlane& plane)
    : plane_(plane), pictureWidth_(plane.pictureWidth()), pictureHeight_(plane.pictureHeight()),
      widest_(float(pictureWidth_) + float(pictureHeight_)) {
    wide_ = vectorIsa() >= VectorIsa::Avx2;
    // The band is clamped to the plane; the default rowEnd INT32_MAX becomes the height.
    rowLo_ = std::max(0, plane.rowBegin);
    rowHi_ = std::min(plane.height, plane.rowEnd);
}

ConeStamper::~ConeStamper() {
    // The pending dots are stamped first, so they are counted before the total is published.
    finish();
    if (dots_) gDotsStamped.fetch_add(dots_, std::memory_order_relaxed);
}

void ConeStamper::finish() {
    for (; queued_ > 0; --queued_) {
        // The oldest pending dot sits queued_ slots behind next_. With next_ = 3 and a full ring,
        // slot 3 is stamped first, then 4, and so on, so dots go out in the order they were handed
        // over.
        const Pending& p = queue_[(next_ + kQueue - queued_) % kQueue];
        stampNow(p.d, p.x, p.y, p.n);
    }
    next_ = 0;
}

void ConeStamper::replay(const std::vector<Dot>& dots) {
    if (!plane_.data) return;
    // A dot reaches rows y - (n - 1) to y + (n - 1); the band's are [top, bottom].
    const int64_t top = int64_t(plane_.originY) + rowLo_, bottom = int64_t(plane_.originY) + rowHi_ - 1;
    for (const Dot& dot : dots) {
        const int64_t reach = dot.n - 1;
        // Example: band picture rows 100..199, dot y = 205, n = 8. Then 205 - 7 = 198 <= 199, so
        // the dot is queued.
        if (dot.y + reach >= top && dot.y - reach <= bottom) queue(dot.d, dot.x, dot.y, dot.n);
    }
}

// Asks for the cache lines at both ends of each row of the dot, within the band.
void ConeStamper::fetch(int x, int y, int n) {
    const int64_t top = std::max<int64_t>(int64_t(y) - (n - 1), rowLo_);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + (n - 1), rowHi_ - 1);
    const int64_t w = plane_.width;
    const int64_t left = std::max<int64_t>(int64_t(x) - (n - 1), 0), right = std::min<int64_t>(int64_t(x) + (n - 1), w - 1);
    // Dots wider than 24 pixels are not prefetched; for the others only the two end cache lines of
    // each row are asked for.
    if (top > bottom || left > right || n > 24) return;
    const uint8_t* row = plane_.data + size_t(top) * size_t(w);
    for (int64_t yy = top; yy <= bottom; ++yy, row += w) {
        __builtin_prefetch(row + left, 1);
        __builtin_prefetch(row + right, 1);
    }
}

// Counts a dot of radius n (centre included) that reaches the plane, in the band of its centre row.
inline void ConeStamper::count(int x, int y, int n) {
    const int64_t w = plane_.width, h = plane_.height, reach = n - 1;
    // Dots that lie wholly outside the plane are not counted.
    if (x + reach < 0 || x - reach >= w || y + reach < 0 || y - reach >= h) return;
    // A centre above or below the plane is counted by the band that holds row 0 or row h - 1.
    const int64_t home = y < 0 ? 0 : y >= h ? h - 1 : y;
    if (home >= rowLo_ && home < rowHi_) ++dots_;
}

const ConeStamper::Cone& ConeStamper::cone(float q, int n) {
    uint32_t key;
    std::memcpy(&key, &q, sizeof key);
    // The slot is chosen from the bits of q; a different q that hashes to the same slot replaces
    // the cone kept there.
    Cone& c = cache_[(key ^ (key >> 7) ^ (key >> 15)) & 15];
    if (c.key == key) return c;
    c.key = key;
    c.n = n;
    const int side = 2 * n - 1;
    // Example: n = 10 gives side 19 and blocks 32, and bytes 19..31 of each row stay zero.
    c.blocks = (side + 15) & ~15;
    c.stride = c.blocks;
    c.pixels.assign(size_t(side) * size_t(c.stride), 0);
    const float s = q / 100.0f;
    int index[kCachedRadius];
    // index fits because stampNow sends radii above kCachedRadius to stampLarge.
    for (int k = 0; k < n; ++k) index[k] = coneIndex(k, s);
    for (int dy = 0; dy < n; ++dy) {
        const uint8_t* table = _HTElement + index[dy] * _HTSize;
        uint8_t* below = c.pixels.data() + size_t(n - 1 + dy) * size_t(c.stride);
        uint8_t* above = c.pixels.data() + size_t(n - 1 - dy) * size_t(c.stride);
        for (int dx = 0; dx < n; ++dx) {
            const uint8_t v = table[index[dx]];
            // The quarter table is mirrored into all four quadrants around the centre pixel (n -
            // 1, n - 1).
            below[n - 1 + dx] = below[n - 1 - dx] = above[n - 1 + dx] = above[n - 1 - dx] = v;
        }
    }
    return c;
}

void ConeStamper::stampNow(float d, int x, int y, int n) {
    const int w = plane_.width;
    count(x, y, n);
    if (n == 1) {
        // A one-pixel dot is written as 255 directly, which equals the max with the cone's peak.
        if (x >= 0 && x < w && y >= rowLo_ && y < rowHi_) plane_.data[size_t(y) * size_t(w) + size_t(x)] = 255;
        return;
    }
    // The same cap coneRadius applies, so q and n agree.
    const float q = std::min(d * 0.5f, widest_);
    if (n > kCachedRadius) {
        stampLarge(q, n, x, y);
        return;
    }
    const int64_t top = std::max<int64_t>(int64_t(y) - (n - 1), rowLo_);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + (n - 1), rowHi_ - 1);
    const int64_t left = int64_t(x) - (n - 1), right = int64_t(x) + (n - 1);
    if (top > bottom || right < 0 || left >= w) return;
    const Cone& c = cone(q, n);
    // The cone rows above the band are skipped.
    const uint8_t* in = c.pixels.data() + size_t(top - (int64_t(y) - (n - 1))) * size_t(c.stride);
    uint8_t* out = plane_.data + size_t(top) * size_t(w);
    const size_t rows = size_t(bottom - top + 1);
    // The fast road needs the whole padded block inside the row. Merging the zero padding leaves
    // those bytes unchanged.
    if (left >= 0 && left + c.blocks <= w) {
        // Whole blocks of 16 from the dot's first column; the cone's zero margin fills the bytes
        // past its span.
        out += left;
#if QM_VECTOR_ROADS
        if (wide_) {
            maxRowsAvx2(out, size_t(w), in, c.stride, c.blocks, rows);
            return;
        }
#endif
        for (size_t k = 0; k < rows; ++k, out += w, in += c.stride) maxRow(out, in, c.blocks);
        return;
    }
    const int64_t from = std::max<int64_t>(left, 0), to = std::min<int64_t>(right, w - 1);
    // Clipped dots go pixel by pixel; xx - left maps a plane column to a cone column.
    for (size_t k = 0; k < rows; ++k, out += w, in += c.stride)
        for (int64_t xx = from; xx <= to; ++xx) keepMax(out[xx], in[xx - left]);
}

// Dots too wide to keep whole: the table is read for the part inside the plane only.
void ConeStamper::stampLarge(float q, int n, int x, int y) {
    const int w = plane_.width;
    const int64_t top = std::max<int64_t>(int64_t(y) - (n - 1), rowLo_);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + (n - 1), rowHi_ - 1);
    const int64_t from = std::max<int64_t>(int64_t(x) - (n - 1), 0), to = std::min<int64_t>(int64_t(x) + (n - 1), w - 1);
    if (top > bottom || from > to) return;
    const float s = q / 100.0f;
    columns_.resize(size_t(to - from + 1));
    // Column indices are below 100, so they fit in a byte. They are worked out once per dot, not
    // once per row.
    for (int64_t xx = from; xx <= to; ++xx) columns_[size_t(xx - from)] = uint8_t(coneIndex(std::abs(xx - x), s));
    for (int64_t yy = top; yy <= bottom; ++yy) {
        const uint8_t* table = _HTElement + coneIndex(std::abs(yy - y), s) * _HTSize;
        uint8_t* out = plane_.data + size_t(yy) * size_t(w);
        for (int64_t xx = from; xx <= to; ++xx) keepMax(out[xx], table[columns_[size_t(xx - from)]]);
    }
}

void stampConeDot(const StampPlane& plane, float d, int x, int y) {
    // The destructor stamps the queued dot and counts it.
    ConeStamper stamper(plane);
    stamper.stamp(d, x, y);
}

void DrawCircleNew(uint8_t, float d, int x, int y, uint8_t) { stampConeDot(currentStampPlane(), d, x, y); }

namespace {

inline int64_t wrapIndex(int64_t v, int n) {
    // In C++ % keeps the dividend's sign, so a negative remainder is moved up: v = -1 and n = 5
    // give 4.
    int64_t r = v % n;
    return r < 0 ? r + n : r;
}

}  // namespace

float GetTrilinearTextureSeamless(const uint8_t* plane, float x, float y, int w, int h) {
    if (!plane || w <= 0 || h <= 0) return 0.0f;
    // The negated test also rejects NaN, and the bound keeps the conversion to int64 defined.
    if (!(std::fabs(x) < 1e15f && std::fabs(y) < 1e15f)) return 0.0f;
    const int64_t xt = int64_t(x), yt = int64_t(y);
    const float fx = x - float(xt), fy = y - float(yt);
    const size_t x0 = size_t(wrapIndex(xt, w)), x1 = size_t(wrapIndex(xt + 1, w));
    const size_t r0 = size_t(wrapIndex(yt, h)) * size_t(w), r1 = size_t(wrapIndex(yt + 1, h)) * size_t(w);
    const float p00 = plane[r0 + x0], p10 = plane[r0 + x1], p01 = plane[r1 + x0], p11 = plane[r1 + x1];
    // Example: fx = 0.25 and fy = 0 give 0.75 * p00 + 0.25 * p10.
    return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
}

float samplePicture(const uint8_t* plane, const PlaneFrame& frame, float x, float y) {
    if (!plane || frame.planeWidth <= 0 || frame.planeHeight <= 0) return 0.0f;
    if (!(std::fabs(x) < 1e15f && std::fabs(y) < 1e15f)) return 0.0f;
    const int64_t xt = int64_t(x), yt = int64_t(y);
    const float fx = x - float(xt), fy = y - float(yt);
    const size_t w = size_t(frame.planeWidth);
    // frame.column and frame.row map picture positions to plane indices, in place of the wrap used
    // above.
    const size_t x0 = size_t(frame.column(xt)), x1 = size_t(frame.column(xt + 1));
    const size_t r0 = size_t(frame.row(yt)) * w, r1 = size_t(frame.row(yt + 1)) * w;
    const float p00 = plane[r0 + x0], p10 = plane[r0 + x1], p01 = plane[r1 + x0], p11 = plane[r1 + x1];
    return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
}
