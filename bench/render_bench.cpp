// Renders through the in-process host, with the time per render and the process's peak memory.
//
// - Final road (Start without a dialog, every buffer made and freed by the run): 1, 12 and 24
//   megapixels, default settings and the heavy setting.
// - Warm 12 MP: the dialog's road at zoom 1 over the whole picture. The region is prepared once
//   (whole-image fetch, proxy rectangles, advanceState, input step); each iteration is one
//   DoFilter, as a control change in the dialog. On 1 and 8 threads.
// - Preview: a 600 x 450 region at zoom 1 of a 12 MP picture, warm, default and heavy, on all
//   cores; at the picture's top left corner, and in its middle, where the margin the region is
//   rendered with lies on all four sides.
//
// Heavy: two layers with interference 4 (layer one shapes layer two, then prints), four picture
// inks, emboss 60, double edge (type 3) on layer one, the colourised paper image "Laid.png".
// The in-memory host keeps the picture and its in and out buffers as 16-bit samples, so its
// own share of the peak is three times 6 bytes a pixel; `engine_MiB` counts the plug-in's planes.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench_main.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "engine/render/texture.h"
#include "fake_host.h"
#include "host/whole_image.h"
#include "render_session.h"

namespace {

using qmtest::benchPicture;
using qmtest::FakeHost;
using qmtest::heavySettings;
using qmtest::PreviewSession;
using qmtest::usePluginFolder;

// 4:3 pictures: 1 MP 1154 x 866, 12 MP 4000 x 3000, 24 MP 5656 x 4242.
void pictureSize(int32 megapixels, int32& w, int32& h) {
    const double side = std::sqrt(double(megapixels) * 1e6 / 12.0);
    w = int32(side * 4);
    h = int32(side * 3);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The plug-in's planes as they stand, in MiB (a plane shared by two names counted once).
double engineMiB() {
    const double n = double(canvasPixels());
    double bytes = 0;
    const uint8_t* seen[20] = {};
    int count = 0;
    auto add = [&](const uint8_t* p, double size) {
        if (!p) return;
        for (int i = 0; i < count; ++i)
            if (seen[i] == p) return;
        seen[count++] = p;
        bytes += size;
    };
    add(_byte1, 4 * double(sourcePixels()));
    add(_byteIntensity, double(sourcePixels()));
    add(_byte, 4 * n);
    add(_bytePattern, n);
    add(_byteDistance, n);
    add(_byteScale, 9 * n);
    add(_byteInvert, n);
    add(_byteInterfere, 9 * n);
    add(_byteEmboss, sizeScaledEmboss ? 9 * n : n);
    add(_byteEmbossResult, n);
    add(_byteEdges, sizeScaled ? 9 * n : n);
    add(_byteBackground, 3 * n);
    for (const uint8_t* shaped : _byteShaped) add(shaped, n);
    add(_WholeAllByte, 4.0 * double(_WholeAllWidth) * double(_WholeAllHeight));
    if (surfTexture && surfTexture->data)
        bytes += double(surfTexture->width) * surfTexture->height * surfTexture->channels;
    return bytes / (1024.0 * 1024.0);
}

ParameterRecord* recordOf(FakeHost& host) {
    return reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
}

// Sets the thread count for one benchmark and puts the previous one back.
struct Threads {
    explicit Threads(int n) : previous(omp_get_max_threads()) {
        if (n > 0) omp_set_num_threads(n);
    }
    ~Threads() { omp_set_num_threads(previous); }
    int previous;
};

void finalRender(benchmark::State& state, bool heavy) {
    int32 w = 0, h = 0;
    pictureSize(int32(state.range(0)), w, h);
    const std::vector<uint16>& pixels = benchPicture(w, h);
    usePluginFolder();
    qmtest::resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        FakeHost host;
        host.setImage(w, h, plugInModeRGBColor, 3, 8, pixels);
        host.offerDescriptorParameters(true, plugInDialogDontDisplay);
        host.call(filterSelectorParameters);
        if (heavy) qmtest::heavySettings(*recordOf(host));
        host.call(filterSelectorPrepare);
        state.ResumeTiming();
        const int16 result = host.call(filterSelectorStart);
        if (result != 0) state.SkipWithError("the render failed");
    }
    state.counters["width"] = w;
    state.counters["height"] = h;
    state.counters["threads"] = omp_get_max_threads();
    state.counters["peak_MiB"] = qmtest::peakMemoryMiB();
}

// The region of regionW x regionH at the picture's top left corner, or in its middle (where the
// preview's margin lies on all four sides).
void warmRender(benchmark::State& state, int32 w, int32 h, int32 regionW, int32 regionH, bool heavy, int threads,
                bool middle = false) {
    const Threads team(threads);
    qmtest::resetPeakMemory();
    const int32 left = middle ? (w - regionW) / 2 : 0, top = middle ? (h - regionH) / 2 : 0;
    PreviewSession session(qmtest::benchPicture(w, h), w, h, VRect{top, left, top + regionH, left + regionW},
                           [heavy](ParameterRecord& p) {
                               if (heavy) qmtest::heavySettings(p);
                           });
    // The first render builds the palette and loads the paper; the dialog has done so already.
    if (!session.ok() || !session.render()) {
        state.SkipWithError("the region could not be prepared");
        return;
    }
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        if (!session.render()) state.SkipWithError("the render failed");
    // Page faults in the timed renders: fresh memory touched (allocations) shows here.
    state.counters["faults_per_render"] = double(minorFaults() - faultsBefore) / double(state.iterations());
    state.counters["width"] = regionW;
    state.counters["height"] = regionH;
    state.counters["threads"] = omp_get_max_threads();
    state.counters["engine_MiB"] = engineMiB();
    state.counters["peak_MiB"] = qmtest::peakMemoryMiB();
}

void BM_FinalDefault(benchmark::State& state) { finalRender(state, false); }
void BM_FinalHeavy(benchmark::State& state) { finalRender(state, true); }

// Arguments: heavy (0 or 1), threads.
void BM_Warm12MP(benchmark::State& state) {
    warmRender(state, 4000, 3000, 4000, 3000, state.range(0) != 0, int(state.range(1)));
}
// Arguments: heavy (0 or 1); all cores.
void BM_Preview600x450(benchmark::State& state) { warmRender(state, 4000, 3000, 600, 450, state.range(0) != 0, 0); }
void BM_Preview600x450Middle(benchmark::State& state) {
    warmRender(state, 4000, 3000, 600, 450, state.range(0) != 0, 0, true);
}

BENCHMARK(BM_Warm12MP)
    ->ArgNames({"heavy", "threads"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_Preview600x450)->ArgName("heavy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview600x450Middle)->ArgName("heavy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalDefault)->ArgName("MP")->Arg(1)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinalHeavy)->ArgName("MP")->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

QM_BENCHMARK_MAIN()
