// The whole render through the in-process host: Start without a dialog on an RGB picture of
// 1, 12 and 24 megapixels, with the default settings and with a heavy setting (two layers, four
// picture inks, emboss). One thread. Reports the time per render and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "fake_host.h"
#include "host/bridge_state.h"

namespace {

using qmtest::FakeHost;

// A picture with colour gradients and some texture, so that the palette has work to do.
std::vector<uint16> picture(int32 w, int32 h) {
    std::vector<uint16> v(size_t(w) * size_t(h) * 3);
    size_t i = 0;
    for (int32 y = 0; y < h; ++y)
        for (int32 x = 0; x < w; ++x) {
            v[i++] = uint16((x * 255 / w + ((x ^ y) & 15)) & 0xFF);
            v[i++] = uint16((y * 255 / h) & 0xFF);
            v[i++] = uint16(((x + y) * 127 / (w + h) + 64) & 0xFF);
        }
    return v;
}

// Starts a new peak-memory measurement (Linux resets the peak resident size on request).
void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Peak resident size since the last reset, in MiB; the process's lifetime peak where the
// system keeps no resettable one.
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void heavySettings(ParameterRecord& p) {
    p.L2Ex = 1;
    p.ClSt = ColorSchemaPalette;
    p.NInk = 4;
    p.EmDp = 60;
}

void renderBenchmark(benchmark::State& state, bool heavy) {
    const int32 megapixels = int32(state.range(0));
    // 4:3 pictures: 1 MP 1155 x 866, 12 MP 4000 x 3000, 24 MP 5657 x 4243.
    const double side = std::sqrt(double(megapixels) * 1e6 / 12.0);
    const int32 w = int32(side * 4), h = int32(side * 3);
    const std::vector<uint16> pixels = picture(w, h);
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        FakeHost host;
        host.setImage(w, h, plugInModeRGBColor, 3, 8, pixels);
        host.offerDescriptorParameters(true, plugInDialogDontDisplay);
        host.call(filterSelectorParameters);
        auto* record = reinterpret_cast<ParameterRecord*>(
            reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
        if (heavy) heavySettings(*record);
        host.call(filterSelectorPrepare);
        state.ResumeTiming();
        const int16 result = host.call(filterSelectorStart);
        if (result != 0) state.SkipWithError("the render failed");
    }
    state.counters["width"] = w;
    state.counters["height"] = h;
    state.counters["threads"] = 1;
    // The peak includes the in-memory host's copies of the picture and of its in and out buffers.
    state.counters["peak_MiB"] = peakMemoryMiB();
}

void BM_RenderDefault(benchmark::State& state) { renderBenchmark(state, false); }
void BM_RenderTwoLayersEmboss(benchmark::State& state) { renderBenchmark(state, true); }

BENCHMARK(BM_RenderDefault)->Arg(1)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderTwoLayersEmboss)->Arg(1)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
