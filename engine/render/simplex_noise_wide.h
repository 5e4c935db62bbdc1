// SimplexNoise1234::noise sixteen points at a time in AVX-512 registers, for kernels built for
// processors that have its byte permutes (SimplexNoise1234::wide()). Inline, so that a caller's
// loop keeps its points in registers; the same bits as the scalar noise lane by lane.
#pragma once

#include <cstdint>

#include "simplex_noise.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// GCC 12 takes the intrinsics' deliberately undefined registers for uninitialised variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The instruction sets of the wide kernels (no FMA: the sums and products stay apart).
#define QM_WIDE __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

namespace simplex_wide {

// float(double(v) * k) or float(double(v) + k) for sixteen lanes, in two halves of eight doubles.
QM_WIDE inline __m512 viaDouble16(__m512 v, __m512d k, bool add) {
    __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(v));
    __m512d hi = _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1));
    lo = add ? _mm512_add_pd(lo, k) : _mm512_mul_pd(lo, k);
    hi = add ? _mm512_add_pd(hi, k) : _mm512_mul_pd(hi, k);
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1);
}

QM_WIDE inline __m512i fastFloor16(__m512 v) {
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

QM_WIDE inline ByteTable byteTable(const uint8_t* table) {
    return {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
            _mm512_loadu_si512(table + 192)};
}

QM_WIDE inline __m512i lookUp(const ByteTable& t, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(t.a, index, t.b);
    const __m512i high = _mm512_permutex2var_epi8(t.c, index, t.d);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

QM_WIDE inline __m512 cornerPart16(__m512 x, __m512 y, __m512i hash, __m512 tableX, __m512 tableY) {
    const __m512i h = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_and_si512(hash, _mm512_set1_epi8(7))));
    const __m512 gx = _mm512_permutexvar_ps(h, tableX), gy = _mm512_permutexvar_ps(h, tableY);
    __m512 t = _mm512_sub_ps(_mm512_sub_ps(_mm512_set1_ps(0.5f), _mm512_mul_ps(x, x)), _mm512_mul_ps(y, y));
    const __mmask16 reaches = _mm512_cmp_ps_mask(t, _mm512_setzero_ps(), _CMP_NLT_UQ);
    t = _mm512_mul_ps(t, t);
    const __m512 grad = _mm512_add_ps(_mm512_mul_ps(gx, x), _mm512_mul_ps(gy, y));
    return _mm512_maskz_mov_ps(reaches, _mm512_mul_ps(_mm512_mul_ps(t, t), grad));
}

QM_WIDE inline __attribute__((always_inline)) __m512 noise16(__m512 x, __m512 y) {
    const __m512 domain = _mm512_set1_ps(16777216.0f);
    const __mmask16 inside = _mm512_cmp_ps_mask(_mm512_abs_ps(x), domain, _CMP_LT_OQ) &
                             _mm512_cmp_ps_mask(_mm512_abs_ps(y), domain, _CMP_LT_OQ);

    const __m512 s = viaDouble16(_mm512_add_ps(x, y), _mm512_set1_pd(0.366025403), false);
    const __m512i i = fastFloor16(_mm512_add_ps(x, s)), j = fastFloor16(_mm512_add_ps(y, s));
    const __m512i ij = _mm512_add_epi32(i, j);
    const __m512d g2 = _mm512_set1_pd(0.211324865);
    const __m256 tlo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(ij)), g2));
    const __m256 thi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(ij, 1)), g2));
    const __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(tlo), thi, 1);
    const __m512 x0 = _mm512_sub_ps(x, _mm512_sub_ps(_mm512_cvtepi32_ps(i), t));
    const __m512 y0 = _mm512_sub_ps(y, _mm512_sub_ps(_mm512_cvtepi32_ps(j), t));
    const __mmask16 lower = _mm512_cmp_ps_mask(x0, y0, _CMP_GT_OQ);  // middle corner (1, 0), else (0, 1)
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 i1 = _mm512_maskz_mov_ps(lower, one), j1 = _mm512_maskz_mov_ps(_knot_mask16(lower), one);
    const __m512 x1 = viaDouble16(_mm512_sub_ps(x0, i1), g2, true);
    const __m512 y1 = viaDouble16(_mm512_sub_ps(y0, j1), g2, true);
    const __m512d last = _mm512_set1_pd(0.42264973);
    const __m512 x2 = viaDouble16(_mm512_sub_ps(x0, one), last, true);
    const __m512 y2 = viaDouble16(_mm512_sub_ps(y0, one), last, true);

    // The hashes in bytes: ii + perm[jj] and the like wrap at 256 as the doubled table reads.
    const ByteTable table = byteTable(SimplexNoise1234::perm.data());
    const __m512i ii = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(i));
    const __m512i jj = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(j));
    const __m512i byteOne = _mm512_set1_epi8(1);
    const __m512i a = _mm512_maskz_mov_epi8(__mmask64(lower), byteOne);  // i1 by byte lane
    const __m512i h0 = lookUp(table, _mm512_add_epi8(ii, lookUp(table, jj)));
    const __m512i h1 = lookUp(table, _mm512_add_epi8(_mm512_add_epi8(ii, a),
                                                     lookUp(table, _mm512_add_epi8(jj, _mm512_sub_epi8(byteOne, a)))));
    const __m512i h2 = lookUp(table, _mm512_add_epi8(_mm512_add_epi8(ii, byteOne),
                                                     lookUp(table, _mm512_add_epi8(jj, byteOne))));
    const __m512 kX = _mm512_setr_ps(1, -1, 1, -1, 2, 2, -2, -2, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512 kY = _mm512_setr_ps(2, 2, -2, -2, 1, -1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512 n0 = cornerPart16(x0, y0, h0, kX, kY);
    const __m512 n1 = cornerPart16(x1, y1, h1, kX, kY);
    const __m512 n2 = cornerPart16(x2, y2, h2, kX, kY);
    const __m512 sum = _mm512_mul_ps(_mm512_set1_ps(40.0f), _mm512_add_ps(_mm512_add_ps(n0, n1), n2));
    return _mm512_maskz_mov_ps(inside, sum);
}

}  // namespace simplex_wide

#pragma GCC diagnostic pop

#endif
