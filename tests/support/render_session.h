// What the render benchmarks share: their pictures, the heavy settings, and a region of a picture
// prepared the way the dialog prepares one, so that each render is one DoFilter, as a control
// change in the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bench_measures.h"
#include "engine/presets/parameter_record.h"
#include "fake_host.h"
#include "sdk/filter_sdk.h"

namespace qmtest {

// The gradient picture of w x h (interleaved RGB samples), made once per size.
const std::vector<uint16>& benchPicture(int32 w, int32 h);

// The paper images come from the staged data folder beside the plug-in.
void usePluginFolder();

// The dialog's road over a region of a w x h picture at zoom 1: the whole-image fetch and the
// preview region's preparation (with its margin) done once, the region's origin answered as the
// dialog answers it.
class PreviewSession {
public:
    // The region (0, 0, regionW, regionH) of the benchmarks' picture; heavy: heavySettings.
    PreviewSession(int32 w, int32 h, int32 regionW, int32 regionH, bool heavy);
    // `region` of an RGB picture of interleaved 8-bit samples, its record changed by `edit`.
    PreviewSession(const std::vector<uint16>& picture, int32 w, int32 h, const VRect& region,
                   const std::function<void(ParameterRecord&)>& edit);
    ~PreviewSession();
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    bool ok() const { return ok_; }
    // One render of the region as the dialog renders it; false when it fails.
    bool render();
    // The region's RGB as the render left it in the host's out buffer, row after row.
    std::vector<uint8_t> regionRGB() const;

private:
    void open(const std::vector<uint16>& picture, int32 w, int32 h, const VRect& region,
              const std::function<void(ParameterRecord&)>& edit);

    FakeHost host_;
    VRect region_{};
    int16 result_ = 0;
    bool ok_ = false;
};

}  // namespace qmtest
