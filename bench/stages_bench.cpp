// The per-pixel stages of one layer pass on a 4000 x 3000 canvas (its 3x plane 12000 x 9000):
// intensity map, overlay, overlay with the 3x3 reduction in one pass, and the ink blend. The
// argument is the thread count.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "engine/platform/memory.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "engine/render/ink_blend.h"
#include "engine/render/palette.h"
#include "engine/render/stages.h"
#include "host/bridge_state.h"

namespace {

// Shared setup for every stage benchmark: a 4000 x 3000 canvas with palette colouring, its planes
// allocated and filled once, and a saved stripe pattern for the 3x plane.
struct StagePlanes {
    ParameterRecord record{};
    StagePlanes() {
        gParams = &record;
        ResetParameters();
        record.ClSt = ColorSchemaPalette;
        _width = _widthIn = 4000;
        _height = _heightIn = 3000;
        _widthSCALE = 3 * _width;
        _heightSCALE = 3 * _height;
        wholePictureFrame();
        const size_t n = canvasPixels();
        // Colour planes take 4 bytes a canvas pixel; _byteScale takes 9 (3 x 3 per pixel), so
        // 108,000,000 bytes for 12,000,000 pixels.
        _byte1 = reinterpret_cast<uint8_t*>(NewPtr(4 * n));
        _byte = reinterpret_cast<uint8_t*>(NewPtr(4 * n));
        _bytePattern = reinterpret_cast<uint8_t*>(NewPtr(n));
        _byteDistance = reinterpret_cast<uint8_t*>(NewPtr(n));
        _byteScale = reinterpret_cast<uint8_t*>(NewPtr(9 * n));
        // A fixed-seed linear congruential sequence gives the same noise every run; the two planes
        // take different bits of one state.
        uint32_t s = 1;
        for (size_t i = 0; i < 4 * n; ++i) {
            s = s * 1103515245u + 12345u;
            _byte1[i] = uint8_t(s >> 23);
            _byte[i] = uint8_t(s >> 15);
        }
        // A blurred pattern: smooth rows of stripes.
        blurred.resize(9 * n);
        const size_t W = size_t(_widthSCALE);
        for (size_t i = 0; i < 9 * n; ++i) {
            // Stripes run diagonally: for i = 12001, x = 1 and y = 1, so the sine of 0.9 gives 127
            // + 94 = 221; values stay within 7..247.
            const size_t x = i % W, y = i / W;
            blurred[i] = uint8_t(127 + 120 * std::sin(double(x + 2 * y) * 0.3));
        }
        iPalette[0] = TPalItem{200, 40, 90, 0};
        _UseScale = 1;
        CalculateIntensity(0, 0);
    }
    // Points the engine back at this record and copies the saved pattern over _byteScale.
    void install() {
        gParams = &record;
        std::memcpy(_byteScale, blurred.data(), blurred.size());
    }
    std::vector<uint8_t> blurred;
};

// The planes are built on the first call only; each call reinstalls them.
StagePlanes& planes() {
    static StagePlanes p;
    p.install();
    return p;
}

template <class Stage>
void runStage(benchmark::State& state, Stage stage) {
    // Builds the planes before timing starts, so their allocation and fill are never timed.
    planes();
    // The thread count is restored afterwards so it does not carry over into the next benchmark.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    for (auto _ : state) {
        // Every pass starts from the same blurred plane, as the stages that write it in place find it.
        state.PauseTiming();
        planes().install();
        state.ResumeTiming();
        stage();
    }
    omp_set_num_threads(saved);
}

void BM_Intensity(benchmark::State& state) { runStage(state, [] { CalculateIntensity(0, 0); }); }
void BM_Overlay(benchmark::State& state) { runStage(state, [] { PatternOverlay(0); }); }
void BM_OverlayThenInterlace(benchmark::State& state) {
    runStage(state, [] {
        PatternOverlay(0);
        InterlaceScale();
    });
}
void BM_OverlayInterlace(benchmark::State& state) { runStage(state, [] { OverlayInterlaceScale(0, false); }); }
void BM_InkBlend(benchmark::State& state) { runStage(state, [] { FinalBlend(_bytePattern, 0); }); }

// Each stage runs with 1 and with 8 threads, reported in milliseconds.
BENCHMARK(BM_Intensity)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overlay)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayThenInterlace)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayInterlace)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InkBlend)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

QM_BENCHMARK_MAIN()
