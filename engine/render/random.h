// The engine's own pseudo-random generator with the srand/rand contract: reseeded with 0 at every
// render, it yields non-negative integers, the same on every machine and C library. Draw n is a
// hash of (seed, n), so a drawer can start at any position of the sequence (skip-ahead) and
// lines drawn in parallel can each take their own share of it.
#pragma once

#include <cstdint>

inline constexpr int32_t kEngineRandMax = 0x7FFFFFFF;

class EngineRandom {
public:
    explicit EngineRandom(uint32_t seed = 0, uint64_t position = 0) : seed_(seed), position_(position) {}
    // The draw at a position of the sequence, 0..kEngineRandMax.
    static int32_t at(uint32_t seed, uint64_t position) {
        uint64_t z = (uint64_t(seed) << 32 ^ position) + 0x9E3779B97F4A7C15ull * (position + 1);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return int32_t(z >> 33);
    }
    int32_t next() { return at(seed_, position_++); }
    uint64_t position() const { return position_; }
    uint32_t seed() const { return seed_; }
    void seek(uint64_t position) { position_ = position; }
    void reseed(uint32_t seed) {
        seed_ = seed;
        position_ = 0;
    }

private:
    uint32_t seed_;
    uint64_t position_;
};

// The process's shared generator: the engine reseeds it at every render, the dialog's "Random"
// button draws from it.
EngineRandom& engineRandom();
inline void engineSrand(uint32_t seed) { engineRandom().reseed(seed); }
inline int32_t engineRand() { return engineRandom().next(); }
