// The double edge on the supersampled plane of a 12 MP picture (12000 x 9000), and its parts:
// the whole edge stage (ProcessEdges, type 3), the distance transform, and the noise in the
// groups the road has (QUILLMARK_MAX_ISA=avx2 or avx512 times the narrower roads).
//
// The plane is an engraving-like pattern: bands of lines whose width follows a slowly changing
// tone, some of them broken, over an intensity map with gradients. QM_EDGE_PLANE may name a
// file holding a plane taken from a real render instead: int32 width, height, map width, map
// height, Starti, Startj, layer, 0; float ScaleF, edge width; the plane's bytes; the map's bytes.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "engine/platform/memory.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/coverage_edges.h"
#include "engine/render/engine_state.h"
#include "engine/render/simplex_noise.h"

namespace {

struct EdgeScene {
    int32_t w = 12000, h = 9000, mapW = 4000, mapH = 3000;
    int layer = 0;
    float edgeWidth = 50, scale = 1;
    int32_t startX = 0, startY = 0;
    std::vector<uint8_t> plane, map;

    EdgeScene() {
        if (const char* file = std::getenv("QM_EDGE_PLANE"); file && load(file)) return;
        plane.resize(size_t(w) * size_t(h));
        map.resize(size_t(mapW) * size_t(mapH));
        for (int32_t y = 0; y < mapH; ++y)
            for (int32_t x = 0; x < mapW; ++x)
                map[size_t(y) * mapW + x] = uint8_t((x * 255 / mapW + y * 97 / mapH + ((x ^ y) & 15)) & 0xFF);
        // Lines about 24 pixels apart, slanted, as wide as the tone at the spot asks; every so often
        // a gap, where the tone runs out.
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = plane.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                const float tone = 0.5f + 0.45f * std::sin(x * 0.0011f + y * 0.0007f) * std::cos(y * 0.0013f);
                const float u = float(x) * 0.26f + float(y) * 0.97f;
                const float phase = u / 24 - std::floor(u / 24);
                const float d = std::fabs(phase - 0.5f) * 24;
                const float half = tone * 9;
                const float v = (half - d + 1) * 255 / 2;
                row[x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }

    bool load(const char* file) {
        FILE* f = std::fopen(file, "rb");
        if (!f) return false;
        int32_t head[8];
        float values[2];
        bool ok = std::fread(head, 4, 8, f) == 8 && std::fread(values, 4, 2, f) == 2;
        if (ok) {
            w = head[0], h = head[1], mapW = head[2], mapH = head[3], startX = head[4], startY = head[5];
            layer = head[6];
            scale = values[0], edgeWidth = values[1];
            plane.resize(size_t(w) * size_t(h));
            map.resize(size_t(mapW) * size_t(mapH));
            ok = std::fread(plane.data(), 1, plane.size(), f) == plane.size() &&
                 std::fread(map.data(), 1, map.size(), f) == map.size();
        }
        std::fclose(f);
        return ok;
    }

    // The engine's geometry and intensity map as the render has them at the edge stage.
    void install() const {
        _width = mapW;
        _height = mapH;
        _widthSCALE = w;
        _heightSCALE = h;
        ScaleF = scale;
        wholePictureFrame();
        Starti = startX;
        Startj = startY;
        disposeEngineBuffer(_byteDistance);
        _byteDistance = reinterpret_cast<uint8_t*>(NewPtr(map.size()));
        std::memcpy(_byteDistance, map.data(), map.size());
    }
};

const EdgeScene& scene() {
    static const EdgeScene s;
    return s;
}

struct Threads {
    explicit Threads(int n) : previous(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(previous); }
    int previous;
};

void BM_DoubleEdge(benchmark::State& state) {
    const EdgeScene& s = scene();
    Threads threads(int(state.range(0)));
    s.install();
    std::vector<uint8_t> work(s.plane.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), s.plane.data(), work.size());
        state.ResumeTiming();
        if (!ProcessEdges(work.data(), s.w, s.h, EdgeDouble, s.edgeWidth, s.layer)) state.SkipWithError("no memory");
    }
    benchmark::DoNotOptimize(work.data());
}

void BM_Chamfer(benchmark::State& state) {
    const EdgeScene& s = scene();
    Threads threads(int(state.range(0)));
    std::vector<uint8_t> work(s.plane.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < work.size(); ++i) work[i] = s.plane[i] == 0 ? 255 : 0;
        state.ResumeTiming();
        ChamferDistanceFastCPU(work.data(), s.w, s.h);
    }
    benchmark::DoNotOptimize(work.data());
}

// Noise of a million points, four, eight or sixteen at a time, over a span of a few hundred cells.
void noiseBench(benchmark::State& state, int group) {
    if (SimplexNoise1234::width() < group) {
        state.SkipWithError("this road has no noise of that width");
        return;
    }
    constexpr size_t kPoints = 1 << 20;
    std::vector<float> xs(kPoints), ys(kPoints), out(kPoints);
    for (size_t i = 0; i < kPoints; ++i) {
        xs[i] = float(i % 4096) * 0.05f + 123;
        ys[i] = float(i / 4096) * 0.05f + (i % 3 ? 221.0f : 0.0f);
    }
    for (auto _ : state) {
        if (group == 16)
            for (size_t i = 0; i < kPoints; i += 16) SimplexNoise1234::noise16(&xs[i], &ys[i], &out[i]);
        else if (group == 8)
            for (size_t i = 0; i < kPoints; i += 8) SimplexNoise1234::noise8(&xs[i], &ys[i], &out[i]);
        else
            for (size_t i = 0; i < kPoints; i += 4) SimplexNoise1234::noise4(&xs[i], &ys[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}

void BM_Noise4(benchmark::State& state) { noiseBench(state, 4); }
void BM_Noise8(benchmark::State& state) { noiseBench(state, 8); }
void BM_Noise16(benchmark::State& state) { noiseBench(state, 16); }

}  // namespace

BENCHMARK(BM_DoubleEdge)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chamfer)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Noise4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise16)->Unit(benchmark::kMillisecond);

QM_BENCHMARK_MAIN()
