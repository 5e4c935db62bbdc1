/*
 * Times render stages with nested timers. begin pushes a timer onto a chain of the open ones
 * (gInnermost, linked by outer_), and end pops it and adds its span to its parent's children_, so
 * each stage is credited only its own time. recordRenderStages picks the StageTimes that end adds
 * seconds and call counts to, by stage, layer and ink, and whether the clock is the thread's CPU
 * time or the steady clock. Timers begun inside parallel work are not chained.
 */
#include "stage_profile.h"

#include <time.h>

#include <chrono>

#include "parallel.h"

namespace {

StageTimer* gInnermost = nullptr;
bool gCpuTime = false;

// Only differences of two readings from the same clock are used, so either clock's epoch will do.
int64_t nowNanoseconds() {
    if (gCpuTime) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A layer or ink out of range, -1 among them, falls into the one slot at index count.
int indexOr(int value, int count) { return value >= 0 && value < count ? value : count; }

}  // namespace

const char* renderStageName(RenderStage stage) {
    switch (stage) {
        case RenderStage::Fetch: return "whole-image fetch";
        case RenderStage::Input: return "input step";
        case RenderStage::Palette: return "palette";
        case RenderStage::Paper: return "paper";
        case RenderStage::Intensity: return "intensity map";
        case RenderStage::Pattern: return "pattern";
        case RenderStage::Blur: return "blurs";
        case RenderStage::Overlay: return "overlay and reduction";
        case RenderStage::Interference: return "interference";
        case RenderStage::Edges: return "edges";
        case RenderStage::EdgeNoise: return "edge noise";
        case RenderStage::Coverage: return "coverage";
        case RenderStage::InkBlend: return "ink blend";
        case RenderStage::Emboss: return "emboss";
        case RenderStage::WriteBack: return "write-back";
        case RenderStage::Release: return "planes released";
    }
    return "?";
}

double StageTimes::stage(RenderStage s) const {
    double sum = 0;
    for (const auto& layer : seconds[int(s)])
        for (double v : layer) sum += v;
    return sum;
}

double StageTimes::layerInk(RenderStage s, int layer, int ink) const {
    return seconds[int(s)][indexOr(layer, kProfileLayers)][indexOr(ink, kProfileInks)];
}

double StageTimes::total() const {
    double sum = 0;
    for (int s = 0; s < kRenderStages; ++s) sum += stage(RenderStage(s));
    return sum;
}

void recordRenderStages(StageTimes* into, bool cpuTime) {
    StageTimer::gRecording = into;
    gInnermost = nullptr;
    gCpuTime = cpuTime;
}

void StageTimer::begin(RenderStage stage, int layer, int ink) {
    if (inParallelWork()) return;
    active_ = true;
    stage_ = stage;
    outer_ = gInnermost;
    // A negative layer or ink takes the enclosing timer's, so an inner stage is filed under the
    // layer and ink of the stage around it.
    layer_ = layer >= 0 || !outer_ ? layer : outer_->layer_;
    ink_ = ink >= 0 || !outer_ ? ink : outer_->ink_;
    gInnermost = this;
    start_ = nowNanoseconds();
}

void StageTimer::end() {
    const int64_t spent = nowNanoseconds() - start_;
    gInnermost = outer_;
    // Example: an outer timer spanning 10 ms with an inner one of 4 ms records 6 ms to the outer
    // stage.
    if (outer_) outer_->children_ += spent;
    StageTimes* times = gRecording;
    if (!times) return;
    const int s = int(stage_), l = indexOr(layer_, kProfileLayers), k = indexOr(ink_, kProfileInks);
    times->seconds[s][l][k] += double(spent - children_) * 1e-9;
    ++times->calls[s][l][k];
}
