// The byte-plane blur alone, in place on the 3x plane of a 12 MP picture (12000 x 9000), as the
// heavy render runs it: window 11 after every pattern and in the edges, 9 for the distance, and a
// large interference window. The plane holds engraving-like strokes over a band of noise; it is
// restored (untimed) before each blur. Arguments: window, threads, widest vectors (bits).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "engine/render/gaussian_blur.h"
#include "engine/render/vector_isa.h"

namespace {

std::vector<uint8_t> strokePlane(int w, int h) {
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    uint32_t s = 2024;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            uint8_t b;
            if (y > h / 2 && y < h / 2 + h / 10)
                b = uint8_t(s >> 24);
            else
                b = ((x + 3 * y / 2) % 23 < 9 + (x / 500) % 6) ? 0 : 255;
            v[size_t(y) * size_t(w) + size_t(x)] = b;
        }
    return v;
}

void BM_Blur108MP(benchmark::State& state) {
    const int w = 12000, h = 9000;
    const int window = int(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(int(state.range(1)));
    const int bits = int(state.range(2));
    const VectorIsa road = bits >= 512 ? VectorIsa::Avx512Vbmi : bits >= 256 ? VectorIsa::Avx2 : VectorIsa::Baseline;
    if (bits > blurVectorWidth()) {
        omp_set_num_threads(saved);
        state.SkipWithError("the road in use is narrower");
        return;
    }
    const VectorIsaCap cap(road);
    static const std::vector<uint8_t> source = strokePlane(w, h);
    std::vector<uint8_t> plane = source;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(plane.data(), source.data(), plane.size());
        state.ResumeTiming();
        if (!TGaussianBlur<unsigned char>().Filter(plane.data(), nullptr, w, h, window))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
}

}  // namespace

BENCHMARK(BM_Blur108MP)
    ->ArgNames({"window", "threads", "bits"})
    ->Args({11, 1, 512})
    ->Args({11, 1, 256})
    ->Args({11, 1, 128})
    ->Args({9, 1, 512})
    ->Args({29, 1, 512})
    ->Args({11, 8, 512})
    ->Args({29, 8, 512})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

QM_BENCHMARK_MAIN()
