#include "render_session.h"

#include <string>

#include "bench_measures.h"
#include "bench_picture.h"
#include "dialog/dialog_bridge.h"
#include "dialog/views/preview_region.h"
#include "engine/platform/paths.h"
#include "engine/render/engine_state.h"
#include "engine/render/palette.h"
#include "engine/render/render_driver.h"
#include "host/bridge_state.h"
#include "host/final_render.h"
#include "host/whole_image.h"
#include "test_paths.h"

namespace qmtest {

const std::vector<uint16>& benchPicture(int32 w, int32 h) {
    static int32 cw = 0, ch = 0;
    static std::vector<uint16> pixels;
    if (cw != w || ch != h) {
        pixels = gradientPicture(w, h);
        cw = w;
        ch = h;
    }
    return pixels;
}

void usePluginFolder() {
    static const std::string plugin = pluginFile().string();
    widgetBundle = plugin.c_str();
}

PreviewSession::PreviewSession(int32 w, int32 h, int32 regionW, int32 regionH, bool heavy) {
    host_.setImage(w, h, plugInModeRGBColor, 3, 8, benchPicture(w, h));
    host_.call(filterSelectorParameters);
    gFilterRecord = &host_.record;
    gResult = &result_;
    gDataHandle = &host_.data;
    LockHandles();
    if (heavy) heavySettings(*gParams);
    _iNPal = uint8_t(gParams->NInk);
    usePluginFolder();
    GetPaths();
    DialogActive = 1;
    ScaleF = 1.0f;
    _PaletteCreated = 0;
    _NeedHistogram = 1;
    _WholeAllCreated = false;
    ok_ = GetWholeAllPicture();
    GetWholePicture();
    // The main preview's region at 100 %, top left corner in view.
    ok_ = PreparePreviewRegion(VRect{0, 0, regionH, regionW}, 1.0f) == noErr && ok_ && _byte != nullptr;
}

PreviewSession::~PreviewSession() {
    EngineDelete();
    DialogActive = 0;
    UnlockHandles();
    gFilterRecord = nullptr;
    gResult = nullptr;
    gDataHandle = nullptr;
}

bool PreviewSession::render() {
    result_ = 0;
    DoFilter();
    return result_ == 0;
}

}  // namespace qmtest
