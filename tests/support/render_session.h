// What the render benchmarks share: their pictures, the heavy settings, and a region of a picture
// prepared the way the dialog prepares one, so that each render is one DoFilter, as a control
// change in the dialog.
#pragma once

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

// The dialog's road over the region (0, 0, regionW, regionH) of a w x h picture at zoom 1: the
// whole-image fetch and the preview region's preparation done once.
class PreviewSession {
public:
    PreviewSession(int32 w, int32 h, int32 regionW, int32 regionH, bool heavy);
    ~PreviewSession();
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    bool ok() const { return ok_; }
    // One render of the region; false when it fails.
    bool render();

private:
    FakeHost host_;
    int16 result_ = 0;
    bool ok_ = false;
};

}  // namespace qmtest
