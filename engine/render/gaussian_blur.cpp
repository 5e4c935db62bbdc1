#include "gaussian_blur.h"
#include "parallel.h"
#include "stage_profile.h"
#include "vector_isa.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

#include <immintrin.h>

// The kernels below hand GCC vectors to each other only inside functions they are inlined into,
// so the calling convention for vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

// How the blur is made fast without changing a byte. Each output is defined as trunc(S + 0.5),
// S the tap sum in double precision in tap order. The sum is first taken in single precision,
// many pixels at a time, over pairs of taps that share a weight. Its error against the exact sum
// is bounded (below); the truncation can only differ where S lies within that bound of a half
// integer, and exactly those pixels are summed again the defined way. A plane's flat parts (S a
// whole number) are never near the bound. Since every byte is the defined one whatever the order
// of the single-precision operations, the vector width and the split into threads change nothing;
// nor do fused multiply-adds, which round less than the bound allows for: the wide roads take
// them, for fewer instructions in the sum loops.
//
// Both passes run in one sweep: a thread takes a band of rows and, tile by tile across it, keeps
// a ring of n row-blurred rows (as floats) from which the column sums are taken, so a band is
// read once and written once and the intermediate plane never exists.

namespace {

// Span of values a vector loop works on at a time; its sums stay in the first cache level.
constexpr size_t kChunk = 512;
// Size of a thread's ring of rows, within the second cache level with room for the rows around.
constexpr size_t kRingBytes = 256 * 1024;

thread_local ThreadScratch tScratch;
// The halos of every band of an in-place blur; only the thread that starts a render blurs.
ThreadScratch gHalos;

// The window in both forms: the defining double weights, and the single-precision weights of the
// centre and of each pair of taps (the window is symmetric, wt[half - k] == wt[half + k]).
struct Kernel {
    const double* wt = nullptr;
    int n = 0;
    int half = 0;
    float wf[64];           // wf[k] for k = 0 .. half while half < 64
    float* wide = nullptr;  // the same for larger windows
    float margin = 0;       // distance from a half integer below which the fast sum is not trusted
    float limit = 0;        // 0.5 - margin: the largest trusted distance from the nearest integer

    const float* weights() const { return wide ? wide : wf; }
};

// The bound: each pair weight is rounded to single precision (relative error 2^-24); each product
// of a weight and a pair sum (an integer below 511, exact) rounds once more; each of the half
// additions of the half + 1 terms, in whatever order, rounds by at most half a unit at 256
// (2^-16; one more is allowed for). The double sum is off the exact sum by at most 2n roundings
// at 256 (2^-45 each). The margin doubles it all. The distance of the fast sum from its nearest
// whole number is taken exactly.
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

// Adding and taking away 1.5 x 2^23 rounds a float of magnitude below 2^22 to the nearest whole
// number (ties to even): the addition rounds, the subtraction is exact.
constexpr float kRounder = 12582912.0f;

// The kernels are written once over GCC's generic vectors of W floats and compiled for each
// instruction set inside a function of that target, which they are inlined into; W = 1 is the
// plain float, for the ends of rows.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I16 __attribute__((vector_size(64)));

// A float vector's width and its integer vector of the same lanes.
template <class Int, size_t Width>
struct LanesOf {
    using I = Int;
    static constexpr size_t W = Width;
};
template <class F>
struct Lanes;
template <>
struct Lanes<float> : LanesOf<int32_t, 1> {};
template <>
struct Lanes<F4> : LanesOf<I4, 4> {};
template <>
struct Lanes<F8> : LanesOf<I8, 8> {};
template <>
struct Lanes<F16> : LanesOf<I16, 16> {};

template <class F>
[[gnu::always_inline]] inline F loadF(const float* p) {
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class F>
[[gnu::always_inline]] inline void storeF(float* p, const F& v) {
    std::memcpy(p, &v, sizeof v);
}

// Marks a sum the fast road does not trust, in place of its value.
constexpr float kDoubtful = -1.0f;

// The fast sums s of W pixels rounded to the whole number nearest s, or kDoubtful where s lies
// too near a half integer for that to be the defined result; `low` keeps the least value stored.
template <class F>
[[gnu::always_inline]] inline void storeRounded(const F& s, float limit, float* out, F& low) {
    const F q = (s + kRounder) - kRounder;
    F v;
    if constexpr (Lanes<F>::W == 1) {
        v = std::fabs(s - q) > limit ? kDoubtful : q;
        low = v < low ? v : low;
    } else {
        using I = typename Lanes<F>::I;
        const I off = reinterpret_cast<I>(s - q) & 0x7fffffff;
        v = reinterpret_cast<F>(off) > limit ? F{} + kDoubtful : q;
        low = v < low ? v : low;
    }
    storeF(out, v);
}

template <class F>
[[gnu::always_inline]] inline bool anyDoubtful(const F& low) {
    float lanes[Lanes<F>::W];
    std::memcpy(lanes, &low, sizeof low);
    bool any = false;
    for (float l : lanes) any |= l < 0.0f;
    return any;
}

// Tap j (-half .. half) of the pixels x .. x + W - 1 of a row chunk: the mirrored row itself.
struct RowTaps {
    const float* e;
    template <class F>
    [[gnu::always_inline]] F at(int j, size_t x) const {
        return loadF<F>(e + ptrdiff_t(x) + j);
    }
};

// The same of a column chunk: ring row j of the n, in tap order from -half.
template <int H>
struct ColumnTaps {
    const float* p[2 * H + 1];
    template <class F>
    [[gnu::always_inline]] F at(int j, size_t x) const {
        return loadF<F>(p[H + j] + x);
    }
};

// Small windows: the whole sum of W pixels in registers, the centre first, then the pairs.
template <int H, class F, class Taps>
[[gnu::always_inline]] inline void fixedGroup(const Taps& taps, const float* w, float limit, float* out, size_t x,
                                              F& low) {
    F s = w[0] * taps.template at<F>(0, x);
#pragma GCC unroll 16
    for (int j = 1; j <= H; ++j) s += w[j] * (taps.template at<F>(-j, x) + taps.template at<F>(j, x));
    storeRounded(s, limit, out + x, low);
}

template <int H, class F, class Taps>
[[gnu::always_inline]] inline bool fixedSums(const Taps& taps, const Kernel& k, float* out, size_t count) {
    constexpr size_t W = Lanes<F>::W;
    // The weights in a copy of the function's own: the sums' stores could otherwise reach them,
    // and every group would load them again.
    float w[H + 1];
    std::memcpy(w, k.weights(), sizeof w);
    const float limit = k.limit;
    F low = F{} + 1.0f;
    float rest = 1.0f;
    size_t x = 0;
    for (; x + W <= count; x += W) fixedGroup<H, F>(taps, w, limit, out, x, low);
    for (; x < count; ++x) fixedGroup<H, float>(taps, w, limit, out, x, rest);
    return anyDoubtful(low) || rest < 0.0f;
}

// The pair j of the pixels from x: its weight w times the sum of its two taps.
template <class F>
[[gnu::always_inline]] inline F pairTerm(const float* const* lo, float w, int j, size_t x) {
    return w * (loadF<F>(lo[-j] + x) + loadF<F>(lo[j] + x));
}

// The centre and the first two pairs (as far as the window has them) of the pixels from x; w
// holds their weights.
template <class F>
[[gnu::always_inline]] inline F startSum(const float* const* lo, const float (&w)[3], int half, size_t x) {
    F s = w[0] * loadF<F>(lo[0] + x);
    if (half >= 1) s += pairTerm<F>(lo, w[1], 1, x);
    if (half >= 2) s += pairTerm<F>(lo, w[2], 2, x);
    return s;
}

// Any window, taps given as n row pointers in tap order: the centre and two pairs, then further
// pairs two at a time into the sums in acc, and the last one or two with the rounding into out
// (which may be acc).
template <class F>
[[gnu::always_inline]] inline bool anySums(const float* const* taps, const Kernel& k, float* acc, float* out,
                                           size_t count) {
    // The weights are read into locals before each sweep: the sums' stores could otherwise reach
    // them, and every group would load them again.
    const float* wf = k.weights();
    const int half = k.half;
    const float* const* lo = taps + half;  // lo[-j], lo[j] are the pair j
    const float first[3] = {wf[0], half >= 1 ? wf[1] : 0.0f, half >= 2 ? wf[2] : 0.0f};
    const float limit = k.limit;
    F low = F{} + 1.0f;
    float rest = 1.0f;
    // One sweep over the chunk, W pixels at a time and then one by one.
    auto sweep = [&](auto group) __attribute__((always_inline)) {
        size_t x = 0;
        for (; x + Lanes<F>::W <= count; x += Lanes<F>::W) group(low, x);
        for (; x < count; ++x) group(rest, x);
    };
    if (half <= 2) {
        sweep([&](auto& lowest, size_t x) __attribute__((always_inline)) {
            using G = std::remove_cvref_t<decltype(lowest)>;
            storeRounded(startSum<G>(lo, first, half, x), limit, out + x, lowest);
        });
        return anyDoubtful(low) || rest < 0.0f;
    }
    sweep([&](auto& lowest, size_t x) __attribute__((always_inline)) {
        using G = std::remove_cvref_t<decltype(lowest)>;
        storeF(acc + x, startSum<G>(lo, first, half, x));
    });
    int j = 3;
    for (; half - j + 1 > 2; j += 2) {
        const float wa = wf[j], wb = wf[j + 1];
        sweep([&](auto& lowest, size_t x) __attribute__((always_inline)) {
            using G = std::remove_cvref_t<decltype(lowest)>;
            storeF(acc + x, loadF<G>(acc + x) + (pairTerm<G>(lo, wa, j, x) + pairTerm<G>(lo, wb, j + 1, x)));
        });
    }
    const bool two = half - j + 1 == 2;
    const float wa = wf[j], wb = two ? wf[j + 1] : 0.0f;
    sweep([&](auto& lowest, size_t x) __attribute__((always_inline)) {
        using G = std::remove_cvref_t<decltype(lowest)>;
        G tail = pairTerm<G>(lo, wa, j, x);
        if (two) tail += pairTerm<G>(lo, wb, j + 1, x);
        storeRounded(loadF<G>(acc + x) + tail, limit, out + x, lowest);
    });
    return anyDoubtful(low) || rest < 0.0f;
}

// Row sums of a chunk: e is the mirrored float row at the chunk's first pixel (taps e[x - half]
// .. e[x + half]); the rounded sums go to out. `taps` is room for n pointers.
template <class F>
[[gnu::always_inline]] inline bool rowSumsBody(const float* e, const Kernel& k, float* acc, const float** taps,
                                               float* out, size_t count) {
    const RowTaps t{e};
    switch (k.half) {
        case 1: return fixedSums<1, F>(t, k, out, count);
        case 2: return fixedSums<2, F>(t, k, out, count);
        case 3: return fixedSums<3, F>(t, k, out, count);
        case 4: return fixedSums<4, F>(t, k, out, count);
        case 5: return fixedSums<5, F>(t, k, out, count);
        case 6: return fixedSums<6, F>(t, k, out, count);
        case 7: return fixedSums<7, F>(t, k, out, count);
        case 8: return fixedSums<8, F>(t, k, out, count);
        case 9: return fixedSums<9, F>(t, k, out, count);
        case 10: return fixedSums<10, F>(t, k, out, count);
        case 11: return fixedSums<11, F>(t, k, out, count);
        case 12: return fixedSums<12, F>(t, k, out, count);
        case 13: return fixedSums<13, F>(t, k, out, count);
        case 14: return fixedSums<14, F>(t, k, out, count);
        case 15: return fixedSums<15, F>(t, k, out, count);
        case 16: return fixedSums<16, F>(t, k, out, count);
        default: break;
    }
    for (int j = 0; j < k.n; ++j) taps[j] = e + (j - k.half);
    return anySums<F>(taps, k, acc, out, count);
}

template <int H, class F>
[[gnu::always_inline]] inline bool columnFixed(const float* const* taps, const Kernel& k, float* out, size_t count) {
    ColumnTaps<H> t;
    for (int j = 0; j <= 2 * H; ++j) t.p[j] = taps[j];
    return fixedSums<H, F>(t, k, out, count);
}

// Column sums of a chunk from n ring rows in tap order, rounded, into out (which also holds the
// partial sums of large windows).
template <class F>
[[gnu::always_inline]] inline bool columnSumsBody(const float* const* taps, const Kernel& k, float* out, size_t count) {
    switch (k.half) {
        case 1: return columnFixed<1, F>(taps, k, out, count);
        case 2: return columnFixed<2, F>(taps, k, out, count);
        case 3: return columnFixed<3, F>(taps, k, out, count);
        case 4: return columnFixed<4, F>(taps, k, out, count);
        case 5: return columnFixed<5, F>(taps, k, out, count);
        case 6: return columnFixed<6, F>(taps, k, out, count);
        case 7: return columnFixed<7, F>(taps, k, out, count);
        case 8: return columnFixed<8, F>(taps, k, out, count);
        case 9: return columnFixed<9, F>(taps, k, out, count);
        case 10: return columnFixed<10, F>(taps, k, out, count);
        case 11: return columnFixed<11, F>(taps, k, out, count);
        case 12: return columnFixed<12, F>(taps, k, out, count);
        case 13: return columnFixed<13, F>(taps, k, out, count);
        case 14: return columnFixed<14, F>(taps, k, out, count);
        case 15: return columnFixed<15, F>(taps, k, out, count);
        case 16: return columnFixed<16, F>(taps, k, out, count);
        default: break;
    }
    return anySums<F>(taps, k, out, out, count);
}

// Bytes to floats and whole-number floats (0 .. 255) to bytes, by the instruction set's own
// conversions and packs (GCC's generic ones go through the general registers or through slow
// narrowing stores).
[[gnu::always_inline]] inline void widenBaselineBody(const uint8_t* s, float* d, size_t count) {
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(d + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(d + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(d + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(d + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    for (; x < count; ++x) d[x] = float(s[x]);
}

[[gnu::always_inline]] inline void narrowBaselineBody(const float* v, uint8_t* d, size_t count) {
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i a01 =
            _mm_packs_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + x)), _mm_cvttps_epi32(_mm_loadu_ps(v + x + 4)));
        const __m128i a23 =
            _mm_packs_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + x + 8)), _mm_cvttps_epi32(_mm_loadu_ps(v + x + 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(a01, a23));
    }
    for (; x < count; ++x) d[x] = uint8_t(int32_t(v[x]));
}

__attribute__((target("avx2"), always_inline)) inline void widenAvx2Body(const uint8_t* s, float* d, size_t count) {
    size_t x = 0;
    for (; x + 8 <= count; x += 8)
        _mm256_storeu_ps(
            d + x, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)))));
    for (; x < count; ++x) d[x] = float(s[x]);
}

__attribute__((target("avx2"), always_inline)) inline void narrowAvx2Body(const float* v, uint8_t* d, size_t count) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i a01 = _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_loadu_ps(v + x)),
                                               _mm256_cvttps_epi32(_mm256_loadu_ps(v + x + 8)));
        const __m256i a23 = _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_loadu_ps(v + x + 16)),
                                               _mm256_cvttps_epi32(_mm256_loadu_ps(v + x + 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a01, a23), order));
    }
    for (; x < count; ++x) d[x] = uint8_t(int32_t(v[x]));
}

// 512-bit forms, built from what GCC 12 compiles without a spurious maybe-uninitialised warning.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void widenAvx512Body(const uint8_t* s, float* d,
                                                                                         size_t count) {
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const I8 lo = I8(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x))));
        const I8 hi = I8(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x + 8))));
        storeF(d + x, __builtin_convertvector(
                          __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), F16));
    }
    for (; x < count; ++x) d[x] = float(s[x]);
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline void narrowAvx512Body(const float* v, uint8_t* d,
                                                                                          size_t count) {
    // The packs work within 128-bit lanes; the last step puts the 4-byte groups in order.
    const I16 order = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    size_t x = 0;
    for (; x + 64 <= count; x += 64) {
        const I16 a0 = __builtin_convertvector(loadF<F16>(v + x), I16);
        const I16 a1 = __builtin_convertvector(loadF<F16>(v + x + 16), I16);
        const I16 a2 = __builtin_convertvector(loadF<F16>(v + x + 32), I16);
        const I16 a3 = __builtin_convertvector(loadF<F16>(v + x + 48), I16);
        const __m512i a01 = _mm512_packs_epi32(__m512i(a0), __m512i(a1));
        const __m512i a23 = _mm512_packs_epi32(__m512i(a2), __m512i(a3));
        const I16 packed = I16(_mm512_packus_epi16(a01, a23));
        const I16 ordered = __builtin_shuffle(packed, order);
        std::memcpy(d + x, &ordered, 64);
    }
    for (; x < count; ++x) d[x] = uint8_t(int32_t(v[x]));
}

// The positions of the marked (untrusted) values among v[0 .. count), into at; their number. A
// group of values at x is looked at through the mask of its sign bits (marks are the only
// negative values); addMarks lists a group's, markedRest the values after the last group.
[[gnu::always_inline]] inline size_t addMarks(unsigned bits, size_t x, uint16_t* at, size_t found) {
    for (; bits; bits &= bits - 1) at[found++] = uint16_t(x + unsigned(__builtin_ctz(bits)));
    return found;
}

[[gnu::always_inline]] inline size_t markedRest(const float* v, size_t x, size_t count, uint16_t* at, size_t found) {
    for (; x < count; ++x)
        if (v[x] < 0.0f) at[found++] = uint16_t(x);
    return found;
}

[[gnu::always_inline]] inline size_t markedBaselineBody(const float* v, size_t count, uint16_t* at) {
    size_t found = 0, x = 0;
    for (; x + 4 <= count; x += 4) found = addMarks(unsigned(_mm_movemask_ps(_mm_loadu_ps(v + x))), x, at, found);
    return markedRest(v, x, count, at, found);
}

__attribute__((target("avx2"), always_inline)) inline size_t markedAvx2Body(const float* v, size_t count,
                                                                             uint16_t* at) {
    size_t found = 0, x = 0;
    for (; x + 8 <= count; x += 8) found = addMarks(unsigned(_mm256_movemask_ps(_mm256_loadu_ps(v + x))), x, at, found);
    return markedRest(v, x, count, at, found);
}

__attribute__((target("avx512f"), always_inline)) inline size_t markedAvx512Body(const float* v, size_t count,
                                                                                  uint16_t* at) {
    const __m512 zero = _mm512_setzero_ps();
    size_t found = 0, x = 0;
    for (; x + 16 <= count; x += 16)
        found = addMarks(_mm512_cmp_ps_mask(_mm512_loadu_ps(v + x), zero, _CMP_LT_OQ), x, at, found);
    return markedRest(v, x, count, at, found);
}

// The kernels for one instruction set; the loops around them call through this table once per
// chunk.
struct Kernels {
    bool (*rowSums)(const float*, const Kernel&, float*, const float**, float*, size_t);
    bool (*columnSums)(const float* const*, const Kernel&, float*, size_t);
    void (*widen)(const uint8_t*, float*, size_t);
    void (*narrow)(const float*, uint8_t*, size_t);
    size_t (*marked)(const float*, size_t, uint16_t*);
};

#define QM_BLUR_KERNELS(NAME, F, TARGET)                                                                           \
    TARGET bool rowSums##NAME(const float* e, const Kernel& k, float* acc, const float** taps, float* out,         \
                              size_t count) {                                                                      \
        return rowSumsBody<F>(e, k, acc, taps, out, count);                                                        \
    }                                                                                                              \
    TARGET bool columnSums##NAME(const float* const* taps, const Kernel& k, float* out, size_t count) {            \
        return columnSumsBody<F>(taps, k, out, count);                                                             \
    }                                                                                                              \
    TARGET void widen##NAME(const uint8_t* s, float* d, size_t count) { widen##NAME##Body(s, d, count); }          \
    TARGET void narrow##NAME(const float* v, uint8_t* d, size_t count) { narrow##NAME##Body(v, d, count); }       \
    TARGET size_t marked##NAME(const float* v, size_t count, uint16_t* at) {                                       \
        return marked##NAME##Body(v, count, at);                                                                   \
    }                                                                                                              \
    constexpr Kernels k##NAME{rowSums##NAME, columnSums##NAME, widen##NAME, narrow##NAME, marked##NAME};

QM_BLUR_KERNELS(Baseline, F4, )
QM_BLUR_KERNELS(Avx2, F8, __attribute__((target("avx2,fma"), optimize("fp-contract=fast"))))
QM_BLUR_KERNELS(Avx512, F16,
                __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,fma,prefer-vector-width=512"),
                               optimize("fp-contract=fast"))))
#undef QM_BLUR_KERNELS

// The blur's vector width on the road the engine takes.
int widestVectors() {
    const VectorIsa isa = vectorIsa();
    return isa >= VectorIsa::Avx512 ? 512 : isa == VectorIsa::Avx2 ? 256 : 128;
}

const Kernels& kernelsFor(int bits) { return bits == 512 ? kAvx512 : bits == 256 ? kAvx2 : kBaseline; }

// A band's work memory, carved from its thread's scratch.
struct Work {
    uint8_t* strips[2] = {};       // the columns left of a tile, saved before the tile left of it wrote them
    float* row = nullptr;          // one mirrored tile row
    float* ring = nullptr;         // n tile rows
    float* acc = nullptr;          // chunk sums
    uint16_t* marks = nullptr;     // positions of a chunk's untrusted sums
    const float** rows = nullptr;  // the ring rows of an output row, in tap order
    const float** taps = nullptr;  // the same at a chunk
};

// Where a band's rows come from. With a halo, the source rows just outside the band (mirrored
// about the top edge as the blur mirrors) were copied before the band's neighbours started to
// overwrite them; otherwise the source is read where it is.
struct BandSource {
    const uint8_t* src;
    const uint8_t* halo;
    size_t w;
    ptrdiff_t y0, y1, m;

    // Plane row p, for p in [y0 - m, y1 + m) and above the bottom edge; `bandRow` becomes its
    // index in the band when it is read from the band itself (which the band overwrites), else -1.
    const uint8_t* row(ptrdiff_t p, ptrdiff_t& bandRow) const {
        const ptrdiff_t r = p < 0 ? -p : p;
        bandRow = -1;
        if (halo && (p < y0 || p >= y1)) return halo + size_t(p < y0 ? p - (y0 - m) : m + (p - y1)) * w;
        if (r >= y0 && r < y1) bandRow = r - y0;
        return src + size_t(r) * w;
    }
    // Copies the rows row() takes from the halo; before this, nothing may be written.
    void fillHalo(uint8_t* store, ptrdiff_t h) const {
        for (ptrdiff_t p = y0 - m; p < y0; ++p)
            std::memcpy(store + size_t(p - (y0 - m)) * w, src + size_t(p < 0 ? -p : p) * w, w);
        for (ptrdiff_t p = y1; p < std::min(y1 + m, h); ++p)
            std::memcpy(store + size_t(m + (p - y1)) * w, src + size_t(p) * w, w);
    }
};

// The tiles across the plane: as wide as the ring allows, their edges on multiples of 16 pixels,
// and each at least twice the window's reach, so that a tile's mirrored columns at the right edge
// lie within itself and its columns on the left within the tile before it.
struct Tiles {
    size_t count = 1, w = 0;
    size_t start(size_t t) const { return t == 0 ? 0 : t >= count ? w : w * t / count / 16 * 16; }
    size_t widest() const { return (w + count - 1) / count + 16; }
};

// The row sums of source row s over the columns [x0, x0 + tw), as floats into d. Writing in
// place, the m columns left of the tile come from `left` (the tile before has overwritten them),
// and the m columns the next tile will need from here are saved to `save`; either may be null.
void rowTile(const uint8_t* s, const uint8_t* left, uint8_t* save, size_t w, size_t x0, size_t tw, const Kernel& k,
             const Kernels& fn, Work& wk, float* d) {
    const ptrdiff_t m = k.half;
    const ptrdiff_t from = ptrdiff_t(x0) - m, to = ptrdiff_t(x0 + tw) + m;  // mirrored columns [from, to)
    const ptrdiff_t inFrom = std::max<ptrdiff_t>(from, 0), inTo = std::min<ptrdiff_t>(to, ptrdiff_t(w));
    float* e = wk.row;  // e[i] is column from + i
    if (save) std::memcpy(save, s + x0 + tw - size_t(m), size_t(m));
    if (left) {
        fn.widen(left, e, size_t(m));
        fn.widen(s + x0, e + m, size_t(inTo) - x0);
    } else {
        fn.widen(s + inFrom, e + (inFrom - from), size_t(inTo - inFrom));
    }
    for (ptrdiff_t c = from; c < 0; ++c) e[c - from] = float(s[-c]);
    for (ptrdiff_t c = ptrdiff_t(w); c < to; ++c) e[c - from] = float(s[2 * (ptrdiff_t(w) - 1) - c]);
    for (size_t cx = 0; cx < tw; cx += kChunk) {
        const size_t count = std::min(kChunk, tw - cx);
        if (!fn.rowSums(e + m + cx, k, wk.acc, wk.taps, d + cx, count)) continue;
        const size_t marks = fn.marked(d + cx, count, wk.marks);
        for (size_t i = 0; i < marks; ++i) {
            const size_t x = cx + wk.marks[i];
            const float* t = e + x;
            d[x] = float(exactTapSum(k.wt, k.n, [t](int j) { return t[j]; }));
        }
    }
}

// Output rows [y0, y1) over the tile t. The ring holds the row sums of extended row E (E = 0 ..
// h + 2m - 1, plane row E - m mirrored) in slot E mod n; output row y takes the extended rows
// y .. y + 2m. Extended rows below the plane are copies of slots still in the ring.
void blurTile(const BandSource& source, uint8_t* out, size_t h, const Tiles& tiles, size_t t, bool inPlace,
              size_t ringStride, const Kernel& k, const Kernels& fn, Work& wk) {
    const size_t m = size_t(k.half), n = size_t(k.n), w = source.w;
    const size_t y0 = size_t(source.y0), y1 = size_t(source.y1);
    const size_t x0 = tiles.start(t), tw = tiles.start(t + 1) - x0;
    // Tile t reads the strip tile t - 1 saved, and saves the next one in the other.
    const uint8_t* leftStrip = inPlace && t > 0 && m > 0 ? wk.strips[t % 2] : nullptr;
    uint8_t* saveStrip = inPlace && t + 1 < tiles.count && m > 0 ? wk.strips[(t + 1) % 2] : nullptr;
    auto slot = [&](size_t e) { return wk.ring + (e % n) * ringStride; };
    for (size_t e = y0; e < y1 + 2 * m; ++e) {
        float* d = slot(e);
        if (e >= h + m) {
            std::memcpy(d, slot(2 * (h - 1 + m) - e), tw * sizeof(float));
        } else {
            ptrdiff_t bandRow;
            const uint8_t* s = source.row(ptrdiff_t(e) - ptrdiff_t(m), bandRow);
            const bool own = bandRow >= 0;
            rowTile(s, own && leftStrip ? leftStrip + size_t(bandRow) * m : nullptr,
                    own && saveStrip ? saveStrip + size_t(bandRow) * m : nullptr, w, x0, tw, k, fn, wk, d);
        }
        if (e < y0 + 2 * m) continue;
        const size_t y = e - 2 * m;
        uint8_t* o = out + y * w + x0;
        for (size_t j = 0, r = y % n; j < n; ++j, r = r + 1 == n ? 0 : r + 1) wk.rows[j] = wk.ring + r * ringStride;
        for (size_t cx = 0; cx < tw; cx += kChunk) {
            const size_t count = std::min(kChunk, tw - cx);
            for (size_t j = 0; j < n; ++j) wk.taps[j] = wk.rows[j] + cx;
            float* v = wk.acc;
            if (fn.columnSums(wk.taps, k, v, count)) {
                const float* const* taps = wk.taps;
                const size_t marks = fn.marked(v, count, wk.marks);
                for (size_t i = 0; i < marks; ++i) {
                    const size_t x = wk.marks[i];
                    v[x] = float(exactTapSum(k.wt, k.n, [taps, x](int j) { return taps[j][x]; }));
                }
            }
            fn.narrow(v, o + cx, count);
        }
    }
}

size_t roundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// The blur of a plane that is c everywhere: both passes of the defining sums.
uint8_t blurOfFlat(const Kernel& k, uint8_t c) {
    const uint8_t row = exactTapSum(k.wt, k.n, [c](int) { return c; });
    return exactTapSum(k.wt, k.n, [row](int) { return row; });
}

// A run of output rows [y0, y1) that one thread does: blurred, or (fill >= 0) set to that value.
struct Span {
    size_t y0, y1;
    int fill;
};
thread_local std::vector<Span> tSpans;

// The work of a blur as runs of rows. An output row whose taps (the rows from m above it to m
// below, mirrored rows among them) all hold one value c is the blur of c: flat parts of a plane
// (paper, a saturated plane) cost a scan, not a blur. The other rows are cut into bands, as many
// as threads or twice as many where they stay long beside the window (each band works 2m rows
// more), so that a slow thread's band is a small share; the bands shrink from the first to the
// last, so that the threads finish together. False when the plan could not be held.
bool planSpans(const uint8_t* src, size_t w, size_t h, size_t m, const Kernel& k, bool inPlace, int team,
               std::vector<Span>& spans) {
    thread_local std::vector<int> tRunStart;
    try {
        tRunStart.resize(h);
        spans.clear();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each row's value, or -1 (a few samples settle most rows that are not flat); then, for each
    // flat row, where its run of rows of that value starts (-1 for the others).
    int* runStart = tRunStart.data();
    parallelRows(int64_t(h), double(w) / 16, [=](int64_t y0, int64_t y1) {
        for (size_t y = size_t(y0); y < size_t(y1); ++y) {
            const uint8_t* r = src + y * w;
            const bool flat = r[0] == r[w / 2] && r[0] == r[w - 1] && r[0] == r[w / 4] && r[0] == r[w - 1 - w / 4] &&
                              (w == 1 || std::memcmp(r, r + 1, w - 1) == 0);
            runStart[y] = flat ? int(r[0]) : -1;
        }
    });
    for (size_t y = 0; y < h; ++y) {
        const int v = runStart[y];
        const bool goesOn = y > 0 && runStart[y - 1] >= 0 && src[(y - 1) * w] == v;
        runStart[y] = v < 0 ? -1 : goesOn ? runStart[y - 1] : int(y);
    }
    // The value all taps of output row y hold, or -1: rows max(0, y - m) .. min(h - 1, y + m)
    // hold every tap (the mirrored ones lie within them).
    auto flatAt = [&](size_t y) {
        const size_t lo = y >= m ? y - m : 0, hi = std::min(h - 1, y + m);
        return runStart[hi] >= 0 && size_t(runStart[hi]) <= lo ? int(src[hi * w]) : -1;
    };
    size_t blurred = 0;
    try {
        for (size_t y = 0; y < h;) {
            const int c = flatAt(y);
            size_t end = y + 1;
            while (end < h && flatAt(end) == c) ++end;
            if (c < 0) blurred += end - y;
            const int fill = c < 0 ? -1 : int(blurOfFlat(k, uint8_t(c)));
            if (c < 0 || !inPlace || fill != c) spans.push_back({y, end, fill});
            y = end;
        }
        if (blurred == 0) return true;
        const size_t bands =
            team <= 1 ? 1
                      : std::min(blurred, std::clamp(blurred / std::max<size_t>(16 * m, 1), size_t(team), 2 * size_t(team)));
        // Each run of blurred rows takes its share of the bands, at least one; the bands go first.
        std::vector<Span> cut;
        for (const Span& s : spans) {
            if (s.fill >= 0) continue;
            const size_t rows = s.y1 - s.y0;
            const size_t share = std::clamp<size_t>((bands * rows + blurred / 2) / blurred, 1, rows);
            auto start = [&](size_t b) {
                return s.y0 + size_t(shrinkingBandStart(int64_t(rows), int64_t(share), int64_t(b)));
            };
            for (size_t b = 0; b < share; ++b) cut.push_back({start(b), start(b + 1), -1});
        }
        for (const Span& s : spans)
            if (s.fill >= 0) cut.push_back(s);
        spans.swap(cut);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

int blurVectorWidth() { return widestVectors(); }

bool blurBytePlane(uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int n) {
    const StageTimer timer(RenderStage::Blur);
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
    k.limit = 0.5f - k.margin;
    const Kernels& fn = kernelsFor(widestVectors());

    const size_t w = size_t(width), h = size_t(height), m = size_t(half);
    uint8_t* out = dst ? dst : src;
    const bool inPlace = out == src;
    Tiles tiles;
    tiles.w = w;
    const size_t most = std::max(kRingBytes / (size_t(n) * sizeof(float)), 4 * m + 64);
    tiles.count = (w + most - 1) / most;
    const size_t ringStride = tiles.widest();

    const int team = teamFor(4.0 * double(w) * double(h));
    // The caller's plan, which the helpers read through this reference.
    std::vector<Span>& spans = tSpans;
    if (!planSpans(src, w, h, m, k, inPlace, team, spans)) {
        DisposePtr(wide);
        engineOutOfMemory();
        return false;
    }
    const size_t bands = spans.size();
    auto bandOf = [&](size_t b) {
        return BandSource{src, nullptr, w, ptrdiff_t(spans[b].y0), ptrdiff_t(spans[b].y1), ptrdiff_t(m)};
    };
    // Writing in place, a band's neighbours overwrite the rows it reads beyond its edges: every
    // band's are copied first, before anyone writes.
    const size_t haloBytes = inPlace && bands > 1 ? roundUp(2 * m * w, 64) : 0;
    uint8_t* halos = nullptr;
    if (haloBytes) {
        halos = static_cast<uint8_t*>(gHalos.get(checkedBufferSize(bands, haloBytes)));
        if (!halos) {
            DisposePtr(wide);
            engineOutOfMemory();
            return false;
        }
        parallelRows(int64_t(bands), double(haloBytes), [&](int64_t b0, int64_t b1) {
            for (int64_t b = b0; b < b1; ++b)
                if (spans[size_t(b)].fill < 0) bandOf(size_t(b)).fillHalo(halos + size_t(b) * haloBytes, ptrdiff_t(h));
        });
    }
    std::atomic<bool> failed{false};
    parallelBands(int64_t(bands), team, [&](int64_t b) {
        if (const int fill = spans[size_t(b)].fill; fill >= 0) {
            std::memset(out + spans[size_t(b)].y0 * w, fill, (spans[size_t(b)].y1 - spans[size_t(b)].y0) * w);
            return;
        }
        BandSource source = bandOf(size_t(b));
        if (halos) source.halo = halos + size_t(b) * haloBytes;
        const size_t bandRows = size_t(source.y1 - source.y0);
        // A tile overwrites the columns the next tile reads.
        const size_t stripBytes = inPlace && tiles.count > 1 ? roundUp(bandRows * m, 64) : 0;
        const size_t rowBytes = roundUp((ringStride + 2 * m) * sizeof(float), 64);
        const size_t ringBytes = roundUp(size_t(n) * ringStride * sizeof(float), 64);
        const size_t accBytes = kChunk * sizeof(float);
        const size_t tapBytes = roundUp(size_t(n) * sizeof(const float*), 64);
        const size_t markBytes = roundUp(kChunk * sizeof(uint16_t), 64);
        auto* base = static_cast<char*>(
            tScratch.get(2 * stripBytes + rowBytes + ringBytes + accBytes + markBytes + 2 * tapBytes));
        if (!base) {
            failed = true;
            return;
        }
        char* at = base;
        auto take = [&at](size_t bytes) {
            char* p = at;
            at += bytes;
            return p;
        };
        Work wk;
        wk.strips[0] = reinterpret_cast<uint8_t*>(take(stripBytes));
        wk.strips[1] = reinterpret_cast<uint8_t*>(take(stripBytes));
        wk.row = reinterpret_cast<float*>(take(rowBytes));
        wk.ring = reinterpret_cast<float*>(take(ringBytes));
        wk.acc = reinterpret_cast<float*>(take(accBytes));
        wk.marks = reinterpret_cast<uint16_t*>(take(markBytes));
        wk.rows = reinterpret_cast<const float**>(take(tapBytes));
        wk.taps = reinterpret_cast<const float**>(take(tapBytes));
        if (bandRows)
            for (size_t tile = 0; tile < tiles.count; ++tile)
                blurTile(source, out, h, tiles, tile, inPlace, ringStride, k, fn, wk);
    });
    DisposePtr(wide);
    if (failed) {
        engineOutOfMemory();
        return false;
    }
    return true;
}
