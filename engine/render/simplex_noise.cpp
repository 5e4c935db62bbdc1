#include "simplex_noise.h"

#include <cmath>

namespace {

constexpr double kF2 = 0.366025403;          // skew factor (sqrt(3) - 1) / 2
constexpr double kG2 = 0.211324865;          // unskew factor (3 - sqrt(3)) / 6
constexpr double kLastCorner = 0.42264973;   // 2 * G2
constexpr float kDomain = 16777216.0f;       // 2^24

inline int fastfloor(float v) { return v > 0 ? int(v) : int(v) - 1; }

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
    std::array<uint8_t, 512> out{};
    for (int k = 0; k < 512; ++k) out[k] = p[k & 255];
    return out;
}

}  // namespace

constinit const std::array<uint8_t, 512> SimplexNoise1234::perm = twice(kPermutation);

float SimplexNoise1234::grad(int hash, float x, float y) {
    const int h = hash & 7;
    const float u = h < 4 ? x : y;
    const float v = h < 4 ? y : x;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

float SimplexNoise1234::noise(float x, float y) {
    if (!(std::fabs(x) < kDomain && std::fabs(y) < kDomain)) return 0.0f;

    // Skew the input space to find the simplex cell.
    const float s = float((x + y) * kF2);
    const int i = fastfloor(x + s);
    const int j = fastfloor(y + s);

    // Unskew the cell origin back to (x, y) space.
    const float t = float(double(i + j) * kG2);
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);

    // The middle corner: lower or upper triangle of the cell.
    int i1, j1;
    if (x0 > y0) {
        i1 = 1;
        j1 = 0;
    } else {
        i1 = 0;
        j1 = 1;
    }
    const float x1 = float((x0 - float(i1)) + kG2);
    const float y1 = float((y0 - float(j1)) + kG2);
    const float x2 = float((x0 - 1.0f) + kLastCorner);
    const float y2 = float((y0 - 1.0f) + kLastCorner);

    const int ii = i & 0xff;
    const int jj = j & 0xff;

    float n0, n1, n2;
    float t0 = 0.5f - x0 * x0 - y0 * y0;
    if (t0 < 0.0f) {
        n0 = 0.0f;
    } else {
        t0 *= t0;
        n0 = t0 * t0 * grad(perm[ii + perm[jj]], x0, y0);
    }
    float t1 = 0.5f - x1 * x1 - y1 * y1;
    if (t1 < 0.0f) {
        n1 = 0.0f;
    } else {
        t1 *= t1;
        n1 = t1 * t1 * grad(perm[ii + i1 + perm[jj + j1]], x1, y1);
    }
    float t2 = 0.5f - x2 * x2 - y2 * y2;
    if (t2 < 0.0f) {
        n2 = 0.0f;
    } else {
        t2 *= t2;
        n2 = t2 * t2 * grad(perm[ii + 1 + perm[jj + 1]], x2, y2);
    }
    return 40.0f * (n0 + n1 + n2);
}

float fractalSimplexSum(float u, float v) {
    using N = SimplexNoise1234;
    const double sum = double(N::noise(u, v)) + 0.5 * N::noise(2 * u, 2 * v) + 0.25 * N::noise(4 * u, 4 * v) +
                       0.125 * N::noise(8 * u, 8 * v) + 0.0625 * N::noise(16 * u, 16 * v);
    return float(double(float(sum)) / 1.5);
}
