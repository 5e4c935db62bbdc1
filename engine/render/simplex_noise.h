// Two-dimensional simplex noise: the engine's one source of smooth randomness (low-frequency
// displacement, roughness, dash variation, iso-line surfaces, coverage and edge masks).
#pragma once

#include <array>
#include <cstdint>

class SimplexNoise1234 {
public:
    // Noise at (x, y), roughly -1..1, continuous, 0 at every lattice corner. Deterministic and
    // free of state, so any thread may call it. Points beyond +-2^24 (and NaN) give 0: the lattice
    // indices would no longer fit, and no caller reaches that far with sensible settings.
    static float noise(float x, float y);

    // The reference permutation of 0..255, stored twice so that an index up to 511 needs no wrap.
    static const std::array<uint8_t, 512> perm;

private:
    static float grad(int hash, float x, float y);
};

// Five octaves of the noise, each at twice the frequency and half the weight of the one before,
// summed in double and scaled by 1/1.5: roughly -1.3..1.3.
float fractalSimplexSum(float u, float v);
