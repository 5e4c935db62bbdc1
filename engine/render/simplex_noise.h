// Two-dimensional simplex noise: the engine's one source of smooth randomness (low-frequency
// displacement, roughness, dash variation, iso-line surfaces, coverage and edge masks).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

class SimplexNoise1234 {
public:
    // Noise at (x, y), roughly -1..1, continuous, 0 at every lattice corner. Deterministic and
    // free of state, so any thread may call it. Points beyond +-2^24 (and NaN) give 0: the lattice
    // indices would no longer fit, and no caller reaches that far with sensible settings. Kept in
    // the header so that the per-pixel loops of its users can inline it.
    static inline float noise(float x, float y);
    // noise(x[k], y[k]) for k = 0..3 into out[k], four at a time; the same values bit for bit.
    static void noise4(const float* x, const float* y, float* out);
    // The same for k = 0..7 in AVX2 registers; call it only where width() is 8 or more.
    static void noise8(const float* x, const float* y, float* out);
    // The same for k = 0..15 in AVX-512 registers (with byte permutes where the road has VBMI);
    // call it only where width() is 16.
    static void noise16(const float* x, const float* y, float* out);
    // The widest group of points the road vectorIsa() takes computes at a time: 4, 8 or 16.
    static int width();
    // noise(x[k], y[k]) into out[k] for k = 0..n-1, in the widest groups the road takes; the
    // same values bit for bit.
    static void noiseMany(const float* x, const float* y, float* out, size_t n);

    // The reference permutation of 0..255, stored twice so that an index up to 511 needs no wrap.
    static const std::array<uint8_t, 512> perm;
    // Its low three bits, all a corner's gradient reads, as nibbles: perm[k] & 7 in bits
    // 4 (k % 8) .. 4 (k % 8) + 2 of word k / 8. Small enough for the wide noise to hold in registers.
    alignas(64) static const std::array<int32_t, 32> permNibbles;
    // The three bits of the four corners of lattice cell (ii, jj), at index 256 jj + ii: those of
    // perm[ii + perm[jj]] in bits 0..2, of (ii + 1, jj) in 3..5, (ii, jj + 1) in 6..8 and (ii + 1,
    // jj + 1) in 9..11: one load reads a cell's four.
    static const std::array<uint16_t, 65536> cellHashes;

private:
    // The gradient of hash h (low three bits) at (x, y): (+-u) + (+-2v), u and v being x and y or
    // y and x. Written as products with +-1 and +-2, which are exact, so that it needs no branch.
    static float grad(int hash, float x, float y) {
        static constexpr float kX[8] = {1, -1, 1, -1, 2, 2, -2, -2};
        static constexpr float kY[8] = {2, 2, -2, -2, 1, -1, 1, -1};
        return kX[hash & 7] * x + kY[hash & 7] * y;
    }
    // A corner's part: t^4 times its gradient where t = 0.5 - x^2 - y^2 is not negative, else 0.
    static float corner(int hash, float x, float y) {
        float t = 0.5f - x * x - y * y;
        const bool reaches = !(t < 0.0f);
        t *= t;
        const float n = t * t * grad(hash, x, y);
        return reaches ? n : 0.0f;
    }
};

inline float SimplexNoise1234::noise(float x, float y) {
    constexpr double kF2 = 0.366025403;         // skew factor (sqrt(3) - 1) / 2
    constexpr double kG2 = 0.211324865;         // unskew factor (3 - sqrt(3)) / 6
    constexpr double kLastCorner = 0.42264973;  // 2 * G2
    constexpr float kDomain = 16777216.0f;      // 2^24
    if (!(std::fabs(x) < kDomain && std::fabs(y) < kDomain)) return 0.0f;

    // Skew the input space to find the simplex cell; floor as trunc, one lower for v <= 0.
    const float s = float((x + y) * kF2);
    const float xs = x + s, ys = y + s;
    const int i = int(xs) - (xs > 0 ? 0 : 1);
    const int j = int(ys) - (ys > 0 ? 0 : 1);

    // Unskew the cell origin back to (x, y) space.
    const float t = float(double(i + j) * kG2);
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);

    // The middle corner: lower or upper triangle of the cell.
    const int i1 = x0 > y0 ? 1 : 0, j1 = 1 - i1;
    const float x1 = float((x0 - float(i1)) + kG2);
    const float y1 = float((y0 - float(j1)) + kG2);
    const float x2 = float((x0 - 1.0f) + kLastCorner);
    const float y2 = float((y0 - 1.0f) + kLastCorner);

    const int ii = i & 0xff;
    const int jj = j & 0xff;
    const float n0 = corner(perm[ii + perm[jj]], x0, y0);
    const float n1 = corner(perm[ii + i1 + perm[jj + j1]], x1, y1);
    const float n2 = corner(perm[ii + 1 + perm[jj + 1]], x2, y2);
    return 40.0f * (n0 + n1 + n2);
}

// Five octaves of the noise, each at twice the frequency and half the weight of the one before,
// summed in double (in that order) and scaled by 1/1.5: roughly -1.3..1.3.
float fractalSimplexSum(float u, float v);
