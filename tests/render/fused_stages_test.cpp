// The overlay, interference and 3x3 reduction in one pass give the bytes of the three stages
// run one after the other.
#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

#include "engine/render/stages.h"
#include "engine_fixture.h"

namespace {

using qmtest::EngineFixture;

// Deterministic bytes for a given seed from the common C-library linear congruential step; the
// cast keeps bits 23 to 30 of each state, because the low bits of such a generator repeat with
// short periods.
std::vector<uint8_t> noise(size_t n, uint32_t s) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 23);
    }
    return v;
}

TEST_F(EngineFixture, OverlayInterlaceInOnePassMatchesTheStagesOneByOne) {
    // Wide enough for the stages to run on all threads.
    makeEngine(300, 250);
    _UseScale = 1;
    _byteInterfere = reinterpret_cast<uint8_t*>(NewPtr(scaledPixels()));
    const auto scale = noise(scaledPixels(), 1), interfere = noise(scaledPixels(), 2);
    const auto distance = noise(canvasPixels(), 3);
    std::copy(distance.begin(), distance.end(), _byteDistance);
    std::copy(interfere.begin(), interfere.end(), _byteInterfere);
    // The team size is changed inside the loop, so it is restored at the end for the tests that
    // follow.
    const int saved = omp_get_max_threads();
    for (float threshold : {-100.0f, 0.0f, 37.0f})
        for (uint8_t mode : {0, 1, 2, 3, 4, 5}) {
            record.layer[1].Tsh = threshold;
            record.Intf = mode;
            // The scale plane is refilled before every run, so the staged and the fused pass both
            // start from the same bytes.
            std::copy(scale.begin(), scale.end(), _byteScale);
            PatternOverlay(1);
            // Interference runs only for a nonzero mode, which matches the flag given to the fused
            // call below.
            if (mode != 0) InterfereLayer();
            InterlaceScale();
            const std::vector<uint8_t> expected(_bytePattern, _bytePattern + canvasPixels());
            for (int threads : {1, 8}) {
                omp_set_num_threads(threads);
                std::copy(scale.begin(), scale.end(), _byteScale);
                // The pattern is zeroed so that bytes left by the staged run cannot let the fused
                // run pass unchanged.
                std::fill_n(_bytePattern, canvasPixels(), 0);
                OverlayInterlaceScale(1, mode != 0);
                EXPECT_EQ(std::vector<uint8_t>(_bytePattern, _bytePattern + canvasPixels()), expected)
                    << "threshold " << threshold << " interference " << int(mode) << " on " << threads << " threads";
            }
        }
    omp_set_num_threads(saved);
    _UseScale = 0;
}

}  // namespace
