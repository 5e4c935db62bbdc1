// Where the time goes, stage by stage, printed as tables (medians of several runs):
//
// - the heavy render of a 12-megapixel picture, warm (the dialog's road over the whole picture,
//   planes made once), on all cores: every stage of the engine, the pattern by layer and ink;
// - the whole process of `quillmark in.tif -o out.tif` with the default settings, done in this
//   process the way the host program does it: reading the file, the host's hand-over, the
//   plug-in's stages, writing the file. Each stage is timed on fresh memory, as in a new process,
//   and again on memory that an earlier run has touched; the difference is the first touch.
//
//   bench_render_profile [--runs=N] [--size=WxH] [--region=WxH] [--cpu] [--picture=in.tif] [--heavy-only | --process-only]
//
// --size sets the heavy render's picture (4000x3000 unless given), --region the part of it rendered
// (its top left corner, as the dialog's preview at 100 %; the whole picture unless given). --cpu
// times the heavy render by this thread's processor time: with OMP_NUM_THREADS=1, the work alone
// on a machine that others keep busy. Without a picture the
// 4000 x 3000 gradient of the render benchmarks is written to a temporary
// TIFF. Run it the way the host program runs (GLIBC_TUNABLES=glibc.malloc.hugetlb=1 for such a
// picture) to see the process's own figures.
#include <malloc.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/render/engine_state.h"
#include "engine/render/stage_profile.h"
#include "engine/render/texture.h"
#include "engine/render/vector_isa.h"
#include "host/bridge_state.h"
#include "hostapp/filter_host.h"
#include "host/whole_image.h"
#include "hostapp/image_file.h"
#include "render_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The calling thread's processor time in seconds.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// --cpu: the heavy render's figures in this thread's processor time (meaningful on one thread).
bool gCpu = false;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Figures by name, one value per run, printed in the order they were first added.
class Figures {
public:
    void add(const std::string& name, double seconds) {
        if (!values_.count(name)) order_.push_back(name);
        values_[name].push_back(seconds);
    }
    double median(const std::string& name) const {
        const auto it = values_.find(name);
        return it == values_.end() ? 0 : ::median(it->second);
    }
    const std::vector<std::string>& names() const { return order_; }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> values_;
};

// The stages of one render as figures: one per stage, the pattern (and, when wanted, every stage)
// split by layer and ink.
void addStages(Figures& f, const StageTimes& t, bool byPass) {
    for (int s = 0; s < kRenderStages; ++s) {
        const RenderStage stage = RenderStage(s);
        if (t.stage(stage) == 0) continue;
        const std::string name = renderStageName(stage);
        f.add(name, t.stage(stage));
        if (!byPass) continue;
        for (int layer = 0; layer < kProfileLayers; ++layer)
            for (int ink = 0; ink < kProfileInks; ++ink)
                if (t.calls[s][layer][ink] > 0)
                    f.add("  " + name + ", layer " + std::to_string(layer + 1) + " ink " + std::to_string(ink + 1),
                          t.layerInk(stage, layer, ink));
    }
}

void printRow(const char* label, double ms, double share) {
    if (share >= 0)
        std::printf("  %-44s %9.1f ms %6.1f %%\n", label, ms, share);
    else
        std::printf("  %-44s %9.1f ms\n", label, ms);
}

// --- memory ----------------------------------------------------------------------------------

// Starts a new peak-memory measurement (Linux resets the peak resident size on request).
void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// A line of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

// The engine's planes as they stand after a render, each named once (two names of one plane are
// shown together).
void printPlanes() {
    const double n = double(canvasPixels()), MiB = 1024.0 * 1024.0;
    struct Plane {
        const char* name;
        const void* data;
        double bytes;
    };
    const Plane planes[] = {
        {"_WholeAllByte", _WholeAllByte, 4.0 * double(_WholeAllWidth) * double(_WholeAllHeight)},
        {"_byte1", _byte1, 4 * double(sourcePixels())},
        {"_byte", _byte, 4 * n},
        {"_bytePattern", _bytePattern, n},
        {"_byteDistance", _byteDistance, n},
        {"_byteIntensity", _byteIntensity, double(sourcePixels())},
        {"_byteScale", _byteScale, 9 * n},
        {"_byteInterfere", _byteInterfere, 9 * n},
        {"_byteEdges", _byteEdges, sizeScaled ? 9 * n : n},
        {"_byteEmboss", _byteEmboss, sizeScaledEmboss ? 9 * n : n},
        {"_byteEmbossResult", _byteEmbossResult, n},
        {"_byteInvert", _byteInvert, double(sourcePixels())},
        {"_byteOpacity", _byteOpacity, 3 * n},
        {"_byteShaped[0]", _byteShaped[0], n},
        {"_byteShaped[1]", _byteShaped[1], n},
        {"_byteShaped[2]", _byteShaped[2], n},
        {"_byteShaped[3]", _byteShaped[3], n},
        {"paper texture", surfTexture ? surfTexture->data : nullptr,
         surfTexture ? double(surfTexture->width) * surfTexture->height * surfTexture->channels : 0},
    };
    double total = 0;
    std::string line;
    for (size_t i = 0; i < std::size(planes); ++i) {
        const Plane& p = planes[i];
        bool seen = !p.data;
        for (size_t j = 0; j < i && !seen; ++j) seen = planes[j].data == p.data;
        if (seen) continue;
        std::string name = p.name;
        for (size_t j = i + 1; j < std::size(planes); ++j)
            if (planes[j].data == p.data) name += " = " + std::string(planes[j].name);
        char item[128];
        std::snprintf(item, sizeof item, "%s %.0f", name.c_str(), p.bytes / MiB);
        line += (line.empty() ? "" : ", ") + std::string(item);
        total += p.bytes;
    }
    std::printf("  engine planes: %.0f MiB (%s)\n", total / MiB, line.c_str());
}

// --- the heavy render -------------------------------------------------------------------------

void heavyProfile(int runs, int32 w, int32 h, int32 rw, int32 rh) {
    qmtest::benchPicture(w, h);
    const double before = statusMiB("VmRSS");
    resetPeakMemory();
    qmtest::PreviewSession session(w, h, rw, rh, true);
    if (!session.ok() || !session.render()) {
        std::printf("the heavy render could not be prepared\n");
        return;
    }
    Figures f;
    for (int r = 0; r < runs; ++r) {
        StageTimes t;
        recordRenderStages(&t, gCpu);
        const Clock::time_point t0 = Clock::now();
        const double c0 = threadSeconds();
        const bool ok = session.render();
        const double total = gCpu ? threadSeconds() - c0 : secondsSince(t0);
        recordRenderStages(nullptr);
        if (!ok) {
            std::printf("the heavy render failed\n");
            return;
        }
        f.add("render", total);
        addStages(f, t, true);
    }
    const double total = f.median("render");
    std::printf("== Heavy render of %d x %d", rw, rh);
    if (rw != w || rh != h) std::printf(" of a %d x %d picture", w, h);
    std::printf(", warm, %d threads, %s: %.1f ms%s (median of %d)\n", omp_get_max_threads(),
                vectorRoadReport().c_str(), 1e3 * total, gCpu ? " of processor time" : "", runs);
    std::printf("  %-44s %12s %8s\n", "stage (own time, inner stages apart)", "median", "share");
    for (const std::string& name : f.names())
        if (name != "render") printRow(name.c_str(), 1e3 * f.median(name), 100 * f.median(name) / total);
    std::printf("  peak memory of this process: %.0f MiB (%.0f MiB before the session: the picture kept by the "
                "benchmark)\n", statusMiB("VmHWM"), before);
    printPlanes();
}

// --- the whole process ------------------------------------------------------------------------

// The host's advanceState, timed: the host's share of the whole-image fetch.
AdvanceStateProc gHostAdvance = nullptr;
double gAdvanceSeconds = 0;

OSErr timedAdvance() {
    const Clock::time_point t0 = Clock::now();
    const OSErr err = gHostAdvance();
    gAdvanceSeconds += secondsSince(t0);
    return err;
}

// The plug-in's entry point as the host program calls it, with the host's advanceState timed.
void dispatch(int16 selector, FilterRecord* record, intptr_t* data, int16* result) {
    if (record && record->advanceState && record->advanceState != timedAdvance) {
        gHostAdvance = record->advanceState;
        record->advanceState = timedAdvance;
    }
    DispatchSelector(false, selector, record, data, result);
}

// One whole run: read, filter, write. False when a step fails.
bool wholeRun(const fs::path& in, const fs::path& out, const fs::path& registryFile, Figures& f) {
    using namespace quillmark;
    std::string error;
    StageTimes t;
    const Clock::time_point start = Clock::now();

    Clock::time_point t0 = Clock::now();
    Document document;
    if (!readImageFile(in, document, error)) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    f.add("reading the file", secondsSince(t0));

    TraceLog trace;
    ProgressBar progress(false);
    RegistryStore registry(registryFile);
    HostOptions options;
    options.registry = &registry;
    {
        t0 = Clock::now();
        FilterHost host(dispatch, document, options, trace, progress);
        f.add("host: the original kept for the input", secondsSince(t0));
        gAdvanceSeconds = 0;
        recordRenderStages(&t);
        t0 = Clock::now();
        const bool ok = host.runFilter().ok();
        const double run = secondsSince(t0);
        recordRenderStages(nullptr);
        if (!ok) {
            std::printf("the filter failed\n");
            return false;
        }
        // The fetch's own time holds the host's advanceState; they are shown apart.
        t.seconds[int(RenderStage::Fetch)][kProfileLayers][kProfileInks] -= gAdvanceSeconds;
        f.add("host: buffers filled (advanceState)", gAdvanceSeconds);
        addStages(f, t, false);
        f.add("host: output taken back, selectors", run - t.total() - gAdvanceSeconds);
        t0 = Clock::now();
    }
    f.add("host: its buffers released", secondsSince(t0));

    t0 = Clock::now();
    if (!writeImageFile(out, document, error)) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    f.add("writing the file", secondsSince(t0));
    f.add("whole", secondsSince(start));
    return true;
}

void processProfile(int runs, const fs::path& in, const fs::path& work) {
    const fs::path out = work / "out.tif", registryFile = work / "registry.json";
    // Fresh memory for every run, as a new process has: large blocks always mapped anew (a fixed
    // threshold keeps malloc from raising it after the first free).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    Figures cold;
    for (int r = 0; r < runs; ++r) {
        fs::remove(registryFile);  // default settings
        if (!wholeRun(in, out, registryFile, cold)) return;
    }
    // Memory kept from run to run: after one run that touches it, the others find it touched.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, int(~0u >> 1));
    Figures first, warm;
    fs::remove(registryFile);
    if (!wholeRun(in, out, registryFile, first)) return;
    for (int r = 0; r < runs; ++r) {
        fs::remove(registryFile);
        if (!wholeRun(in, out, registryFile, warm)) return;
    }
    const double whole = cold.median("whole");
    std::printf("\n== Whole process in this process, default settings, %s, %d threads, %s: %.0f ms (median of %d)\n",
                in.filename().c_str(), omp_get_max_threads(), vectorRoadReport().c_str(), 1e3 * whole, runs);
    std::printf("  %-44s %12s %8s %12s %12s\n", "step (own time, inner stages apart)", "fresh", "share",
                "touched", "first touch");
    for (const std::string& name : cold.names()) {
        if (name == "whole") continue;
        const double c = cold.median(name), w = warm.median(name);
        std::printf("  %-44s %9.1f ms %6.1f %% %9.1f ms %9.1f ms\n", name.c_str(), 1e3 * c, 100 * c / whole, 1e3 * w,
                    1e3 * (c - w));
    }
    std::printf("  %-44s %9.1f ms %8s %9.1f ms\n", "whole", 1e3 * whole, "", 1e3 * warm.median("whole"));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int32 w = 4000, h = 3000, rw = 0, rh = 0;
    std::string picture;
    bool heavy = true, process = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--runs=", 0) == 0) {
            runs = std::max(1, std::atoi(a.c_str() + 7));
        } else if (a.rfind("--size=", 0) == 0 && std::sscanf(a.c_str() + 7, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        } else if (a.rfind("--region=", 0) == 0 && std::sscanf(a.c_str() + 9, "%dx%d", &rw, &rh) == 2 && rw > 0 &&
                   rh > 0) {
        } else if (a.rfind("--picture=", 0) == 0) {
            picture = a.substr(10);
        } else if (a == "--cpu") {
            gCpu = true;
        } else if (a == "--heavy-only") {
            process = false;
        } else if (a == "--process-only") {
            heavy = false;
        } else {
            std::fprintf(stderr, "usage: %s [--runs=N] [--size=WxH] [--region=WxH] [--cpu] [--picture=in.tif] [--heavy-only | --process-only]\n", argv[0]);
            return 2;
        }
    }
    qmtest::usePluginFolder();
    // The host program's default settings live in its registry; none of the user's is read.
    std::string pattern = (fs::temp_directory_path() / "quillmark-profile-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path work = pattern;

    if (heavy) heavyProfile(runs, w, h, rw > 0 ? std::min(rw, w) : w, rh > 0 ? std::min(rh, h) : h);
    if (process) {
        fs::path in = picture;
        if (in.empty()) {
            in = work / "in.tif";
            quillmark::Document doc = quillmark::makeDocument(4000, 3000, plugInModeRGBColor, 3, 8, false);
            const std::vector<uint16>& rgb = qmtest::benchPicture(4000, 3000);
            std::transform(rgb.begin(), rgb.end(), doc.bytes.begin(), [](uint16 v) { return uint8_t(v); });
            std::string error;
            if (!quillmark::writeImageFile(in, doc, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        processProfile(runs, in, work);
    }
    fs::remove_all(work);
    return 0;
}
