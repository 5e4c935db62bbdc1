// The host program's own share of a whole run on a 12-megapixel (4000 × 3000) 8-bit RGB picture:
// reading the TIFF file, handing the image to a plug-in and taking it back, and writing TIFF and
// PNG files. The hand-over runs a stand-in plug-in that asks for the image the way the filter's
// final render does (the whole image twice in Start, its rectangles left for Continue to empty)
// and writes every output sample once, so the figure is the host's work alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "hostapp/filter_host.h"
#include "hostapp/image_file.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmark;

constexpr int32 kWidth = 4000, kHeight = 3000;

// Dark lines on white paper, like an engraving with the default settings: slanted strokes whose
// width follows the picture, with a soft edge.
Document engravingLike() {
    Document doc = makeDocument(kWidth, kHeight, plugInModeRGBColor, 3, 8, false);
    for (int32 y = 0; y < kHeight; ++y) {
        uint8_t* row = doc.bytes.data() + size_t(y) * size_t(kWidth) * 3;
        for (int32 x = 0; x < kWidth; ++x) {
            const int phase = (x + y / 2) % 12, width = 1 + (x / 400 + y / 300) % 6;
            const int v = phase < width ? 30 : phase == width ? 140 : 255;
            row[3 * x] = uint8_t(v);
            row[3 * x + 1] = uint8_t(v < 255 ? v + 10 : v);
            row[3 * x + 2] = uint8_t(v < 255 ? v + 20 : v);
        }
    }
    return doc;
}

fs::path scratchFolder() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "quillmark-host-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()) ? pattern : fs::temp_directory_path().string());
    }();
    return dir;
}

const Document& picture() {
    static const Document doc = engravingLike();
    return doc;
}

void BM_ReadTiff(benchmark::State& state) {
    const fs::path file = scratchFolder() / "read.tif";
    std::string error;
    if (!writeImageFile(file, picture(), error)) state.SkipWithError(error.c_str());
    for (auto _ : state) {
        Document doc;
        if (!readImageFile(file, doc, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(doc.bytes.data());
    }
    fs::remove(file);
}

void writeBenchmark(benchmark::State& state, const char* name) {
    const fs::path file = scratchFolder() / name;
    std::string error;
    for (auto _ : state) {
        if (!writeImageFile(file, picture(), error)) state.SkipWithError(error.c_str());
    }
    state.counters["file_MiB"] = double(fs::file_size(file)) / (1 << 20);
    fs::remove(file);
}

void BM_WriteTiff(benchmark::State& state) { writeBenchmark(state, "write.tif"); }
void BM_WritePng(benchmark::State& state) { writeBenchmark(state, "write.png"); }

// --- the stand-in plug-in -------------------------------------------------------------------

void askForWholeImage(FilterRecord* fr, int16 padding) {
    BigDocumentStruct& big = *fr->bigDocumentData;
    big.inRect32 = big.outRect32 = big.maskRect32 = big.filterRect32;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
    fr->inputRate = fr->maskRate = 0x10000;
    fr->inputPadding = fr->outputPadding = fr->maskPadding = padding;
    fr->advanceState();
}

void standInPlugin(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    *result = noErr;
    fr->bigDocumentData->PluginUsing32BitCoordinates = 1;
    if (selector == filterSelectorStart) {
        askForWholeImage(fr, 0);
        askForWholeImage(fr, 255);
        if (!fr->inData || !fr->outData) {
            *result = memFullErr;
            return;
        }
        const size_t rowBytes = size_t(fr->bigDocumentData->filterRect32.right) * size_t(fr->planes);
        for (int32 y = 0; y < fr->bigDocumentData->filterRect32.bottom; ++y) {
            const auto* in = static_cast<const uint8_t*>(fr->inData) + size_t(y) * size_t(fr->inRowBytes);
            auto* out = static_cast<uint8_t*>(fr->outData) + size_t(y) * size_t(fr->outRowBytes);
            for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(255 - in[i]);
        }
        // Start clears only the 16-bit rectangles; Continue empties the ones the host reads.
        fr->inRect = fr->outRect = fr->maskRect = Rect{};
    } else if (selector == filterSelectorContinue) {
        BigDocumentStruct& big = *fr->bigDocumentData;
        big.inRect32 = big.outRect32 = big.maskRect32 = VRect{};
    }
}

void BM_HandOver(benchmark::State& state) {
    Document doc = picture();
    for (auto _ : state) {
        TraceLog trace;
        ProgressBar progress(false);
        RegistryStore registry(scratchFolder() / "registry.json");
        HostOptions options;
        options.registry = &registry;
        FilterHost host(standInPlugin, doc, options, trace, progress);
        if (!host.runFilter().ok()) state.SkipWithError("the hand-over failed");
    }
}

BENCHMARK(BM_ReadTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

}  // namespace

QM_BENCHMARK_MAIN()
