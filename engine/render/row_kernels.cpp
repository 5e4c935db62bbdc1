// Built with -fno-math-errno and -fno-trapping-math (see CMakeLists.txt): the square roots here
// never see a negative number and nothing reads the floating-point flags, so neither changes a
// result, and they let the selects and roots run in vector form.
#include "row_kernels.h"

#include "vector_isa.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace {

#define QM_INLINE inline __attribute__((always_inline))

// The baseline and AVX-512 builds of one kernel body and the dispatch between them and name##Avx2.
#define QM_ROW_KERNEL_BESIDE_AVX2(name, params, args)              \
    QM_TARGET_AVX512 void name##Avx512 params { name##Body args; } \
    void name##Base params { name##Body args; }                    \
    void name##Dispatch params {                                   \
        const VectorIsa isa = vectorIsa();                         \
        if (isa >= VectorIsa::Avx512)                              \
            name##Avx512 args;                                     \
        else if (isa == VectorIsa::Avx2)                           \
            name##Avx2 args;                                       \
        else                                                       \
            name##Base args;                                       \
    }

// The three builds of one kernel body and the dispatch between them.
#define QM_ROW_KERNEL(name, params, args)                      \
    QM_TARGET_AVX2 void name##Avx2 params { name##Body args; } \
    QM_ROW_KERNEL_BESIDE_AVX2(name, params, args)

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
            if (invert)
                intensityLoop<IntensityRoad::CMYK, true>(src, dst, w, ink, pr, pg, pb);
            else
                intensityLoop<IntensityRoad::CMYK, false>(src, dst, w, ink, pr, pg, pb);
            break;
        case IntensityRoad::Palette:
            if (invert)
                intensityLoop<IntensityRoad::Palette, true>(src, dst, w, ink, pr, pg, pb);
            else
                intensityLoop<IntensityRoad::Palette, false>(src, dst, w, ink, pr, pg, pb);
            break;
        case IntensityRoad::RGB:
            if (invert)
                intensityLoop<IntensityRoad::RGB, true>(src, dst, w, ink, pr, pg, pb);
            else
                intensityLoop<IntensityRoad::RGB, false>(src, dst, w, ink, pr, pg, pb);
            break;
        default:
            if (invert)
                intensityLoop<IntensityRoad::Grey, true>(src, dst, w, ink, pr, pg, pb);
            else
                intensityLoop<IntensityRoad::Grey, false>(src, dst, w, ink, pr, pg, pb);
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

// AVX2 helpers of the hand-built kernels below: eight bytes widened, and sixteen results (two
// groups of eight int32 lanes, each 0..255 or a NaN's 0x80000000) stored as bytes.
QM_TARGET_AVX2 QM_INLINE __m256i bytesAsInts(const uint8_t* q) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
}

QM_TARGET_AVX2 QM_INLINE __m256 bytesAsFloats(const uint8_t* q) { return _mm256_cvtepi32_ps(bytesAsInts(q)); }

QM_TARGET_AVX2 QM_INLINE void storeSixteen(uint8_t* to, __m256i first, __m256i second) {
    // packus interleaves the groups' 128-bit lanes (bytes 0-3 of the first, 0-3 of the second,
    // then 4-7 of each); the shuffle puts them back in order. A NaN's lane saturates to 0, the
    // byte the baseline's truncation gives.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    const __m256i words = _mm256_packus_epi32(first, second);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, order));
}

// The compiler's AVX2 builds of the emboss and the screen take 32 bytes a step and spill their
// sixteen registers; these take eight, with the bodies' operations in their order. Each hold is
// the max or min whose operand order is the body's select, a NaN's lane included.
QM_TARGET_AVX2 QM_INLINE __m256i embossEight(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                             const uint8_t* out, __m256 lx, __m256 ly, __m256 lz, __m256 e) {
    const __m256i u0 = bytesAsInts(up - 1), u1 = bytesAsInts(up), u2 = bytesAsInts(up + 1);
    const __m256i d0 = bytesAsInts(down - 1), d1 = bytesAsInts(down), d2 = bytesAsInts(down + 1);
    const __m256i gx = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(u0, bytesAsInts(mid - 1)), d0),
                                        _mm256_add_epi32(_mm256_add_epi32(u2, bytesAsInts(mid + 1)), d2));
    const __m256i gy = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(d0, d1), d2),
                                        _mm256_add_epi32(_mm256_add_epi32(u0, u1), u2));
    const __m256i norm = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(gx, gx), _mm256_mullo_epi32(gy, gy)),
                                          _mm256_set1_epi32(1));
    const __m256 lit = _mm256_div_ps(
        _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(gx), lx), _mm256_mul_ps(_mm256_cvtepi32_ps(gy), ly)), lz),
        _mm256_sqrt_ps(_mm256_cvtepi32_ps(norm)));
    const __m256i flat = _mm256_cmpeq_epi32(_mm256_or_si256(gx, gy), _mm256_setzero_si256());
    const __m256 shade = _mm256_andnot_ps(_mm256_castsi256_ps(flat), lit);
    const __m256 k127 = _mm256_set1_ps(127.0f);
    const __m256 rising = _mm256_div_ps(_mm256_cvtepi32_ps(u1), k127);
    const __m256 falling = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_set1_epi32(254), u1)), k127);
    const __m256i fallingSide = _mm256_cmpgt_epi32(u1, _mm256_set1_epi32(126));
    const __m256 weight = _mm256_blendv_ps(rising, falling, _mm256_castsi256_ps(fallingSide));
    __m256 v = _mm256_add_ps(bytesAsFloats(out), _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(weight, shade), e), k127));
    v = _mm256_min_ps(_mm256_set1_ps(255.0f), _mm256_max_ps(_mm256_setzero_ps(), v));
    return _mm256_cvttps_epi32(v);
}

QM_TARGET_AVX2 void embossRowAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w,
                                  float lx, float ly, float lz, float e) {
    const __m256 vx = _mm256_set1_ps(lx), vy = _mm256_set1_ps(ly), vz = _mm256_set1_ps(lz), ve = _mm256_set1_ps(e);
    int32_t x = 1;
    // Each step reads one byte past its sixteen: up to column x + 16 < w.
    for (; x + 16 < w; x += 16)
        storeSixteen(out + x, embossEight(up + x, mid + x, down + x, out + x, vx, vy, vz, ve),
                     embossEight(up + x + 8, mid + x + 8, down + x + 8, out + x + 8, vx, vy, vz, ve));
    // The rest, columns x .. w - 2, as the body's columns 1 .. w - x - 1 of the rows from x - 1.
    if (x < w - 1) embossRowBody(up + x - 1, mid + x - 1, down + x - 1, out + x - 1, w - x + 1, lx, ly, lz, e);
}

QM_ROW_KERNEL_BESIDE_AVX2(embossRow,
                          (const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w,
                           float lx, float ly, float lz, float e),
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

// The blend's case (paper, transparent, a mask or none) as the template arguments of `loop`,
// called with `args`: macros, so that each build calls its own road's loop inlined.
#define QM_INK_OVER_BY_PAPER(loop, kMask, a, args) \
    if ((a).paper)                                 \
        loop<true, false, kMask> args;             \
    else if ((a).transparent)                      \
        loop<false, true, kMask> args;             \
    else                                           \
        loop<false, false, kMask> args
#define QM_INK_OVER_BY_CASE(loop, mask, a, args)          \
    do {                                                  \
        if (mask) {                                       \
            QM_INK_OVER_BY_PAPER(loop, true, a, args);    \
        } else {                                          \
            QM_INK_OVER_BY_PAPER(loop, false, a, args);   \
        }                                                 \
    } while (false)

QM_INLINE void inkOverRowBody(uint8_t* C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask, size_t n,
                              const InkOverArgs& a) {
    QM_INK_OVER_BY_CASE(inkOverLoop, mask, a, (C, S, pattern, mask, n, a));
}

// inkOverChannel for eight lanes of channel value v (0..255), ink k, in its operations' order;
// the byte is the low one of the truncation, as uint8_t(int(...)) takes it.
QM_TARGET_AVX2 QM_INLINE __m256i inkOverChannelEight(int k, __m256i v, __m256 f, __m256 g) {
    const float kf = float(k);
    const __m256 cf = _mm256_cvtepi32_ps(v), kv = _mm256_set1_ps(kf), k255 = _mm256_set1_ps(255.0f);
    const __m256 mix =
        _mm256_mul_ps(_mm256_set1_ps(255.0f - kf), _mm256_mul_ps(_mm256_add_ps(kv, cf), _mm256_set1_ps(0.5f)));
    const __m256 product = _mm256_mul_ps(_mm256_div_ps(_mm256_mul_ps(cf, kv), k255), kv);
    const __m256i b = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_add_ps(mix, product), k255));
    const __m256i lower = _mm256_min_epi32(_mm256_set1_epi32(k), v);
    const __m256 out =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(b), g), _mm256_mul_ps(_mm256_cvtepi32_ps(lower), f));
    return _mm256_and_si256(_mm256_cvttps_epi32(out), _mm256_set1_epi32(0xFF));
}

// coverageBlend for eight lanes: x / 255 is (x * 0x8081) >> 23 for every x up to 255 * 255.
QM_TARGET_AVX2 QM_INLINE __m256i coverageBlendEight(__m256i under, __m256i over, __m256i m) {
    const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(under, _mm256_sub_epi32(_mm256_set1_epi32(255), m)),
                                         _mm256_mullo_epi32(over, m));
    return _mm256_srli_epi32(_mm256_mullo_epi32(sum, _mm256_set1_epi32(0x8081)), 23);
}

// inkOverLoop eight pixels a step: a pixel's four bytes are one 32-bit lane, so the channels are
// its shifted bytes and no shuffle is needed; the rest by the loop itself.
template <bool kPaper, bool kTransparent, bool kMask>
QM_TARGET_AVX2 QM_INLINE void inkOverLoopAvx2(uint8_t* C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask,
                                              size_t n, const InkOverArgs& a) {
    const __m256 f = _mm256_set1_ps(a.f), g = _mm256_set1_ps(a.g);
    const __m256i byte = _mm256_set1_epi32(0xFF), full = _mm256_set1_epi32(255);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(C + 4 * i));
        const __m256i s = bytesAsInts(pattern + i), alpha = _mm256_srli_epi32(px, 24);
        __m256i m, base;
        if constexpr (kPaper) {
            m = _mm256_min_epi32(s, alpha);
            base = alpha;
        } else {
            const __m256i sa = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + 4 * i)), 24);
            m = s;
            base = kTransparent ? alpha : _mm256_max_epi32(s, sa);
        }
        const __m256i bare = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
        __m256i out = _mm256_slli_epi32(_mm256_min_epi32(_mm256_add_epi32(base, m), full), 24);
        for (int c = 0; c < 3; ++c) {
            const __m256i v = _mm256_and_si256(_mm256_srli_epi32(px, 8 * c), byte);
            __m256i o = coverageBlendEight(v, inkOverChannelEight(a.k[c], v, f, g), m);
            // The byte of the ink's value, as the store of the loop takes it.
            if constexpr (kTransparent) o = _mm256_blendv_epi8(o, _mm256_set1_epi32(a.k[c] & 0xFF), bare);
            out = _mm256_or_si256(out, _mm256_slli_epi32(o, 8 * c));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(C + 4 * i), out);
        if constexpr (kMask) {
            const __m256i covered = _mm256_andnot_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), full);
            const __m128i words =
                _mm_packus_epi32(_mm256_castsi256_si128(covered), _mm256_extracti128_si256(covered, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + i), _mm_packus_epi16(words, words));
        }
    }
    inkOverLoop<kPaper, kTransparent, kMask>(C + 4 * i, kPaper ? S : S + 4 * i, pattern + i, kMask ? mask + i : mask,
                                             n - i, a);
}

QM_TARGET_AVX2 void inkOverRowAvx2(uint8_t* C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask, size_t n,
                                   const InkOverArgs& a) {
    QM_INK_OVER_BY_CASE(inkOverLoopAvx2, mask, a, (C, S, pattern, mask, n, a));
}

QM_ROW_KERNEL_BESIDE_AVX2(inkOverRow,
                          (uint8_t * C, const uint8_t* S, const uint8_t* pattern, uint8_t* mask, size_t n,
                           const InkOverArgs& a),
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

QM_TARGET_AVX2 QM_INLINE __m256i screenEight(const uint8_t* row, const uint8_t* edges, const EdgeLevels& levels) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const __m256 e = bytesAsFloats(edges);
    const __m256 raw = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(e, _mm256_set1_ps(levels.lo)), _mm256_set1_ps(levels.gain)),
                      _mm256_set1_ps(levels.add)),
        _mm256_set1_ps(levels.a));
    const __m256 l = _mm256_add_ps(raw, _mm256_mul_ps(_mm256_set1_ps(levels.b), e));
    const __m256 level = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(l, zero), top)));
    const __m256 kept = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(level, top));
    const __m256 s = _mm256_add_ps(_mm256_mul_ps(bytesAsFloats(row), kept), level);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(s, zero), top));
}

QM_TARGET_AVX2 void screenEdgeRowAvx2(uint8_t* row, const uint8_t* edges, size_t n, const EdgeLevels& levels) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        storeSixteen(row + i, screenEight(row + i, edges + i, levels), screenEight(row + i + 8, edges + i + 8, levels));
    screenEdgeRowBody(row + i, edges + i, n - i, levels);
}

QM_ROW_KERNEL_BESIDE_AVX2(screenEdgeRow, (uint8_t * row, const uint8_t* edges, size_t n, const EdgeLevels& levels),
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
        const uint8_t m =
            least(least(least(C[i], saturated(next[i], 3)), least(saturated(next[i + 1], 4), saturated(C[i + 1], 3))),
                  saturated(U[i + 1], 4));
        cur[i] = C[i] != 0 ? m : uint8_t(0);
    }
    cur[w - 1] = C[w - 1];
}

QM_ROW_KERNEL(chamferUpRow, (const uint8_t* next, const uint8_t* C, const uint8_t* U, uint8_t* cur, size_t w),
              (next, C, U, cur, w))

}  // namespace

void intensityRow(const uint8_t* rgba, uint8_t* out, size_t w, IntensityRoad road, bool invert, int ink, int pr, int pg,
                  int pb) {
    intensityRowDispatch(rgba, out, w, road, invert, ink, pr, pg, pb);
}

void embossRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w, float lx, float ly,
               float lz, float e) {
    embossRowDispatch(up, mid, down, out, w, lx, ly, lz, e);
}

void inkOverRow(uint8_t* canvas, const uint8_t* source, const uint8_t* pattern, uint8_t* mask, size_t n,
                const InkOverArgs& a) {
    // Without paper on a canvas with alpha the compiler's AVX-512 build is four times slower than
    // the hand-built AVX2 loop (the bare pixels' selects): the AVX-512 roads take that loop there.
    if (a.transparent && vectorIsa() >= VectorIsa::Avx512)
        inkOverRowAvx2(canvas, source, pattern, mask, n, a);
    else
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
