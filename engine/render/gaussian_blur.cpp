#include "gaussian_blur.h"

#include <algorithm>
#include <cstring>

#include <omp.h>

// How the blur is made fast without changing a byte. Each output is defined as trunc(S + 0.5),
// S the tap sum in double precision in tap order. The sum is first taken in single precision,
// four or more pixels at a time, over pairs of taps that share a weight. Its error against the
// exact sum is bounded (below); the truncation can only differ where S + 0.5 lies within that
// bound of a whole number, and exactly those pixels are summed again the defined way. A plane's
// flat parts (S a whole number) are never near the bound.

namespace {

// Span of values the vector loops work on at a time; its sums stay in the first cache level.
constexpr size_t kChunk = 512;

thread_local ThreadScratch tRowScratch;
thread_local ThreadScratch tRingScratch;

// The window in both forms: the defining double weights, and the single-precision weights of the
// centre and of each pair of taps (the window is symmetric, wt[half - k] == wt[half + k]).
struct Kernel {
    const double* wt = nullptr;
    int n = 0;
    int half = 0;
    float wf[64];       // wf[k] for k = 0 .. half while half < 64
    float* wide = nullptr;  // the same for larger windows
    float margin = 0;   // distance from a whole number below which the fast sum is not trusted

    const float* weights() const { return wide ? wide : wf; }
};

// The bound: each pair weight is rounded to single precision (relative error 2^-24); each product
// of a weight and a pair sum (an integer below 511, exact) rounds once more; every addition of
// the half + 1 terms and the final + 0.5 rounds by at most half a unit at 256 (2^-17). The double
// sum is off the exact sum by at most 2n roundings at 256 (2^-45 each). The margin doubles it all.
float ambiguityMargin(const Kernel& k) {
    double weightError = 0, weightSum = 0;
    const float* wf = k.weights();
    for (int j = 0; j <= k.half; ++j) {
        const double exact = k.wt[k.half + j];
        const double taps = j == 0 ? 1 : 2;
        weightError += taps * std::fabs(double(wf[j]) - exact);
        weightSum += taps * exact;
    }
    const double productError = 255.0 * weightSum * std::ldexp(1.0, -23);
    const double sumError = double(k.half + 2) * std::ldexp(1.0, -16);
    const double doubleError = double(k.n) * std::ldexp(1.0, -43);
    const double bound = 255.0 * weightError + productError + sumError + doubleError;
    return float(2.0 * bound);
}

// out = trunc(sum over j of v(j) x wt[j] + 0.5), the taps in order: the defining sum.
template <class Tap>
inline uint8_t exactTapSum(const double* wt, int n, Tap v) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += double(v(j)) * wt[j];
    return uint8_t(sum + 0.5);
}

// A fast sum rounded to a byte, marked when it lies too near a whole number to trust.
inline int roundFast(float sum, float margin, float upper, uint8_t& out, uint8_t& doubtful) {
    const float t = sum + 0.5f;
    const int r = int(t);
    const float f = t - float(r);
    const int d = (f < margin) | (f > upper);
    out = uint8_t(r);
    doubtful = uint8_t(d);
    return d;
}

// out[x] = the rounded fast sum w0 * c[x] + sum over the pairs j of wj * (lo_j[x] + hi_j[x]),
// for one chunk; true when any is marked doubtful. Up to two pairs go with the centre, further
// pairs two at a time into the sums, and the last one or two with the rounding, so that the sums
// travel through the cache as little as they can.
bool fastTapSums(const float* c, const float* const* lo, const float* const* hi, const Kernel& k, float* acc,
                 uint8_t* out, uint8_t* doubtful, size_t count) {
    const float* wf = k.weights();
    const float w0 = wf[0], margin = k.margin, upper = 1.0f - k.margin;
    const int half = k.half;
    int any = 0;
    if (half <= 2) {
        const float* a1 = half >= 1 ? lo[1] : c;
        const float* b1 = half >= 1 ? hi[1] : c;
        const float* a2 = half >= 2 ? lo[2] : c;
        const float* b2 = half >= 2 ? hi[2] : c;
        const float w1 = half >= 1 ? wf[1] : 0.0f, w2 = half >= 2 ? wf[2] : 0.0f;
        if (half == 0) {
#pragma omp simd reduction(| : any)
            for (size_t x = 0; x < count; ++x) any |= roundFast(w0 * c[x], margin, upper, out[x], doubtful[x]);
        } else if (half == 1) {
#pragma omp simd reduction(| : any)
            for (size_t x = 0; x < count; ++x)
                any |= roundFast(w0 * c[x] + w1 * (a1[x] + b1[x]), margin, upper, out[x], doubtful[x]);
        } else {
#pragma omp simd reduction(| : any)
            for (size_t x = 0; x < count; ++x)
                any |= roundFast(w0 * c[x] + w1 * (a1[x] + b1[x]) + w2 * (a2[x] + b2[x]), margin, upper, out[x],
                                 doubtful[x]);
        }
        return any != 0;
    }
    {
        const float* a1 = lo[1];
        const float* b1 = hi[1];
        const float* a2 = lo[2];
        const float* b2 = hi[2];
        const float w1 = wf[1], w2 = wf[2];
#pragma omp simd
        for (size_t x = 0; x < count; ++x) acc[x] = w0 * c[x] + w1 * (a1[x] + b1[x]) + w2 * (a2[x] + b2[x]);
    }
    int j = 3;
    for (; half - j + 1 > 2; j += 2) {
        const float* a1 = lo[j];
        const float* b1 = hi[j];
        const float* a2 = lo[j + 1];
        const float* b2 = hi[j + 1];
        const float w1 = wf[j], w2 = wf[j + 1];
#pragma omp simd
        for (size_t x = 0; x < count; ++x) acc[x] += w1 * (a1[x] + b1[x]) + w2 * (a2[x] + b2[x]);
    }
    const float* a1 = lo[j];
    const float* b1 = hi[j];
    const float w1 = wf[j];
    if (half - j + 1 == 2) {
        const float* a2 = lo[j + 1];
        const float* b2 = hi[j + 1];
        const float w2 = wf[j + 1];
#pragma omp simd reduction(| : any)
        for (size_t x = 0; x < count; ++x)
            any |= roundFast(acc[x] + (w1 * (a1[x] + b1[x]) + w2 * (a2[x] + b2[x])), margin, upper, out[x], doubtful[x]);
    } else {
#pragma omp simd reduction(| : any)
        for (size_t x = 0; x < count; ++x)
            any |= roundFast(acc[x] + w1 * (a1[x] + b1[x]), margin, upper, out[x], doubtful[x]);
    }
    return any != 0;
}

// Work of one thread: the sums of a chunk, their doubt marks and the tap pointers.
struct ChunkWork {
    float acc[kChunk];
    uint8_t doubtful[kChunk];
};

// Row pass of rows [y0, y1): each row through a mirrored single-precision work row.
void rowPass(const uint8_t* src, uint8_t* out, size_t w, int32_t y0, int32_t y1, const Kernel& k, float* work,
             const float** lo, const float** hi, ChunkWork& cw) {
    const int m = k.half;
    CExtension<float> ext(work, m);
    float* e = ext.inner();
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = src + size_t(y) * w;
#pragma omp simd
        for (size_t x = 0; x < w; ++x) e[x] = float(row[x]);
        ext.Extend(w);
        uint8_t* o = out + size_t(y) * w;
        for (size_t x0 = 0; x0 < w; x0 += kChunk) {
            const size_t count = std::min(kChunk, w - x0);
            for (int j = 1; j <= m; ++j) {
                lo[j] = e + x0 - j;
                hi[j] = e + x0 + j;
            }
            if (!fastTapSums(e + x0, lo, hi, k, cw.acc, o + x0, cw.doubtful, count)) continue;
            for (size_t x = 0; x < count; ++x) {
                if (!cw.doubtful[x]) continue;
                const float* taps = ext.data() + x0 + x;
                o[x0 + x] = exactTapSum(k.wt, k.n, [taps](int j) { return taps[j]; });
            }
        }
    }
}

// Column pass of the columns [x0, x0 + bw), in place. A ring of n single-precision rows holds the
// mirrored column run around the output row: extended row e (e = 0 .. h + 2m - 1) is plane row
// e - m, mirrored as the row pass mirrors. Plane rows enter the ring before the output overwrites
// them; mirrored rows at the bottom come from the ring itself, where their originals still are.
void columnBlock(uint8_t* plane, size_t w, size_t h, size_t x0, size_t bw, const Kernel& k, float* ring,
                 const float** lo, const float** hi, ChunkWork& cw) {
    const size_t m = size_t(k.half), n = size_t(k.n);
    auto slot = [&](size_t e) { return ring + (e % n) * bw; };
    auto load = [&](size_t e) {
        float* dst = slot(e);
        if (e >= h + m) {
            const float* from = slot(2 * (h - 1 + m) - e);
            std::memcpy(dst, from, bw * sizeof(float));
            return;
        }
        const size_t row = e < m ? m - e : e - m;
        const uint8_t* s = plane + row * w + x0;
#pragma omp simd
        for (size_t x = 0; x < bw; ++x) dst[x] = float(s[x]);
    };
    for (size_t e = 0; e + 1 < n; ++e) load(e);
    for (size_t y = 0; y < h; ++y) {
        load(y + n - 1);
        const float* c = slot(y + m);
        for (size_t j = 1; j <= m; ++j) {
            lo[j] = slot(y + m - j);
            hi[j] = slot(y + m + j);
        }
        uint8_t* o = plane + y * w + x0;
        if (!fastTapSums(c, lo, hi, k, cw.acc, o, cw.doubtful, bw)) continue;
        for (size_t x = 0; x < bw; ++x) {
            if (!cw.doubtful[x]) continue;
            o[x] = exactTapSum(k.wt, k.n, [&](int j) { return slot(y + size_t(j))[x]; });
        }
    }
}

}  // namespace

bool blurBytePlane(uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int n) {
    if (!src || width <= 0 || height <= 0 || n < 1 || n % 2 == 0) return false;
    const int half = n / 2;
    if (half >= width || half >= height) return false;

    CWindow window;
    if (!window.Create(n)) {
        engineOutOfMemory();
        return false;
    }
    Kernel k;
    k.wt = window.weights();
    k.n = n;
    k.half = half;
    float* wide = nullptr;
    if (half >= 64) {
        wide = reinterpret_cast<float*>(NewPtr((size_t(half) + 1) * sizeof(float)));
        if (!wide) {
            engineOutOfMemory();
            return false;
        }
        k.wide = wide;
    }
    float* wf = wide ? wide : k.wf;
    for (int j = 0; j <= half; ++j) wf[j] = float(k.wt[half + j]);
    k.margin = ambiguityMargin(k);

    const size_t w = size_t(width), h = size_t(height);
    uint8_t* out = dst ? dst : src;
    const bool parallel = w * h >= kParallelPixels;
    // Column blocks: several per thread, so that uneven blocks even out; at most one chunk wide.
    const size_t threads = parallel ? size_t(std::max(1, omp_get_max_threads())) : 1;
    size_t bw = (w + 4 * threads - 1) / (4 * threads);
    bw = std::clamp<size_t>((bw + 15) / 16 * 16, 64, kChunk);
    bw = std::min(bw, w);
    const size_t blocks = (w + bw - 1) / bw;
    const size_t pointers = (size_t(half) + 1) * sizeof(const float*);
    bool failed = false;

#pragma omp parallel if (parallel) reduction(|| : failed)
    {
        // Per thread: the tap pointers, the chunk sums, and either the row pass's work row or the
        // column pass's ring.
        const size_t rowBytes = (w + 2 * size_t(half)) * sizeof(float);
        const size_t ringBytes = size_t(n) * bw * sizeof(float);
        auto* base = static_cast<char*>(tRowScratch.get(2 * pointers + sizeof(ChunkWork) + 64));
        auto* work = static_cast<float*>(tRingScratch.get(std::max(rowBytes, ringBytes)));
        const float** lo = nullptr;
        const float** hi = nullptr;
        ChunkWork* cw = nullptr;
        if (base && work) {
            lo = reinterpret_cast<const float**>(base);
            hi = lo + half + 1;
            cw = reinterpret_cast<ChunkWork*>(base + (2 * pointers + 63) / 64 * 64);
        } else {
            failed = true;
        }
        // Every thread takes part in both loops (a team member without memory skips its share
        // and the whole blur reports failure), so the barrier between them is always met.
#pragma omp for schedule(static)
        for (int32_t y = 0; y < height; ++y)
            if (cw) rowPass(src, out, w, y, y + 1, k, work, lo, hi, *cw);
#pragma omp for schedule(static)
        for (size_t b = 0; b < blocks; ++b) {
            if (!cw) continue;
            const size_t x0 = b * bw;
            columnBlock(out, w, h, x0, std::min(bw, w - x0), k, work, lo, hi, *cw);
        }
    }
    DisposePtr(wide);
    if (failed) {
        engineOutOfMemory();
        return false;
    }
    return true;
}
