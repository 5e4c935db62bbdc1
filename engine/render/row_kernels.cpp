// Built with -fno-math-errno and -fno-trapping-math (see CMakeLists.txt): the square roots here
// never see a negative number and nothing reads the floating-point flags, so neither changes a
// result, and they let the selects and roots run in vector form.
#include "row_kernels.h"

#include "vector_isa.h"

#include <algorithm>
#include <cmath>

namespace {

#define QM_INLINE inline __attribute__((always_inline))

// The three builds of one kernel body and the dispatch between them.
#define QM_ROW_KERNEL(name, params, args)                             \
    QM_TARGET_AVX512 void name##Avx512 params { name##Body args; }    \
    QM_TARGET_AVX2 void name##Avx2 params { name##Body args; }        \
    void name##Base params { name##Body args; }                       \
    void name##Dispatch params {                                      \
        const VectorIsa isa = vectorIsa();                            \
        if (isa >= VectorIsa::Avx512)                                 \
            name##Avx512 args;                                        \
        else if (isa == VectorIsa::Avx2)                              \
            name##Avx2 args;                                          \
        else                                                          \
            name##Base args;                                          \
    }

template <IntensityRoad kRoad, bool kInvert>
QM_INLINE void intensityLoop(const uint8_t* src, uint8_t* dst, size_t w, int ink, int pr, int pg, int pb) {
#pragma omp simd
    for (size_t i = 0; i < w; ++i) {
        const int R = src[4 * i], G = src[4 * i + 1], B = src[4 * i + 2];
        float a = float(src[4 * i + 3]);
        float v;
        if constexpr (kRoad == IntensityRoad::CMYK) {
            const int cc = 255 - R, mm = 255 - G, yy = 255 - B;
            const int key = std::min(cc, std::min(mm, yy)) / 4;
            const int part = ink == 0 ? cc - key : ink == 1 ? mm - key : ink == 2 ? yy - key : key;
            v = a * float(part) / 255.0f;
        } else {
            const int sum = R + G + B;
            const float faded = a * float(255 - sum / 3) / 5.0f;
            a = sum >= 750 ? faded : a;
            float d;
            if constexpr (kRoad == IntensityRoad::Palette || kRoad == IntensityRoad::RGB) {
                const int dr = R - pr, dg = G - pg, db = B - pb;
                d = std::sqrt(float(dr * dr + dg * dg + db * db) / 3.0f);
                if constexpr (kRoad == IntensityRoad::RGB) d = d > 255.0f ? 255.0f : d;
            } else {
                d = std::sqrt(float(R * R + G * G + B * B) / 3.0f);
            }
            v = (255.0f - d) * a / 255.0f;
        }
        if constexpr (kInvert) v = 255.0f - v;
        // v lies in 0..255.
        dst[i] = uint8_t(int(v));
    }
}

QM_INLINE void intensityRowBody(const uint8_t* src, uint8_t* dst, size_t w, IntensityRoad road, bool invert, int ink,
                                int pr, int pg, int pb) {
    switch (road) {
        case IntensityRoad::CMYK:
            if (invert) intensityLoop<IntensityRoad::CMYK, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::CMYK, false>(src, dst, w, ink, pr, pg, pb);
            break;
        case IntensityRoad::Palette:
            if (invert) intensityLoop<IntensityRoad::Palette, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::Palette, false>(src, dst, w, ink, pr, pg, pb);
            break;
        case IntensityRoad::RGB:
            if (invert) intensityLoop<IntensityRoad::RGB, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::RGB, false>(src, dst, w, ink, pr, pg, pb);
            break;
        default:
            if (invert) intensityLoop<IntensityRoad::Grey, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::Grey, false>(src, dst, w, ink, pr, pg, pb);
            break;
    }
}

QM_ROW_KERNEL(intensityRow,
              (const uint8_t* src, uint8_t* dst, size_t w, IntensityRoad road, bool invert, int ink, int pr, int pg,
               int pb),
              (src, dst, w, road, invert, ink, pr, pg, pb))

QM_INLINE void embossRowBody(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w,
                             float lx, float ly, float lz, float e) {
#pragma omp simd
    for (int32_t x = 1; x < w - 1; ++x) {
        const int gx = (up[x - 1] + mid[x - 1] + down[x - 1]) - (up[x + 1] + mid[x + 1] + down[x + 1]);
        const int gy = (down[x - 1] + down[x] + down[x + 1]) - (up[x - 1] + up[x] + up[x + 1]);
        const float lit = (float(gx) * lx + float(gy) * ly + lz) / std::sqrt(float(gx * gx + gy * gy + 1));
        const float shade = (gx | gy) != 0 ? lit : 0.0f;
        const int t = up[x];
        const float rising = float(t) / 127.0f, falling = float(254 - t) / 127.0f;
        const float weight = t <= 126 ? rising : falling;
        float v = float(out[x]) + weight * shade * e * 127.0f;
        v = v < 0.0f ? 0.0f : v;
        v = 255.0f < v ? 255.0f : v;
        out[x] = uint8_t(int(v));
    }
}

QM_ROW_KERNEL(embossRow,
              (const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w, float lx, float ly,
               float lz, float e),
              (up, mid, down, out, w, lx, ly, lz, e))

// The channel blend of ink k over value v, then the ink factor: ChannelBlend_PPress2Surf and the
// factor road of FinalBlend, lane by lane.
QM_INLINE unsigned inkOverChannel(int k, int v, float f, float g) {
    const float kf = float(k), cf = float(v);
    const int b = int(((255.0f - kf) * ((kf + cf) * 0.5f) + (cf * kf / 255.0f) * kf) / 255.0f);
    const int lower = k < v ? k : v;
    return uint8_t(int(float(b) * g + float(lower) * f));
}

// (under (255 - m) + over m) / 255 for non-negative operands.
QM_INLINE unsigned coverageBlend(unsigned under, unsigned over, unsigned m) {
    return (under * (255u - m) + over * m) / 255u;
}

template <bool kPaper, bool kTransparent, bool kMask>
QM_INLINE void inkOverLoop(uint8_t* C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask, size_t n,
                           const InkOverArgs& a) {
    const int k0 = a.k[0], k1 = a.k[1], k2 = a.k[2];
    const float f = a.f, g = a.g;
#pragma omp simd
    for (size_t i = 0; i < n; ++i) {
        const unsigned s = pattern[i], alpha = C[4 * i + 3];
        unsigned m, base;
        if constexpr (kPaper) {
            m = s < alpha ? s : alpha;
            base = alpha;
        } else {
            const unsigned sa = S[4 * i + 3];
            m = s;
            base = kTransparent ? alpha : (s > sa ? s : sa);
        }
        const unsigned c0 = C[4 * i], c1 = C[4 * i + 1], c2 = C[4 * i + 2];
        unsigned o0 = coverageBlend(c0, inkOverChannel(k0, int(c0), f, g), m);
        unsigned o1 = coverageBlend(c1, inkOverChannel(k1, int(c1), f, g), m);
        unsigned o2 = coverageBlend(c2, inkOverChannel(k2, int(c2), f, g), m);
        if constexpr (kTransparent) {
            const bool bare = alpha == 0;
            o0 = bare ? unsigned(k0) : o0;
            o1 = bare ? unsigned(k1) : o1;
            o2 = bare ? unsigned(k2) : o2;
        }
        C[4 * i] = uint8_t(o0);
        C[4 * i + 1] = uint8_t(o1);
        C[4 * i + 2] = uint8_t(o2);
        const unsigned covered = base + m;
        C[4 * i + 3] = uint8_t(covered < 255u ? covered : 255u);
        if constexpr (kMask) mask[i] = m > 0 ? 255 : 0;
    }
}

QM_INLINE void inkOverRowBody(uint8_t* C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask, size_t n,
                              const InkOverArgs& a) {
    if (mask) {
        if (a.paper) inkOverLoop<true, false, true>(C, S, pattern, mask, n, a);
        else if (a.transparent) inkOverLoop<false, true, true>(C, S, pattern, mask, n, a);
        else inkOverLoop<false, false, true>(C, S, pattern, mask, n, a);
    } else {
        if (a.paper) inkOverLoop<true, false, false>(C, S, pattern, mask, n, a);
        else if (a.transparent) inkOverLoop<false, true, false>(C, S, pattern, mask, n, a);
        else inkOverLoop<false, false, false>(C, S, pattern, mask, n, a);
    }
}

QM_ROW_KERNEL(inkOverRow,
              (uint8_t* C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask, size_t n, const InkOverArgs& a),
              (C, S, pattern, mask, n, a))

QM_INLINE void screenEdgeRowBody(uint8_t* row, const uint8_t* edges, size_t n, const EdgeLevels& levels) {
    const float lo = levels.lo, gain = levels.gain, add = levels.add, a = levels.a, b = levels.b;
#pragma omp simd
    for (size_t i = 0; i < n; ++i) {
        // The holds are written as the vector units' max and min, and the level goes through an
        // integer: both keep the loop free of branches on the wider roads.
        const float e = float(edges[i]);
        const float l = ((e - lo) * gain + add) * a + b * e;
        const float lifted = l > 0.0f ? l : 0.0f;
        const int whole = int(lifted < 255.0f ? lifted : 255.0f);
        const float level = float(whole);
        const float s = float(row[i]) * (1.0f - level / 255.0f) + level;
        const float raised = s > 0.0f ? s : 0.0f;
        row[i] = uint8_t(int(raised < 255.0f ? raised : 255.0f));
    }
}

QM_ROW_KERNEL(screenEdgeRow, (uint8_t* row, const uint8_t* edges, size_t n, const EdgeLevels& levels),
              (row, edges, n, levels))

// min(v + k, 255) of a byte, and the least of bytes: written so that the vector loops keep them
// in byte lanes.
QM_INLINE uint8_t saturated(uint8_t v, uint8_t k) {
    const uint8_t s = uint8_t(v + k);
    return s < v ? uint8_t(255) : s;
}

QM_INLINE uint8_t least(uint8_t a, uint8_t b) { return a < b ? a : b; }

QM_INLINE void chamferDownRowBody(const uint8_t* prev, const uint8_t* C, const uint8_t* D, uint8_t* cur, size_t w) {
    cur[0] = C[0];
#pragma omp simd
    for (size_t i = 1; i < w; ++i) {
        const uint8_t m = least(least(saturated(prev[i], 3), saturated(prev[i - 1], 4)),
                                least(saturated(C[i - 1], 3), saturated(D[i - 1], 4)));
        cur[i] = C[i] != 0 ? m : uint8_t(0);
    }
}

QM_ROW_KERNEL(chamferDownRow, (const uint8_t* prev, const uint8_t* C, const uint8_t* D, uint8_t* cur, size_t w),
              (prev, C, D, cur, w))

QM_INLINE void chamferUpRowBody(const uint8_t* next, const uint8_t* C, const uint8_t* U, uint8_t* cur, size_t w) {
    const size_t worked = w - 1;
#pragma omp simd
    for (size_t i = 0; i < worked; ++i) {
        const uint8_t m = least(least(least(C[i], saturated(next[i], 3)), least(saturated(next[i + 1], 4), saturated(C[i + 1], 3))),
                                saturated(U[i + 1], 4));
        cur[i] = C[i] != 0 ? m : uint8_t(0);
    }
    cur[w - 1] = C[w - 1];
}

QM_ROW_KERNEL(chamferUpRow, (const uint8_t* next, const uint8_t* C, const uint8_t* U, uint8_t* cur, size_t w),
              (next, C, U, cur, w))

}  // namespace

void intensityRow(const uint8_t* rgba, uint8_t* out, size_t w, IntensityRoad road, bool invert, int ink, int pr,
                  int pg, int pb) {
    intensityRowDispatch(rgba, out, w, road, invert, ink, pr, pg, pb);
}

void embossRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w, float lx,
               float ly, float lz, float e) {
    embossRowDispatch(up, mid, down, out, w, lx, ly, lz, e);
}

void inkOverRow(uint8_t* canvas, const uint8_t* source, const uint8_t* pattern, uint8_t* mask, size_t n,
                const InkOverArgs& a) {
    inkOverRowDispatch(canvas, source, pattern, mask, n, a);
}

void screenEdgeRow(uint8_t* row, const uint8_t* edges, size_t n, const EdgeLevels& levels) {
    screenEdgeRowDispatch(row, edges, n, levels);
}

void chamferDownRow(const uint8_t* prev, const uint8_t* C, const uint8_t* D, uint8_t* cur, size_t w) {
    chamferDownRowDispatch(prev, C, D, cur, w);
}

void chamferUpRow(const uint8_t* next, const uint8_t* C, const uint8_t* U, uint8_t* cur, size_t w) {
    chamferUpRowDispatch(next, C, U, cur, w);
}
