// The whole render through the in-process host for four pattern families on a 12-megapixel RGB
// picture (4000 x 3000): "Lines", "Waves 1", "Rings" and "Spiral", otherwise default settings, at
// 1 and 8 threads. Reports the time per render and the dots the drawers stamped. The Pattern*
// benchmarks time the pattern drawing of one layer alone (RenderPattern on the 3x plane of the same
// canvas, with a gradient for the intensity map), for these and a few heavier settings.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "bench_main.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "engine/render/halftone.h"
#include "engine/render/line_pattern.h"
#include "engine/render/palette.h"
#include "engine/render/pattern_drawers.h"
#include "engine/render/random.h"
#include "bench_picture.h"
#include "fake_host.h"
#include "host/bridge_state.h"

namespace {

using qmtest::FakeHost;

constexpr int32 kWidth = 4000, kHeight = 3000;

// The whole-render benchmark's picture, made once.
const std::vector<uint16>& picture() {
    static const std::vector<uint16> v = qmtest::gradientPicture(kWidth, kHeight);
    return v;
}

void renderPattern(benchmark::State& state, uint8_t geometry) {
    const int threads = int(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    uint64_t dots = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FakeHost host;
        host.setImage(kWidth, kHeight, plugInModeRGBColor, 3, 8, picture());
        host.offerDescriptorParameters(true, plugInDialogDontDisplay);
        host.call(filterSelectorParameters);
        auto* record = reinterpret_cast<ParameterRecord*>(
            reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
        record->layer[0].Gmt = geometry;
        host.call(filterSelectorPrepare);
        const uint64_t before = patternDotsStamped();
        state.ResumeTiming();
        const int16 result = host.call(filterSelectorStart);
        state.PauseTiming();
        dots = patternDotsStamped() - before;
        state.ResumeTiming();
        if (result != 0) state.SkipWithError("the render failed");
    }
    omp_set_num_threads(saved);
    state.counters["threads"] = threads;
    state.counters["dots"] = double(dots);
}

void BM_Lines(benchmark::State& state) { renderPattern(state, 0); }
void BM_Waves1(benchmark::State& state) { renderPattern(state, 1); }
void BM_Rings(benchmark::State& state) { renderPattern(state, 8); }
void BM_Spiral(benchmark::State& state) { renderPattern(state, 18); }

BENCHMARK(BM_Lines)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Waves1)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Rings)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Spiral)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// Engine state for drawing one layer's pattern on the 12-megapixel canvas, final render.
struct PatternStage {
    ParameterRecord record{};
    std::vector<uint8_t> scale, pattern, distance;
    PatternStage() : scale(9 * size_t(kWidth) * kHeight), pattern(size_t(kWidth) * kHeight), distance(pattern.size()) {
        for (int32 y = 0; y < kHeight; ++y)
            for (int32 x = 0; x < kWidth; ++x) distance[size_t(y) * kWidth + x] = uint8_t((x / 16 + y / 12) & 0xFF);
        ResetLayerParameters(record.layer[0], 0);
        ResetLayerParameters(record.layer[1], 1);
    }
    void install() {
        // No host call is under way: progress must not reach the record of a host that is gone.
        gFilterRecord = nullptr;
        gParams = &record;
        GenerateHTElementCircle();
        _iNPal = 1;
        DialogActive = 0;
        _width = _widthIn = kWidth;
        _height = _heightIn = kHeight;
        _widthSCALE = 3 * kWidth;
        _heightSCALE = 3 * kHeight;
        ScaleF = 1;
        wholePictureFrame();
        _bytePattern = pattern.data();
        _byteDistance = distance.data();
        _byteScale = scale.data();
        _tIntensity = 0;
        _RoughnessIntensity = 0;
    }
};

void patternStage(benchmark::State& state, uint8_t geometry, void (*edit)(PatternLayerParams&)) {
    static PatternStage stage;
    const int threads = int(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    stage.install();
    ResetLayerParameters(stage.record.layer[0], 0);
    PatternLayerParams& p = stage.record.layer[0];
    p.Gmt = geometry;
    if (edit) edit(p);
    uint64_t dots = 0;
    for (auto _ : state) {
        engineSrand(0);
        const uint64_t before = patternDotsStamped();
        RenderPattern(0, 0);
        dots = patternDotsStamped() - before;
    }
    omp_set_num_threads(saved);
    _byteScale = _bytePattern = _byteDistance = nullptr;
    gParams = nullptr;
    state.counters["threads"] = threads;
    state.counters["dots"] = double(dots);
}

// The dot stamp alone: dots of one diameter one pixel apart along a line at 30 degrees across the
// 3x plane, as a line pattern puts them down.
void BM_StampAlongALine(benchmark::State& state) {
    static PatternStage stage;
    GenerateHTElementCircle();
    const float d = float(state.range(0)) / 10;
    const StampPlane plane{stage.scale.data(), 3 * kWidth, 3 * kHeight};
    for (auto _ : state) {
        ConeStamper stamper(plane);
        for (int k = 0; k < 1000000; ++k) stamper.stamp(d, 100 + (k * 866) / 1000 % 11000, 100 + k / 2 % 8000);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_StampAlongALine)->Arg(85)->Arg(300)->Unit(benchmark::kMillisecond);

void noisy(PatternLayerParams& p) {
    p.Nis = 30;
    p.Rlf = 30;
    p.Cnr = 40;
}

void BM_PatternLines(benchmark::State& state) { patternStage(state, 0, nullptr); }
void BM_PatternWaves1(benchmark::State& state) { patternStage(state, 1, nullptr); }
void BM_PatternWaves1Noisy(benchmark::State& state) { patternStage(state, 1, noisy); }
void BM_PatternRings(benchmark::State& state) { patternStage(state, 8, nullptr); }
void BM_PatternSpiral(benchmark::State& state) { patternStage(state, 18, nullptr); }
void BM_PatternBoxWave(benchmark::State& state) { patternStage(state, 31, nullptr); }
void BM_PatternIsoLines1(benchmark::State& state) { patternStage(state, 45, noisy); }

BENCHMARK(BM_PatternLines)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternWaves1)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternWaves1Noisy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternRings)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternSpiral)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternBoxWave)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternIsoLines1)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

QM_BENCHMARK_MAIN()
