// Where a render spends its time: the wall time of each stage, by layer and ink, taken while a
// benchmark records it. Unrecorded, a stage's timer costs one test of a pointer.
#pragma once

#include <cstdint>

enum class RenderStage : uint8_t {
    Fetch,         // the whole image taken from the host (final render)
    Input,         // the region's source and canvas made from it
    Palette,       // the inks worked out from the picture
    Paper,         // the canvas filled with the paper
    Intensity,     // the intensity map of a layer and ink
    Pattern,       // the strokes drawn
    Blur,          // every Gaussian blur, whichever stage asks for it
    Overlay,       // the intensity laid onto the pattern, the 3x plane brought to canvas size
    Interference,  // one layer shaping the other
    Edges,         // edge distances, levels and screening
    EdgeNoise,     // the rough and double edges' displacement along their noise
    Coverage,      // partial coverage
    InkBlend,      // an ink printed onto the canvas
    Emboss,        // the relief of the inks
    WriteBack,     // the canvas handed back to the host
    Release,       // the planes of a final render given back
};
inline constexpr int kRenderStages = int(RenderStage::Release) + 1;
inline constexpr int kProfileLayers = 2, kProfileInks = 4;

// A stage's name as the benchmarks print it.
const char* renderStageName(RenderStage stage);

// Seconds and calls by stage, layer and ink; the extra layer and ink index hold the time of
// stages that belong to none.
struct StageTimes {
    double seconds[kRenderStages][kProfileLayers + 1][kProfileInks + 1] = {};
    uint32_t calls[kRenderStages][kProfileLayers + 1][kProfileInks + 1] = {};

    double stage(RenderStage s) const;
    double layerInk(RenderStage s, int layer, int ink) const;
    double total() const;
};

// Starts adding every stage's time into `into`; null stops. Set it between renders only. With
// cpuTime, the time is the driving thread's processor time instead of the wall clock's: on one
// thread, the work alone, however busy the machine is.
void recordRenderStages(StageTimes* into, bool cpuTime = false);

// Times the scope as one stage. Stages nest: an inner stage's time is its own and is taken out of
// the stage around it, whose layer and ink it inherits when it names none. Only the thread that
// drives the render times; a timer made inside a parallel region does nothing.
class StageTimer {
public:
    explicit StageTimer(RenderStage stage, int layer = -1, int ink = -1) {
        if (gRecording) begin(stage, layer, ink);
    }
    ~StageTimer() { stop(); }
    // Ends the stage before the scope does.
    void stop() {
        if (active_) end();
        active_ = false;
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    void begin(RenderStage stage, int layer, int ink);
    void end();

    static inline StageTimes* gRecording = nullptr;
    friend void recordRenderStages(StageTimes* into, bool cpuTime);

    bool active_ = false;
    RenderStage stage_ = RenderStage::Fetch;
    int layer_ = 0, ink_ = 0;
    int64_t start_ = 0;     // nanoseconds
    int64_t children_ = 0;  // nanoseconds spent in the stages inside this one
    StageTimer* outer_ = nullptr;
};
