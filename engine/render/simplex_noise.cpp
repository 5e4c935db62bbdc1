/*
 * Builds the static tables of SimplexNoise1234 from Perlin's permutation at compile time and
 * defines the batch noise calls. noise4 follows the scalar noise step by step in SSE2 registers,
 * with the same products in double, the same floor and the same sum order, so each lane gives the
 * scalar's bits. Without SSE2 it makes four scalar calls. With the vector roads, noise8, noise16
 * and noiseMany hand off to wide noise builds for each instruction set, chosen by vectorIsa() at
 * each call; without them, they loop over noise4. fractalSimplexSum takes four octaves from one
 * noise4 call and the fifth from one scalar call.
 */
#include "simplex_noise.h"

// The wide noise hands vectors on only inside the road's function it is inlined into, so the
// calling convention for vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "simplex_noise_wide.h"
#include "vector_isa.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Perlin's reference permutation of 0..255.
// clang-format off
constexpr uint8_t kPermutation[256] = {
    151,160,137,91,90,15,131,13,201,95,96,53,194,233,7,225,140,36,103,30,69,142,8,99,37,240,21,10,23,
    190,6,148,247,120,234,75,0,26,197,62,94,252,219,203,117,35,11,32,57,177,33,88,237,149,56,87,174,20,
    125,136,171,168,68,175,74,165,71,134,139,48,27,166,77,146,158,231,83,111,229,122,60,211,133,230,220,105,92,
    41,55,46,245,40,244,102,143,54,65,25,63,161,1,216,80,73,209,76,132,187,208,89,18,169,200,196,135,130,
    116,188,159,86,164,100,109,198,173,186,3,64,52,217,226,250,124,123,5,202,38,147,118,126,255,82,85,212,207,
    206,59,227,47,16,58,17,182,189,28,42,223,183,170,213,119,248,152,2,44,154,163,70,221,153,101,155,167,43,
    172,9,129,22,39,253,19,98,108,110,79,113,224,232,178,185,112,104,218,246,97,228,251,34,242,193,238,210,144,
    12,191,179,162,241,81,51,145,235,249,14,239,107,49,192,214,31,181,199,106,157,184,84,204,176,115,121,50,45,
    127,4,150,254,138,236,205,93,222,114,67,29,24,72,243,141,128,195,78,66,215,61,156,180,
};
// clang-format on

constexpr std::array<uint8_t, 512> twice(const uint8_t (&p)[256]) {
    // out[k] = p[k & 255], so out[300] = p[44]; an index such as ii + 1 + perm[jj + 1], at most
    // 511, reads without a wrap.
    std::array<uint8_t, 512> out{};
    for (int k = 0; k < 512; ++k) out[k] = p[k & 255];
    return out;
}

constexpr std::array<int32_t, 32> nibbles(const uint8_t (&p)[256]) {
    std::array<int32_t, 32> out{};
    // k >> 3 picks the word and k & 7 the nibble: k = 19 goes to word 2, bits 12..14. Each value
    // is at most 7, so each nibble's top bit stays 0.
    for (int k = 0; k < 256; ++k) out[k >> 3] |= int32_t(p[k] & 7) << (4 * (k & 7));
    return out;
}

constexpr std::array<uint16_t, 65536> cells(const uint8_t (&p)[256]) {
    std::array<uint16_t, 65536> out{};
    // Both the inner index and the sum are wrapped to a byte, so ii + 1 = 256 reads p[0], as the
    // doubled perm does.
    auto hash = [&p](int i, int j) { return p[(i + p[j & 255]) & 255] & 7; };
    // 256 × 256 = 65536 cells; the four 3-bit fields use 12 of the 16 bits.
    for (int jj = 0; jj < 256; ++jj)
        for (int ii = 0; ii < 256; ++ii)
            out[size_t(256 * jj + ii)] =
                uint16_t(hash(ii, jj) | hash(ii + 1, jj) << 3 | hash(ii, jj + 1) << 6 | hash(ii + 1, jj + 1) << 9);
    return out;
}

}  // namespace

// constinit forces constant initialization, so the tables are filled before any dynamic
// initializer in another unit can call the noise.
constinit const std::array<uint8_t, 512> SimplexNoise1234::perm = twice(kPermutation);
alignas(64) constinit const std::array<int32_t, 32> SimplexNoise1234::permNibbles = nibbles(kPermutation);
constinit const std::array<uint16_t, 65536> SimplexNoise1234::cellHashes = cells(kPermutation);

#if defined(__SSE2__)

namespace {

// float(double(v) * k) or float(double(v) + k) lane by lane: the products and sums in double, as
// the scalar noise takes them.
inline __m128 viaDouble(__m128 v, __m128d k, bool add) {
    // _mm_cvtps_pd widens only lanes 0 and 1; movehl brings lanes 2 and 3 down for hi, and movelh
    // puts the halves back in lane order.
    __m128d lo = _mm_cvtps_pd(v), hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    lo = add ? _mm_add_pd(lo, k) : _mm_mul_pd(lo, k);
    hi = add ? _mm_add_pd(hi, k) : _mm_mul_pd(hi, k);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// floor as the scalar noise takes it: trunc, one lower for v <= 0.
inline __m128i fastFloor(__m128 v) {
    // Lanes where v > 0 add 0 and the rest add -1, so -1.5 truncates to -1 and becomes -2, and 0
    // becomes -1, as in the scalar.
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));
    return _mm_add_epi32(t, _mm_andnot_si128(positive, _mm_set1_epi32(-1)));
}

// A corner's part for four lanes, the gradient's factors of x and y already looked up.
inline __m128 cornerPart(__m128 x, __m128 y, __m128 gx, __m128 gy) {
    // The sum is formed as (0.5 − x²) − y², the scalar's order. The mask uses not-less-than, so t
    // = 0 (and NaN) count as reaching, as !(t < 0) does.
    __m128 t = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(x, x)), _mm_mul_ps(y, y));
    const __m128 reaches = _mm_cmpnlt_ps(t, _mm_setzero_ps());
    t = _mm_mul_ps(t, t);
    const __m128 grad = _mm_add_ps(_mm_mul_ps(gx, x), _mm_mul_ps(gy, y));
    return _mm_and_ps(reaches, _mm_mul_ps(_mm_mul_ps(t, t), grad));
}

}  // namespace

void SimplexNoise1234::noise4(const float* px, const float* py, float* out) {
    const __m128 x = _mm_loadu_ps(px), y = _mm_loadu_ps(py);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Lanes at or beyond 2^24, or NaN, fail the compare and are cleared at the store. They are
    // still computed, but their indices are cut to a byte before any lookup.
    const __m128 domain = _mm_set1_ps(16777216.0f);
    const __m128 inside = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), domain),
                                     _mm_cmplt_ps(_mm_and_ps(y, absMask), domain));

    // x + y is summed in float and then multiplied in double, as float((x + y) * kF2) does.
    const __m128 s = viaDouble(_mm_add_ps(x, y), _mm_set1_pd(0.366025403), false);
    const __m128i i = fastFloor(_mm_add_ps(x, s)), j = fastFloor(_mm_add_ps(y, s));
    const __m128i ij = _mm_add_epi32(i, j);
    const __m128d g2 = _mm_set1_pd(0.211324865);
    // Integer lanes 2 and 3 are shifted down by 8 bytes so that the second conversion widens them.
    const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(ij), g2)),
                                   _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(ij, 8)), g2)));
    const __m128 x0 = _mm_sub_ps(x, _mm_sub_ps(_mm_cvtepi32_ps(i), t));
    const __m128 y0 = _mm_sub_ps(y, _mm_sub_ps(_mm_cvtepi32_ps(j), t));
    const __m128 lower = _mm_cmpgt_ps(x0, y0);  // the middle corner is (1, 0), else (0, 1)
    const __m128 one = _mm_set1_ps(1.0f);
    // i1 is 1.0 where the lower mask is set and j1 is 1.0 elsewhere, matching the scalar i1 and j1
    // = 1 − i1.
    const __m128 i1 = _mm_and_ps(lower, one), j1 = _mm_andnot_ps(lower, one);
    const __m128 x1 = viaDouble(_mm_sub_ps(x0, i1), g2, true);
    const __m128 y1 = viaDouble(_mm_sub_ps(y0, j1), g2, true);
    const __m128d last = _mm_set1_pd(0.42264973);
    const __m128 x2 = viaDouble(_mm_sub_ps(x0, one), last, true);
    const __m128 y2 = viaDouble(_mm_sub_ps(y0, one), last, true);

    // SSE2 has no gather, so the indices go to memory for per-lane table reads.
    alignas(16) int32_t is[4], js[4], lowers[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(is), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(js), j);
    _mm_store_si128(reinterpret_cast<__m128i*>(lowers), _mm_castps_si128(lower));
    // The gradient of hash h (low three bits) is (+-u) + (+-2v), u and v being x and y or y and x;
    // as factors of x and y:
    static constexpr float kX[8] = {1, -1, 1, -1, 2, 2, -2, -2};
    static constexpr float kY[8] = {2, 2, -2, -2, 1, -1, 1, -1};
    int h[3][4];
    for (int k = 0; k < 4; ++k) {
        const int ii = is[k] & 0xff, jj = js[k] & 0xff;
        // A lower lane holds all ones, so a = 1 gives ii + 1 + perm[jj], the middle corner (1, 0);
        // otherwise the index is ii + perm[jj + 1].
        const int a = lowers[k] ? 1 : 0;
        h[0][k] = perm[ii + perm[jj]] & 7;
        h[1][k] = perm[ii + a + perm[jj + 1 - a]] & 7;
        h[2][k] = perm[ii + 1 + perm[jj + 1]] & 7;
    }
    // _mm_set_ps takes the top lane first, so v[0] lands in lane 0.
    auto factors = [](const float* table, const int* v) {
        return _mm_set_ps(table[v[3]], table[v[2]], table[v[1]], table[v[0]]);
    };
    const __m128 n0 = cornerPart(x0, y0, factors(kX, h[0]), factors(kY, h[0]));
    const __m128 n1 = cornerPart(x1, y1, factors(kX, h[1]), factors(kY, h[1]));
    const __m128 n2 = cornerPart(x2, y2, factors(kX, h[2]), factors(kY, h[2]));
    // (n0 + n1) + n2, then times 40 in float: the scalar's order.
    const __m128 sum = _mm_mul_ps(_mm_set1_ps(40.0f), _mm_add_ps(_mm_add_ps(n0, n1), n2));
    _mm_storeu_ps(out, _mm_and_ps(inside, sum));
}

#else

void SimplexNoise1234::noise4(const float* x, const float* y, float* out) {
    for (int k = 0; k < 4; ++k) out[k] = noise(x[k], y[k]);
}

#endif

namespace {

// For n = 10, two noise4 calls cover 0..7 and scalar calls cover 8 and 9; since noise4 matches
// noise bit for bit, the split does not change values.
void manyBaseline(const float* x, const float* y, float* out, size_t n) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4) SimplexNoise1234::noise4(x + k, y + k, out + k);
    for (; k < n; ++k) out[k] = SimplexNoise1234::noise(x[k], y[k]);
}

}  // namespace

#if QM_VECTOR_ROADS

namespace {

using simplex_wide::Lanes8, simplex_wide::Lanes16;

// Each road instantiates the same wide noise with its lane width and hash lookup. It may run only
// where vectorIsa() reports that instruction set, which noise16 and noiseMany check first.
QM_TARGET_VBMI QM_FLATTEN void manyVbmi(const float* x, const float* y, float* out, size_t n) {
    simplex_wide::noiseMany<Lanes16, simplex_wide::VbmiHashes>(x, y, out, n);
}

QM_TARGET_AVX512 QM_FLATTEN void manyNibbles(const float* x, const float* y, float* out, size_t n) {
    simplex_wide::noiseMany<Lanes16, simplex_wide::NibbleHashes>(x, y, out, n);
}

QM_TARGET_AVX2 QM_FLATTEN void manyAvx2(const float* x, const float* y, float* out, size_t n) {
    simplex_wide::noiseMany<Lanes8, simplex_wide::TableHashes>(x, y, out, n);
}

}  // namespace

// There is no check here: the AVX2 code runs as built, so callers must first see width() of 8 or
// more.
QM_TARGET_AVX2 QM_FLATTEN void SimplexNoise1234::noise8(const float* x, const float* y, float* out) {
    Lanes8::store(out, simplex_wide::noise<Lanes8, simplex_wide::TableHashes>(Lanes8::load(x), Lanes8::load(y)));
}

// The road is chosen between the two AVX-512 builds only. A machine below AVX-512 reaches
// manyNibbles, so width() must be 16.
void SimplexNoise1234::noise16(const float* x, const float* y, float* out) {
    if (vectorIsa() >= VectorIsa::Avx512Vbmi)
        manyVbmi(x, y, out, 16);
    else
        manyNibbles(x, y, out, 16);
}

void SimplexNoise1234::noiseMany(const float* x, const float* y, float* out, size_t n) {
    switch (vectorIsa()) {
        case VectorIsa::Avx512Vbmi: return manyVbmi(x, y, out, n);
        case VectorIsa::Avx512: return manyNibbles(x, y, out, n);
        case VectorIsa::Avx2: return manyAvx2(x, y, out, n);
        default: return manyBaseline(x, y, out, n);
    }
}

int SimplexNoise1234::width() {
    const VectorIsa isa = vectorIsa();
    // The comparisons rely on the enum order that noise16 also uses: Avx512Vbmi ≥ Avx512 gives 16.
    return isa >= VectorIsa::Avx512 ? 16 : isa == VectorIsa::Avx2 ? 8 : 4;
}

#else

// Two noise4 calls cover lanes 0..3 and 4..7.
void SimplexNoise1234::noise8(const float* x, const float* y, float* out) {
    for (int k = 0; k < 8; k += 4) noise4(x + k, y + k, out + k);
}

void SimplexNoise1234::noise16(const float* x, const float* y, float* out) {
    for (int k = 0; k < 16; k += 4) noise4(x + k, y + k, out + k);
}

int SimplexNoise1234::width() { return 4; }

void SimplexNoise1234::noiseMany(const float* x, const float* y, float* out, size_t n) { manyBaseline(x, y, out, n); }

#endif

float fractalSimplexSum(float u, float v) {
    using N = SimplexNoise1234;
    // The first four octaves four at a time, the fifth alone; summed in order.
    const float x[4] = {u, 2 * u, 4 * u, 8 * u}, y[4] = {v, 2 * v, 4 * v, 8 * v};
    float n[4];
    N::noise4(x, y, n);
    // Doubling a float is exact, so the octave inputs carry no rounding. The weights and the sum
    // are in double, octave by octave.
    const double sum = double(n[0]) + 0.5 * n[1] + 0.25 * n[2] + 0.125 * n[3] + 0.0625 * N::noise(16 * u, 16 * v);
    // The sum is rounded to float before the division by 1.5. With every octave at 1, 1.9375 / 1.5
    // ≈ 1.29, the header's bound.
    return float(double(float(sum)) / 1.5);
}
