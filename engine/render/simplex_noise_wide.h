// SimplexNoise1234::noise eight points at a time in AVX2 registers and sixteen at a time in
// AVX-512 ones, for the kernels of those roads. Inline, so that a caller's loop keeps its points
// in registers; the same bits as the scalar noise lane by lane.
//
// The arithmetic is written once, over the lanes of a road (Lanes8, Lanes16: the road's vector
// types and the few operations whose instructions differ, its masks above all). What differs
// between the roads is how a corner's hash is read: perm[ii + perm[jj]] & 7 (and the like), a
// lookup of a byte, then one of three bits. AVX2 reads the bits of a cell's four corners at once
// from SimplexNoise1234::cellHashes (128 KiB, but the few cells a row of points visits stay in
// the first cache level), a two-byte load a lane. AVX-512 reads the three bits from
// SimplexNoise1234::permNibbles, 256 nibbles in two registers, and the bytes by dword permutes
// over the table's 256 bytes; with VBMI, byte permutes read both.
//
// The bodies carry no instruction set of their own: they are inlined into a function of the
// road's, marked QM_FLATTEN so that every call in it is inlined, the lanes' operations among them.
// So the VBMI permutes are inlined only where that road is taken, and no vector crosses a call
// between functions of different instruction sets (a file that builds the bodies can leave out
// GCC's -Wpsabi notes on their vectors, as the blur does).
#pragma once

#include <cstdint>

#include "simplex_noise.h"
#include "vector_isa.h"

#if QM_VECTOR_ROADS

#include <immintrin.h>

// GCC 12 takes the intrinsics' deliberately undefined registers for uninitialised variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Every call inside the function is inlined, also calls whose road is wider than the callee's
// own but not than the function's.
#define QM_FLATTEN __attribute__((flatten))
#define QM_INLINE_ALWAYS inline __attribute__((always_inline))

namespace simplex_wide {

// The skew and unskew factors in double, as the scalar noise takes its products and sums.
inline constexpr double kF2 = 0.366025403, kG2 = 0.211324865, kLastCorner = 0.42264973;

// The double steps float(double(v) * k) and float(double(a) + k) cost the wide noise half its
// time in conversions. In single precision, with k as the sum of two floats (kHigh + kLow), they
// give the same float: the product v kHigh and its rounding error by FMA, plus v kLow, for every
// |v| from 2^-100 on (kF2) and every whole v up to 2^24 (kG2); the sum a + kHigh and its error by
// two-sum, plus kLow, for every |a| below 2^24 but four below 2^-24 (kG2 and kLastCorner), where
// the two roundings of the double step meet a tie. The tests go through all these floats. A
// group of points with a value outside those ranges takes the double steps.
template <double k>
inline constexpr float kHigh = float(k);
template <double k>
inline constexpr float kLow = float(k - double(kHigh<k>));
// Bounds of the single-precision steps as float bits: |x| and |y| below 2^22 (so that |i + j|,
// t's whole number, stays below 2^24), |x + y| from 2^-100 on, and the sums' terms from 2^-24 on.
inline constexpr int32_t kCoordinateBound = 0x4A800000, kLeastProduct = 0x0D800000, kLeastTerm = 0x33800000;
// The noise's domain, |x| and |y| below 2^24, as float bits: NaN's lie beyond it, as they do
// outside a float comparison.
inline constexpr int32_t kDomainBound = 0x4B800000;

// productOf<W> and sumOf<W> (the steps above) for registers of W lanes, in the compiler's
// operators on them (the intrinsics' own); fma(a, b, -p) is a b - p rounded once.
#define QM_SINGLE_STEPS(W, V, TARGET, SET1, FMA)                   \
    template <double k>                                            \
    TARGET QM_INLINE_ALWAYS V productOf##W(V v) {                  \
        const V high = SET1(kHigh<k>);                             \
        const V p = v * high;                                      \
        return p + FMA(v, SET1(kLow<k>), FMA(v, high, -p));        \
    }                                                              \
    template <double k>                                            \
    TARGET QM_INLINE_ALWAYS V sumOf##W(V a) {                      \
        const V high = SET1(kHigh<k>);                             \
        const V s = a + high, b = s - a;                           \
        return s + (((a - (s - b)) + (high - b)) + SET1(kLow<k>)); \
    }

// --- The roads' lanes ---------------------------------------------------------------------

// Lanes of 32 bits for the integer steps, unsigned so that their sums and differences wrap as the
// instructions' do (a signed lane's overflow is undefined); the intrinsics read them as they read
// their own registers.
typedef uint32_t Bits8 __attribute__((vector_size(32)));
typedef uint32_t Bits16 __attribute__((vector_size(64)));

template <class L>
struct Cell;

// float(double(v) * k) or float(double(v) + k) for eight lanes, in two halves of four doubles.
QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256 viaDouble8(__m256 v, __m256d k, bool add) {
    __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v)), hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    lo = add ? _mm256_add_pd(lo, k) : _mm256_mul_pd(lo, k);
    hi = add ? _mm256_add_pd(hi, k) : _mm256_mul_pd(hi, k);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

// The same in single precision, within the bounds above (QM_SINGLE_STEPS).
QM_SINGLE_STEPS(8, __m256, QM_TARGET_AVX2, _mm256_set1_ps, _mm256_fmadd_ps)

// AVX2: eight lanes; a mask is a lane of all ones or all zeros. The masks of the arithmetic (M)
// are float lanes, as the float operations that take them read them: held as integer lanes they
// were spilled and reloaded as integers, and the noise ran some 3 % slower. A group's lanes
// (Live) are integer lanes, as the loads and stores read them.
struct Lanes8 {
    using F = __m256;
    using I = Bits8;
    using M = __m256;
    using Live = Bits8;
    static constexpr size_t W = 8;

    // The first n lanes of a group (n at most W).
    struct Group {
        size_t n;
        Live live;
    };
    QM_TARGET_AVX2 static Group group(size_t n) {
        return {n, Live(_mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))};
    }
    // Whole groups are loaded and stored plainly (masked stores are slow on many processors); a
    // group's missing lanes are loaded as 0 and not stored.
    QM_TARGET_AVX2 static F load(const float* p) { return _mm256_loadu_ps(p); }
    QM_TARGET_AVX2 static F load(const float* p, const Group& g) { return _mm256_maskload_ps(p, __m256i(g.live)); }
    QM_TARGET_AVX2 static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    QM_TARGET_AVX2 static void store(float* p, F v, const Group& g) {
        if (g.n == W)
            _mm256_storeu_ps(p, v);
        else
            _mm256_maskstore_ps(p, __m256i(g.live), v);
    }
    QM_TARGET_AVX2 static void store(int32_t* p, I v, const Group& g) {
        if (g.n == W)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), __m256i(v));
        else
            _mm256_maskstore_epi32(p, __m256i(g.live), __m256i(v));
    }

    QM_TARGET_AVX2 static F splat(float v) { return _mm256_set1_ps(v); }
    QM_TARGET_AVX2 static I splat(int32_t v) { return I(_mm256_set1_epi32(v)); }
    template <int kPredicate>
    QM_TARGET_AVX2 static M compare(F a, F b) {
        return _mm256_cmp_ps(a, b, kPredicate);
    }
    QM_TARGET_AVX2 static M less(I a, I b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(__m256i(b), __m256i(a))); }
    QM_TARGET_AVX2 static M either(M a, M b) { return _mm256_or_ps(a, b); }
    QM_TARGET_AVX2 static bool any(M m) { return !_mm256_testz_si256(_mm256_castps_si256(m), _mm256_castps_si256(m)); }
    // m ? yes : no, lane by lane.
    QM_TARGET_AVX2 static F select(M m, F yes, F no) { return _mm256_blendv_ps(no, yes, m); }
    QM_TARGET_AVX2 static I select(M m, I yes, I no) {
        return I(_mm256_blendv_epi8(__m256i(no), __m256i(yes), _mm256_castps_si256(m)));
    }
    // v where m holds, 0 elsewhere; keepNot: where it does not.
    QM_TARGET_AVX2 static F keep(M m, F v) { return _mm256_and_ps(m, v); }
    QM_TARGET_AVX2 static F keepNot(M m, F v) { return _mm256_andnot_ps(m, v); }
    QM_TARGET_AVX2 static I keep(Live m, I v) { return m & v; }
    QM_TARGET_AVX2 static F toFloat(I v) { return _mm256_cvtepi32_ps(__m256i(v)); }
    QM_TARGET_AVX2 static I truncate(F v) { return I(_mm256_cvttps_epi32(v)); }
    // A float's bits without its sign.
    QM_TARGET_AVX2 static I absBits(F v) { return I(v) & 0x7FFFFFFF; }
    // floor as the scalar noise takes it: trunc, one lower for v <= 0 (the mask is -1).
    QM_TARGET_AVX2 static I floor(F v) {
        return truncate(v) + I(_mm256_castps_si256(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NGT_UQ)));
    }
    QM_TARGET_AVX2 static I max(I a, I b) { return I(_mm256_max_epi32(__m256i(a), __m256i(b))); }
    QM_TARGET_AVX2 static I min(I a, I b) { return I(_mm256_min_epi32(__m256i(a), __m256i(b))); }

    // The double steps and their single-precision forms.
    QM_TARGET_AVX2 static F viaDouble(F v, double k, bool add) { return viaDouble8(v, _mm256_set1_pd(k), add); }
    QM_TARGET_AVX2 static F timesViaDouble(I v, double k) {
        const __m256d kk = _mm256_set1_pd(k);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(__m256i(v))), kk));
        const __m128 hi =
            _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(__m256i(v), 1)), kk));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    template <double k>
    QM_TARGET_AVX2 static F product(F v) {
        return productOf8<k>(v);
    }
    template <double k>
    QM_TARGET_AVX2 static F sum(F v) {
        return sumOf8<k>(v);
    }

    // The gradient's factors of x and y for a hash in each lane's low three bits (the permutes
    // read no more), from eight-entry tables as the scalar noise takes them.
    QM_TARGET_AVX2 static void gradient(I hash, F& gx, F& gy) {
        const __m256 kX = _mm256_setr_ps(1, -1, 1, -1, 2, 2, -2, -2), kY = _mm256_setr_ps(2, 2, -2, -2, 1, -1, 1, -1);
        gx = _mm256_permutevar8x32_ps(kX, __m256i(hash));
        gy = _mm256_permutevar8x32_ps(kY, __m256i(hash));
    }

    static Cell<Lanes8> cellViaDouble(F x, F y);
};

// float(double(v) * k) or float(double(v) + k) for sixteen lanes, in two halves of eight doubles.
QM_TARGET_AVX512 QM_INLINE_ALWAYS __m512 viaDouble16(__m512 v, __m512d k, bool add) {
    __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(v));
    __m512d hi = _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1));
    lo = add ? _mm512_add_pd(lo, k) : _mm512_mul_pd(lo, k);
    hi = add ? _mm512_add_pd(hi, k) : _mm512_mul_pd(hi, k);
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1);
}

QM_SINGLE_STEPS(16, __m512, QM_TARGET_AVX512, _mm512_set1_ps, _mm512_fmadd_ps)

// AVX-512: sixteen lanes; a mask is a mask register.
struct Lanes16 {
    using F = __m512;
    using I = Bits16;
    using M = __mmask16;
    using Live = __mmask16;
    static constexpr size_t W = 16;

    struct Group {
        size_t n;
        Live live;
    };
    QM_TARGET_AVX512 static Group group(size_t n) { return {n, __mmask16((1u << n) - 1)}; }
    QM_TARGET_AVX512 static F load(const float* p) { return _mm512_loadu_ps(p); }
    QM_TARGET_AVX512 static F load(const float* p, const Group& g) { return _mm512_maskz_loadu_ps(g.live, p); }
    QM_TARGET_AVX512 static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
    QM_TARGET_AVX512 static void store(float* p, F v, const Group& g) { _mm512_mask_storeu_ps(p, g.live, v); }
    QM_TARGET_AVX512 static void store(int32_t* p, I v, const Group& g) {
        _mm512_mask_storeu_epi32(p, g.live, __m512i(v));
    }

    QM_TARGET_AVX512 static F splat(float v) { return _mm512_set1_ps(v); }
    QM_TARGET_AVX512 static I splat(int32_t v) { return I(_mm512_set1_epi32(v)); }
    template <int kPredicate>
    QM_TARGET_AVX512 static M compare(F a, F b) {
        return _mm512_cmp_ps_mask(a, b, kPredicate);
    }
    QM_TARGET_AVX512 static M less(I a, I b) { return _mm512_cmplt_epi32_mask(__m512i(a), __m512i(b)); }
    QM_TARGET_AVX512 static M either(M a, M b) { return __mmask16(a | b); }
    QM_TARGET_AVX512 static bool any(M m) { return m != 0; }
    QM_TARGET_AVX512 static F select(M m, F yes, F no) { return _mm512_mask_blend_ps(m, no, yes); }
    QM_TARGET_AVX512 static I select(M m, I yes, I no) {
        return I(_mm512_mask_blend_epi32(m, __m512i(no), __m512i(yes)));
    }
    QM_TARGET_AVX512 static F keep(M m, F v) { return _mm512_maskz_mov_ps(m, v); }
    QM_TARGET_AVX512 static F keepNot(M m, F v) { return _mm512_maskz_mov_ps(_knot_mask16(m), v); }
    QM_TARGET_AVX512 static I keep(M m, I v) { return I(_mm512_maskz_mov_epi32(m, __m512i(v))); }
    QM_TARGET_AVX512 static F toFloat(I v) { return _mm512_cvtepi32_ps(__m512i(v)); }
    QM_TARGET_AVX512 static I truncate(F v) { return I(_mm512_cvttps_epi32(v)); }
    QM_TARGET_AVX512 static I absBits(F v) { return I(v) & 0x7FFFFFFF; }
    QM_TARGET_AVX512 static I floor(F v) {
        const __m512i t = _mm512_cvttps_epi32(v);
        const __mmask16 positive = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OQ);
        return I(_mm512_mask_sub_epi32(t, _knot_mask16(positive), t, _mm512_set1_epi32(1)));
    }
    QM_TARGET_AVX512 static I max(I a, I b) { return I(_mm512_max_epi32(__m512i(a), __m512i(b))); }
    QM_TARGET_AVX512 static I min(I a, I b) { return I(_mm512_min_epi32(__m512i(a), __m512i(b))); }

    QM_TARGET_AVX512 static F viaDouble(F v, double k, bool add) { return viaDouble16(v, _mm512_set1_pd(k), add); }
    QM_TARGET_AVX512 static F timesViaDouble(I v, double k) {
        const __m512d kk = _mm512_set1_pd(k);
        const __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(__m512i(v))), kk));
        const __m256 hi =
            _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(__m512i(v), 1)), kk));
        return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
    }
    template <double k>
    QM_TARGET_AVX512 static F product(F v) {
        return productOf16<k>(v);
    }
    template <double k>
    QM_TARGET_AVX512 static F sum(F v) {
        return sumOf16<k>(v);
    }

    // The gradient's factors for a hash in 0..7.
    QM_TARGET_AVX512 static void gradient(I hash, F& gx, F& gy) {
        const __m512 kX = _mm512_setr_ps(1, -1, 1, -1, 2, 2, -2, -2, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m512 kY = _mm512_setr_ps(2, 2, -2, -2, 1, -1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
        gx = _mm512_permutexvar_ps(__m512i(hash), kX);
        gy = _mm512_permutexvar_ps(__m512i(hash), kY);
    }

    static Cell<Lanes16> cellViaDouble(F x, F y);
};

// --- The noise, once for every road ------------------------------------------------------

// What the corners of W points share: their offsets from the three corners, the cell, the
// triangle (lower: the middle corner is (1, 0), else (0, 1)) and whether they lie in the noise's
// domain.
template <class L>
struct Cell {
    typename L::F x0, y0, x1, y1, x2, y2;
    typename L::I i, j;
    typename L::M lower, inside;
};

// The cell of W points with the double steps (kDouble) or their single-precision forms; these
// also set `doubtful` on the lanes outside the forms' bounds.
template <class L, bool kDouble>
QM_INLINE_ALWAYS Cell<L> cellSteps(const typename L::F& x, const typename L::F& y, typename L::M& doubtful) {
    using F = typename L::F;
    using I = typename L::I;
    using M = typename L::M;
    Cell<L> c;
    const I larger = L::max(L::absBits(x), L::absBits(y));  // of |x| and |y|, as bits
    c.inside = L::less(larger, L::splat(kDomainBound));
    const F v = x + y;
    F s;
    if constexpr (kDouble)
        s = L::viaDouble(v, kF2, false);
    else
        s = L::template product<kF2>(v);
    c.i = L::floor(x + s);
    c.j = L::floor(y + s);
    const I ij = c.i + c.j;
    F t;
    if constexpr (kDouble)
        t = L::timesViaDouble(ij, kG2);
    else
        t = L::template product<kG2>(L::toFloat(ij));
    c.x0 = x - (L::toFloat(c.i) - t);
    c.y0 = y - (L::toFloat(c.j) - t);
    c.lower = L::template compare<_CMP_GT_OQ>(c.x0, c.y0);
    const F one = L::splat(1.0f);
    const F a1 = c.x0 - L::keep(c.lower, one);
    const F b1 = c.y0 - L::keepNot(c.lower, one);
    const F a2 = c.x0 - one, b2 = c.y0 - one;
    if constexpr (kDouble) {
        c.x1 = L::viaDouble(a1, kG2, true);
        c.y1 = L::viaDouble(b1, kG2, true);
        c.x2 = L::viaDouble(a2, kLastCorner, true);
        c.y2 = L::viaDouble(b2, kLastCorner, true);
    } else {
        c.x1 = L::template sum<kG2>(a1);
        c.y1 = L::template sum<kG2>(b1);
        c.x2 = L::template sum<kLastCorner>(a2);
        c.y2 = L::template sum<kLastCorner>(b2);
        // NaN and infinite coordinates fall outside the first bound. A term less one is 0 or at
        // least 2^-24 (exact near 1, far from 0 elsewhere): only those less nothing are looked at.
        const I least = L::min(L::absBits(a1), L::absBits(b1));
        const M far = L::less(L::splat(kCoordinateBound - 1), larger);
        doubtful = L::either(L::either(far, L::less(L::absBits(v), L::splat(kLeastProduct))),
                             L::less(least, L::splat(kLeastTerm)));
    }
    return c;
}

// The cell, by the double steps where a lane needs them.
template <class L>
QM_INLINE_ALWAYS Cell<L> cell(const typename L::F& x, const typename L::F& y) {
    typename L::M doubtful;
    // One object returned, so that it stays in registers.
    Cell<L> c = cellSteps<L, false>(x, y, doubtful);
    if (L::any(doubtful)) [[unlikely]]
        c = L::cellViaDouble(x, y);
    return c;
}

// Kept out of the callers' loops: few points ever need it.
QM_TARGET_AVX2 __attribute__((noinline)) QM_FLATTEN inline Cell<Lanes8> Lanes8::cellViaDouble(F x, F y) {
    M unused;
    return cellSteps<Lanes8, true>(x, y, unused);
}

QM_TARGET_AVX512 __attribute__((noinline)) QM_FLATTEN inline Cell<Lanes16> Lanes16::cellViaDouble(F x, F y) {
    M unused;
    return cellSteps<Lanes16, true>(x, y, unused);
}

// A corner's part, its hash as the road's gradient() reads it.
template <class L>
QM_INLINE_ALWAYS typename L::F cornerPart(const typename L::F& x, const typename L::F& y, const typename L::I& hash) {
    using F = typename L::F;
    F gx, gy;
    L::gradient(hash, gx, gy);
    F t = (L::splat(0.5f) - x * x) - y * y;
    const typename L::M reaches = L::template compare<_CMP_NLT_UQ>(t, L::splat(0.0f));
    t = t * t;
    const F grad = gx * x + gy * y;
    return L::keep(reaches, (t * t) * grad);
}

// The noise at W points; Hashes::of gives the corners' hashes on its road.
template <class L, class Hashes>
QM_INLINE_ALWAYS typename L::F noise(const typename L::F& x, const typename L::F& y) {
    const Cell<L> c = cell<L>(x, y);
    typename L::I h0, h1, h2;
    Hashes::of(c, h0, h1, h2);
    const typename L::F n0 = cornerPart<L>(c.x0, c.y0, h0);
    const typename L::F n1 = cornerPart<L>(c.x1, c.y1, h1);
    const typename L::F n2 = cornerPart<L>(c.x2, c.y2, h2);
    return L::keep(c.inside, L::splat(40.0f) * ((n0 + n1) + n2));
}

// The noise at n points from x, y into out, a road's groups at a time.
template <class L, class Hashes>
QM_INLINE_ALWAYS void noiseMany(const float* x, const float* y, float* out, size_t n) {
    size_t k = 0;
    for (; k + L::W <= n; k += L::W) L::store(out + k, noise<L, Hashes>(L::load(x + k), L::load(y + k)));
    if (k < n) {
        const typename L::Group last = L::group(n - k);
        L::store(out + k, noise<L, Hashes>(L::load(x + k, last), L::load(y + k, last)), last);
    }
}

// --- The hashes of each road ---------------------------------------------------------------

// AVX2: the four corner hashes of the cells (ii, jj) (SimplexNoise1234::cellHashes), by two-byte
// loads at indices taken two to a general register, packed four to one. No gather: it is slow on
// many processors, the more so on Intel's with the gather data-sampling fix.
struct TableHashes {
    QM_TARGET_AVX2 static Bits8 cellHashes(Bits8 i, Bits8 j) {
        const __m256i bytes = _mm256_set1_epi32(0xFF);
        const __m256i at = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(__m256i(j), bytes), 8),
                                           _mm256_and_si256(__m256i(i), bytes));
        const __m128i lo = _mm256_castsi256_si128(at), hi = _mm256_extracti128_si256(at, 1);
        const uint64_t q[4] = {uint64_t(_mm_cvtsi128_si64(lo)), uint64_t(_mm_extract_epi64(lo, 1)),
                               uint64_t(_mm_cvtsi128_si64(hi)), uint64_t(_mm_extract_epi64(hi, 1))};
        const uint16_t* cells = SimplexNoise1234::cellHashes.data();
        auto pair = [cells](uint64_t two) { return uint64_t(cells[uint32_t(two)]) | uint64_t(cells[two >> 32]) << 16; };
        const uint64_t l = pair(q[0]) | pair(q[1]) << 32, h = pair(q[2]) | pair(q[3]) << 32;
        return Bits8(_mm256_cvtepu16_epi32(_mm_set_epi64x(int64_t(h), int64_t(l))));
    }
    // The corners' hashes in bits 0 .. 2 (the first), 3 .. 5 (the middle, either one) and 9 .. 11
    // (the last) of a cell's bits, moved down to the lanes' low bits.
    QM_TARGET_AVX2 static void of(const Cell<Lanes8>& c, Bits8& h0, Bits8& h1, Bits8& h2) {
        const Bits8 hashes = cellHashes(c.i, c.j);
        h0 = hashes;
        h1 = Lanes8::select(c.lower, hashes, hashes >> 3) >> 3;
        h2 = hashes >> 9;
    }
};

// A 256-byte table looked up at the bytes of an index register (all sixty-four, or the low
// sixteen for the noise), by byte permutes over its two halves. Whole bytes wrap as the noise's
// doubled permutation table reads.
struct ByteTable {
    __m512i a, b, c, d;
};

QM_TARGET_VBMI QM_INLINE_ALWAYS ByteTable byteTable(const uint8_t* table) {
    return {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
            _mm512_loadu_si512(table + 192)};
}

QM_TARGET_VBMI QM_INLINE_ALWAYS __m512i lookUp(const ByteTable& t, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(t.a, index, t.b);
    const __m512i high = _mm512_permutex2var_epi8(t.c, index, t.d);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// The three corners' hashes (0..7) with VBMI: byte permutes over the permutation table. The
// hashes ii + perm[jj] and the like wrap at 256 as the doubled table reads.
struct VbmiHashes {
    QM_TARGET_VBMI static inline void of(const Cell<Lanes16>& c, Bits16& h0, Bits16& h1, Bits16& h2) {
        const ByteTable table = byteTable(SimplexNoise1234::perm.data());
        const __m512i ii = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(__m512i(c.i)));
        const __m512i jj = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(__m512i(c.j)));
        const __m512i byteOne = _mm512_set1_epi8(1);
        const __m512i a = _mm512_maskz_mov_epi8(__mmask64(c.lower), byteOne);  // i1 by byte lane
        const __m512i b0 = lookUp(table, _mm512_add_epi8(ii, lookUp(table, jj)));
        const __m512i b1 = lookUp(table, _mm512_add_epi8(_mm512_add_epi8(ii, a),
                                                         lookUp(table, _mm512_add_epi8(jj, _mm512_sub_epi8(byteOne, a)))));
        const __m512i b2 = lookUp(table, _mm512_add_epi8(_mm512_add_epi8(ii, byteOne),
                                                         lookUp(table, _mm512_add_epi8(jj, byteOne))));
        const __m512i seven = _mm512_set1_epi8(7);
        h0 = Bits16(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(b0, seven))));
        h1 = Bits16(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(b1, seven))));
        h2 = Bits16(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(b2, seven))));
    }
};

// The same without VBMI: the bytes perm[jj] and perm[jj + 1] by dword permutes over the table's
// 256 bytes (four registers) and the three bits by dword permutes over the nibble table (two),
// as the AVX2 noise reads them.
struct NibbleHashes {
    QM_TARGET_AVX512 static inline void of(const Cell<Lanes16>& c, Bits16& h0, Bits16& h1, Bits16& h2) {
        const int32_t* table = reinterpret_cast<const int32_t*>(SimplexNoise1234::perm.data());
        const __m512i b0 = _mm512_loadu_si512(table), b1 = _mm512_loadu_si512(table + 16);
        const __m512i b2 = _mm512_loadu_si512(table + 32), b3 = _mm512_loadu_si512(table + 48);
        const __m512i n0 = _mm512_load_si512(SimplexNoise1234::permNibbles.data());
        const __m512i n1 = _mm512_load_si512(SimplexNoise1234::permNibbles.data() + 16);
        const __m512i bytes = _mm512_set1_epi32(0xFF), one = _mm512_set1_epi32(1);
        // The byte at k: dword k / 4 of the four registers (the top bit of k picks the pair), then
        // byte k % 4 of it.
        auto byteAt = [&](__m512i k) QM_TARGET_AVX512 {
            const __m512i q = _mm512_srli_epi32(k, 2);
            const __m512i v = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(k, _mm512_set1_epi32(128)),
                                                      _mm512_permutex2var_epi32(b0, q, b1),
                                                      _mm512_permutex2var_epi32(b2, q, b3));
            return _mm512_and_si512(_mm512_srlv_epi32(v, _mm512_slli_epi32(_mm512_and_si512(k, _mm512_set1_epi32(3)), 3)),
                                    bytes);
        };
        // The three bits at k: nibble k % 8 of dword k / 8 of the two registers.
        auto bitsAt = [&](__m512i k) QM_TARGET_AVX512 {
            const __m512i v = _mm512_permutex2var_epi32(n0, _mm512_srli_epi32(k, 3), n1);
            return Bits16(
                _mm512_and_si512(_mm512_srlv_epi32(v, _mm512_slli_epi32(_mm512_and_si512(k, _mm512_set1_epi32(7)), 2)),
                                 _mm512_set1_epi32(7)));
        };
        const __m512i ii = _mm512_and_si512(__m512i(c.i), bytes), jj = _mm512_and_si512(__m512i(c.j), bytes);
        const __m512i a0 = _mm512_add_epi32(ii, byteAt(jj));
        const __m512i a2 = _mm512_add_epi32(ii, byteAt(_mm512_and_si512(_mm512_add_epi32(jj, one), bytes)));
        h0 = bitsAt(_mm512_and_si512(a0, bytes));
        h1 = bitsAt(_mm512_and_si512(_mm512_mask_blend_epi32(c.lower, a2, _mm512_add_epi32(a0, one)), bytes));
        h2 = bitsAt(_mm512_and_si512(_mm512_add_epi32(a2, one), bytes));
    }
};

}  // namespace simplex_wide

#pragma GCC diagnostic pop

#endif
