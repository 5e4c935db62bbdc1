// SimplexNoise1234::noise eight points at a time in AVX2 registers and sixteen at a time in
// AVX-512 ones, for the kernels of those roads. Inline, so that a caller's loop keeps its points
// in registers; the same bits as the scalar noise lane by lane.
//
// A corner's hash is perm[ii + perm[jj]] & 7 (and the like): a lookup of a byte, then one of
// three bits. AVX2 reads the bits of a cell's four corners at once from
// SimplexNoise1234::cellHashes (128 KiB, but the few cells a row of points visits stay in the
// first cache level), a two-byte load a lane. AVX-512 reads the three bits from
// SimplexNoise1234::permNibbles, 256 nibbles in two registers, and the bytes by dword permutes
// over the table's 256 bytes; with VBMI, byte permutes read both. The hashes are the only part
// that differs between the AVX-512 roads: a caller builds noise16<Hashes> into a function of the
// hashes' road and flattens it (QM_FLATTEN), so that the VBMI permutes are inlined only where
// that road is taken.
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

// productOf<W> and sumOf<W> (the steps above) and absBits<W> (a float's bits without its sign) for
// registers of W lanes, in the compiler's operators on them (the intrinsics' own); fma(a, b, -p)
// is a b - p rounded once.
#define QM_SINGLE_STEPS(W, V, I, TARGET, SET1, SET1I, FMA)         \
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
    }                                                              \
    TARGET QM_INLINE_ALWAYS I absBits##W(V v) { return I(v) & SET1I(0x7FFFFFFF); }

// --- AVX2: eight points --------------------------------------------------------------------

// float(double(v) * k) or float(double(v) + k) for eight lanes, in two halves of four doubles.
QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256 viaDouble8(__m256 v, __m256d k, bool add) {
    __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v)), hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    lo = add ? _mm256_add_pd(lo, k) : _mm256_mul_pd(lo, k);
    hi = add ? _mm256_add_pd(hi, k) : _mm256_mul_pd(hi, k);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

// The same in single precision, within the bounds above (QM_SINGLE_STEPS).
QM_SINGLE_STEPS(8, __m256, __m256i, QM_TARGET_AVX2, _mm256_set1_ps, _mm256_set1_epi32, _mm256_fmadd_ps)

// floor as the scalar noise takes it: trunc, one lower for v <= 0.
QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256i fastFloor8(__m256 v) {
    const __m256i notPositive = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NGT_UQ));
    return _mm256_add_epi32(_mm256_cvttps_epi32(v), notPositive);  // the mask is -1
}

// What the corners of eight points share: their offsets from the three corners, the cell and
// the triangle (lower: the middle corner is (1, 0), else (0, 1)).
struct Cell8 {
    __m256 x0, y0, x1, y1, x2, y2, lower, inside;
    __m256i i, j;
};

// The cell of eight points with the double steps (kDouble) or their single-precision forms;
// these also set `doubtful` on the lanes outside the forms' bounds.
template <bool kDouble>
QM_TARGET_AVX2 QM_INLINE_ALWAYS Cell8 cell8(__m256 x, __m256 y, __m256i& doubtful) {
    Cell8 c;
    const __m256i larger = _mm256_max_epi32(absBits8(x), absBits8(y));  // of |x| and |y|, as bits
    c.inside = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(kDomainBound), larger));
    const __m256 v = _mm256_add_ps(x, y);
    const __m256 s = kDouble ? viaDouble8(v, _mm256_set1_pd(kF2), false) : productOf8<kF2>(v);
    c.i = fastFloor8(_mm256_add_ps(x, s));
    c.j = fastFloor8(_mm256_add_ps(y, s));
    const __m256i ij = _mm256_add_epi32(c.i, c.j);
    __m256 t;
    if constexpr (kDouble) {
        const __m256d g2 = _mm256_set1_pd(kG2);
        const __m128 tlo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ij)), g2));
        const __m128 thi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ij, 1)), g2));
        t = _mm256_insertf128_ps(_mm256_castps128_ps256(tlo), thi, 1);
    } else {
        t = productOf8<kG2>(_mm256_cvtepi32_ps(ij));
    }
    c.x0 = _mm256_sub_ps(x, _mm256_sub_ps(_mm256_cvtepi32_ps(c.i), t));
    c.y0 = _mm256_sub_ps(y, _mm256_sub_ps(_mm256_cvtepi32_ps(c.j), t));
    c.lower = _mm256_cmp_ps(c.x0, c.y0, _CMP_GT_OQ);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 a1 = _mm256_sub_ps(c.x0, _mm256_and_ps(c.lower, one));
    const __m256 b1 = _mm256_sub_ps(c.y0, _mm256_andnot_ps(c.lower, one));
    const __m256 a2 = _mm256_sub_ps(c.x0, one), b2 = _mm256_sub_ps(c.y0, one);
    if constexpr (kDouble) {
        const __m256d g2 = _mm256_set1_pd(kG2), last = _mm256_set1_pd(kLastCorner);
        c.x1 = viaDouble8(a1, g2, true);
        c.y1 = viaDouble8(b1, g2, true);
        c.x2 = viaDouble8(a2, last, true);
        c.y2 = viaDouble8(b2, last, true);
    } else {
        c.x1 = sumOf8<kG2>(a1);
        c.y1 = sumOf8<kG2>(b1);
        c.x2 = sumOf8<kLastCorner>(a2);
        c.y2 = sumOf8<kLastCorner>(b2);
        // NaN and infinite coordinates fall outside the first bound. A term less one is 0 or at
        // least 2^-24 (exact near 1, far from 0 elsewhere): only those less nothing are looked at.
        const __m256i far = _mm256_cmpgt_epi32(larger, _mm256_set1_epi32(kCoordinateBound - 1));
        const __m256i tiny = _mm256_cmpgt_epi32(_mm256_set1_epi32(kLeastProduct), absBits8(v));
        const __m256i least = _mm256_min_epi32(absBits8(a1), absBits8(b1));
        doubtful =
            _mm256_or_si256(_mm256_or_si256(far, tiny), _mm256_cmpgt_epi32(_mm256_set1_epi32(kLeastTerm), least));
    }
    return c;
}

// Kept out of the callers' loops: few points ever need it.
QM_TARGET_AVX2 __attribute__((noinline)) inline Cell8 cell8ViaDouble(__m256 x, __m256 y) {
    __m256i unused;
    return cell8<true>(x, y, unused);
}

// A corner's part for eight lanes; the hash in each lane's low three bits (the permutes read no
// more). The gradient's factors of x and y come from eight-entry tables, as the scalar noise
// takes them.
QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256 cornerPart8(__m256 x, __m256 y, __m256i hash) {
    const __m256 kX = _mm256_setr_ps(1, -1, 1, -1, 2, 2, -2, -2), kY = _mm256_setr_ps(2, 2, -2, -2, 1, -1, 1, -1);
    const __m256 gx = _mm256_permutevar8x32_ps(kX, hash), gy = _mm256_permutevar8x32_ps(kY, hash);
    __m256 t = _mm256_sub_ps(_mm256_sub_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(x, x)), _mm256_mul_ps(y, y));
    const __m256 reaches = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_NLT_UQ);
    t = _mm256_mul_ps(t, t);
    const __m256 grad = _mm256_add_ps(_mm256_mul_ps(gx, x), _mm256_mul_ps(gy, y));
    return _mm256_and_ps(reaches, _mm256_mul_ps(_mm256_mul_ps(t, t), grad));
}

// The four corner hashes of the cells (ii, jj) of eight lanes (SimplexNoise1234::cellHashes):
// two-byte loads at indices taken two to a general register, packed four to one. No gather: it
// is slow on many processors, the more so on Intel's with the gather data-sampling fix.
QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256i cellHashes8(__m256i i, __m256i j) {
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i at = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(j, bytes), 8), _mm256_and_si256(i, bytes));
    const __m128i lo = _mm256_castsi256_si128(at), hi = _mm256_extracti128_si256(at, 1);
    const uint64_t q[4] = {uint64_t(_mm_cvtsi128_si64(lo)), uint64_t(_mm_extract_epi64(lo, 1)),
                           uint64_t(_mm_cvtsi128_si64(hi)), uint64_t(_mm_extract_epi64(hi, 1))};
    const uint16_t* cells = SimplexNoise1234::cellHashes.data();
    auto pair = [cells](uint64_t two) { return uint64_t(cells[uint32_t(two)]) | uint64_t(cells[two >> 32]) << 16; };
    const uint64_t l = pair(q[0]) | pair(q[1]) << 32, h = pair(q[2]) | pair(q[3]) << 32;
    return _mm256_cvtepu16_epi32(_mm_set_epi64x(int64_t(h), int64_t(l)));
}

// The corner's part at (x, y) whose hash is bits `from` .. from + 2 of `hashes`.
QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256 cornerAt8(__m256 x, __m256 y, __m256i hashes, int from) {
    return cornerPart8(x, y, from ? _mm256_srli_epi32(hashes, from) : hashes);
}

QM_TARGET_AVX2 QM_INLINE_ALWAYS __m256 noise8(__m256 x, __m256 y) {
    __m256i doubtful;
    Cell8 c = cell8<false>(x, y, doubtful);
    if (!_mm256_testz_si256(doubtful, doubtful)) [[unlikely]]
        c = cell8ViaDouble(x, y);

    // The middle corner is (1, 0) or (0, 1): its bits are moved to 3 .. 5 either way.
    const __m256i hashes = cellHashes8(c.i, c.j);
    const __m256i middle = _mm256_blendv_epi8(_mm256_srli_epi32(hashes, 3), hashes, _mm256_castps_si256(c.lower));
    const __m256 n0 = cornerAt8(c.x0, c.y0, hashes, 0);
    const __m256 n1 = cornerAt8(c.x1, c.y1, middle, 3);
    const __m256 n2 = cornerAt8(c.x2, c.y2, hashes, 9);
    const __m256 sum = _mm256_mul_ps(_mm256_set1_ps(40.0f), _mm256_add_ps(_mm256_add_ps(n0, n1), n2));
    return _mm256_and_ps(c.inside, sum);
}

// --- AVX-512: sixteen points ---------------------------------------------------------------

// float(double(v) * k) or float(double(v) + k) for sixteen lanes, in two halves of eight doubles.
QM_TARGET_AVX512 QM_INLINE_ALWAYS __m512 viaDouble16(__m512 v, __m512d k, bool add) {
    __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(v));
    __m512d hi = _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1));
    lo = add ? _mm512_add_pd(lo, k) : _mm512_mul_pd(lo, k);
    hi = add ? _mm512_add_pd(hi, k) : _mm512_mul_pd(hi, k);
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1);
}

QM_SINGLE_STEPS(16, __m512, __m512i, QM_TARGET_AVX512, _mm512_set1_ps, _mm512_set1_epi32, _mm512_fmadd_ps)

QM_TARGET_AVX512 QM_INLINE_ALWAYS __m512i fastFloor16(__m512 v) {
    const __m512i t = _mm512_cvttps_epi32(v);
    const __mmask16 positive = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OQ);
    return _mm512_mask_sub_epi32(t, _knot_mask16(positive), t, _mm512_set1_epi32(1));
}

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

// What the corners of sixteen points share: their offsets from the three corners, the cell, the
// triangle and whether they lie in the noise's domain.
struct Cell16 {
    __m512 x0, y0, x1, y1, x2, y2;
    __m512i i, j;
    __mmask16 lower, inside;
};

// The cell of sixteen points with the double steps (kDouble) or their single-precision forms, as
// cell8; the lanes outside the forms' bounds in `doubtful`.
template <bool kDouble>
QM_TARGET_AVX512 QM_INLINE_ALWAYS Cell16 cell16(__m512 x, __m512 y, __mmask16& doubtful) {
    Cell16 c;
    const __m512i larger = _mm512_max_epi32(absBits16(x), absBits16(y));  // as in cell8
    c.inside = _mm512_cmplt_epi32_mask(larger, _mm512_set1_epi32(kDomainBound));

    const __m512 v = _mm512_add_ps(x, y);
    const __m512 s = kDouble ? viaDouble16(v, _mm512_set1_pd(kF2), false) : productOf16<kF2>(v);
    c.i = fastFloor16(_mm512_add_ps(x, s));
    c.j = fastFloor16(_mm512_add_ps(y, s));
    const __m512i ij = _mm512_add_epi32(c.i, c.j);
    __m512 t;
    if constexpr (kDouble) {
        const __m512d g2 = _mm512_set1_pd(kG2);
        const __m256 tlo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(ij)), g2));
        const __m256 thi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(ij, 1)), g2));
        t = _mm512_insertf32x8(_mm512_castps256_ps512(tlo), thi, 1);
    } else {
        t = productOf16<kG2>(_mm512_cvtepi32_ps(ij));
    }
    c.x0 = _mm512_sub_ps(x, _mm512_sub_ps(_mm512_cvtepi32_ps(c.i), t));
    c.y0 = _mm512_sub_ps(y, _mm512_sub_ps(_mm512_cvtepi32_ps(c.j), t));
    c.lower = _mm512_cmp_ps_mask(c.x0, c.y0, _CMP_GT_OQ);  // middle corner (1, 0), else (0, 1)
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 a1 = _mm512_sub_ps(c.x0, _mm512_maskz_mov_ps(c.lower, one));
    const __m512 b1 = _mm512_sub_ps(c.y0, _mm512_maskz_mov_ps(_knot_mask16(c.lower), one));
    const __m512 a2 = _mm512_sub_ps(c.x0, one), b2 = _mm512_sub_ps(c.y0, one);
    if constexpr (kDouble) {
        const __m512d g2 = _mm512_set1_pd(kG2), last = _mm512_set1_pd(kLastCorner);
        c.x1 = viaDouble16(a1, g2, true);
        c.y1 = viaDouble16(b1, g2, true);
        c.x2 = viaDouble16(a2, last, true);
        c.y2 = viaDouble16(b2, last, true);
    } else {
        c.x1 = sumOf16<kG2>(a1);
        c.y1 = sumOf16<kG2>(b1);
        c.x2 = sumOf16<kLastCorner>(a2);
        c.y2 = sumOf16<kLastCorner>(b2);
        // As in cell8.
        const __m512i least = _mm512_min_epi32(absBits16(a1), absBits16(b1));
        doubtful = _mm512_cmpge_epi32_mask(larger, _mm512_set1_epi32(kCoordinateBound)) |
                   _mm512_cmplt_epi32_mask(absBits16(v), _mm512_set1_epi32(kLeastProduct)) |
                   _mm512_cmplt_epi32_mask(least, _mm512_set1_epi32(kLeastTerm));
    }
    return c;
}

// Kept out of the callers' loops: few points ever need it.
QM_TARGET_AVX512 __attribute__((noinline)) inline Cell16 cell16ViaDouble(__m512 x, __m512 y) {
    __mmask16 unused;
    return cell16<true>(x, y, unused);
}

QM_TARGET_AVX512 QM_INLINE_ALWAYS Cell16 cell16(__m512 x, __m512 y) {
    __mmask16 doubtful;
    const Cell16 c = cell16<false>(x, y, doubtful);
    if (doubtful) [[unlikely]]
        return cell16ViaDouble(x, y);
    return c;
}

// A corner's part for sixteen lanes; hash in 0..7.
QM_TARGET_AVX512 QM_INLINE_ALWAYS __m512 cornerPart16(__m512 x, __m512 y, __m512i hash) {
    const __m512 kX = _mm512_setr_ps(1, -1, 1, -1, 2, 2, -2, -2, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512 kY = _mm512_setr_ps(2, 2, -2, -2, 1, -1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512 gx = _mm512_permutexvar_ps(hash, kX), gy = _mm512_permutexvar_ps(hash, kY);
    __m512 t = _mm512_sub_ps(_mm512_sub_ps(_mm512_set1_ps(0.5f), _mm512_mul_ps(x, x)), _mm512_mul_ps(y, y));
    const __mmask16 reaches = _mm512_cmp_ps_mask(t, _mm512_setzero_ps(), _CMP_NLT_UQ);
    t = _mm512_mul_ps(t, t);
    const __m512 grad = _mm512_add_ps(_mm512_mul_ps(gx, x), _mm512_mul_ps(gy, y));
    return _mm512_maskz_mov_ps(reaches, _mm512_mul_ps(_mm512_mul_ps(t, t), grad));
}

// The three corners' hashes (0..7) with VBMI: byte permutes over the permutation table. The
// hashes ii + perm[jj] and the like wrap at 256 as the doubled table reads.
struct VbmiHashes {
    QM_TARGET_VBMI static inline void of(const Cell16& c, __m512i& h0, __m512i& h1, __m512i& h2) {
        const ByteTable table = byteTable(SimplexNoise1234::perm.data());
        const __m512i ii = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(c.i));
        const __m512i jj = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(c.j));
        const __m512i byteOne = _mm512_set1_epi8(1);
        const __m512i a = _mm512_maskz_mov_epi8(__mmask64(c.lower), byteOne);  // i1 by byte lane
        const __m512i b0 = lookUp(table, _mm512_add_epi8(ii, lookUp(table, jj)));
        const __m512i b1 = lookUp(table, _mm512_add_epi8(_mm512_add_epi8(ii, a),
                                                         lookUp(table, _mm512_add_epi8(jj, _mm512_sub_epi8(byteOne, a)))));
        const __m512i b2 = lookUp(table, _mm512_add_epi8(_mm512_add_epi8(ii, byteOne),
                                                         lookUp(table, _mm512_add_epi8(jj, byteOne))));
        const __m512i seven = _mm512_set1_epi8(7);
        h0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(b0, seven)));
        h1 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(b1, seven)));
        h2 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(b2, seven)));
    }
};

// The same without VBMI: the bytes perm[jj] and perm[jj + 1] by dword permutes over the table's
// 256 bytes (four registers) and the three bits by dword permutes over the nibble table (two),
// as the AVX2 noise reads them.
struct NibbleHashes {
    QM_TARGET_AVX512 static inline void of(const Cell16& c, __m512i& h0, __m512i& h1, __m512i& h2) {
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
            return _mm512_and_si512(_mm512_srlv_epi32(v, _mm512_slli_epi32(_mm512_and_si512(k, _mm512_set1_epi32(7)), 2)),
                                    _mm512_set1_epi32(7));
        };
        const __m512i ii = _mm512_and_si512(c.i, bytes), jj = _mm512_and_si512(c.j, bytes);
        const __m512i a0 = _mm512_add_epi32(ii, byteAt(jj));
        const __m512i a2 = _mm512_add_epi32(ii, byteAt(_mm512_and_si512(_mm512_add_epi32(jj, one), bytes)));
        h0 = bitsAt(_mm512_and_si512(a0, bytes));
        h1 = bitsAt(_mm512_and_si512(_mm512_mask_blend_epi32(c.lower, a2, _mm512_add_epi32(a0, one)), bytes));
        h2 = bitsAt(_mm512_and_si512(_mm512_add_epi32(a2, one), bytes));
    }
};

// Build into a flattened function of the hashes' road.
template <class Hashes>
QM_TARGET_AVX512 inline __m512 noise16(__m512 x, __m512 y) {
    const Cell16 c = cell16(x, y);
    __m512i h0, h1, h2;
    Hashes::of(c, h0, h1, h2);
    const __m512 n0 = cornerPart16(c.x0, c.y0, h0);
    const __m512 n1 = cornerPart16(c.x1, c.y1, h1);
    const __m512 n2 = cornerPart16(c.x2, c.y2, h2);
    const __m512 sum = _mm512_mul_ps(_mm512_set1_ps(40.0f), _mm512_add_ps(_mm512_add_ps(n0, n1), n2));
    return _mm512_maskz_mov_ps(c.inside, sum);
}

}  // namespace simplex_wide

#pragma GCC diagnostic pop

#endif
