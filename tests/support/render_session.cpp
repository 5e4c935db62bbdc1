/*
 * Sets up the dialog's preview path on a fake host. It fills the picture, runs Parameters, points
 * the bridge globals at the host, and applies the edit. It then fetches the whole picture and
 * prepares one region, with its origin answered through dialog hooks. Each render() then redraws
 * that region. The destructor undoes this setup, so only one session should be live at a time.
 */
#include "render_session.h"

#include <string>

#include "bench_measures.h"
#include "bench_picture.h"
#include "dialog/dialog_bridge.h"
#include "dialog/views/preview_region.h"
#include "engine/platform/hooks.h"
#include "engine/platform/paths.h"
#include "engine/render/engine_state.h"
#include "engine/render/palette.h"
#include "engine/render/render_driver.h"
#include "host/bridge_state.h"
#include "host/final_render.h"
#include "host/whole_image.h"
#include "test_paths.h"

namespace qmtest {

// The picture is cached in statics and rebuilt only when the size changes, so a reference held
// from an earlier size sees the new picture.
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

namespace {

// The region's origin, as the dialog's main preview answers it.
int32_t gOriginX = 0, gOriginY = 0;
int32_t originX() { return gOriginX; }
int32_t originY() { return gOriginY; }
// The hooks read the globals that open sets, so the origin follows the latest session's region.
const DialogHooks kOrigin{.previewStarti = originX, .previewStartj = originY};

}  // namespace

PreviewSession::PreviewSession(int32 w, int32 h, int32 regionW, int32 regionH, bool heavy) {
    // VRect is top, left, bottom, right, so the region spans regionW columns and regionH rows from
    // the corner.
    open(benchPicture(w, h), w, h, VRect{0, 0, regionH, regionW}, [heavy](ParameterRecord& p) {
        if (heavy) heavySettings(p);
    });
}

PreviewSession::PreviewSession(const std::vector<uint16>& picture, int32 w, int32 h, const VRect& region,
                               const std::function<void(ParameterRecord&)>& edit) {
    open(picture, w, h, region, edit);
}

void PreviewSession::open(const std::vector<uint16>& picture, int32 w, int32 h, const VRect& region,
                          const std::function<void(ParameterRecord&)>& edit) {
    region_ = region;
    host_.setImage(w, h, plugInModeRGBColor, 3, 8, picture);
    host_.call(filterSelectorParameters);
    // The globals must point at this host before LockHandles, and the edit goes through gParams
    // after it.
    gFilterRecord = &host_.record;
    gResult = &result_;
    gDataHandle = &host_.data;
    LockHandles();
    edit(*gParams);
    // The palette count follows the NInk value the edit left.
    _iNPal = uint8_t(gParams->NInk);
    usePluginFolder();
    GetPaths();
    // Resets dialog state so the palette, histogram and whole picture are rebuilt for this
    // session.
    DialogActive = 1;
    ScaleF = 1.0f;
    _PaletteCreated = 0;
    _NeedHistogram = 1;
    _WholeAllCreated = false;
    ok_ = GetWholeAllPicture();
    GetWholePicture();
    gOriginX = region.left;
    gOriginY = region.top;
    SetDialogHooks(&kOrigin);
    // The main preview's region at 100 %.
    ok_ = PreparePreviewRegion(region, 1.0f) == noErr && ok_ && _byte != nullptr;
}

PreviewSession::~PreviewSession() {
    // Hooks are cleared first, so nothing afterwards reads this session's origin.
    SetDialogHooks(nullptr);
    EngineDelete();
    DialogActive = 0;
    UnlockHandles();
    gFilterRecord = nullptr;
    gResult = nullptr;
    gDataHandle = nullptr;
}

bool PreviewSession::render() {
    // Reset so that only this render's error decides the result.
    result_ = 0;
    RenderPreviewRegion();
    return result_ == 0;
}

std::vector<uint8_t> PreviewSession::regionRGB() const {
    const int32 w = region_.right - region_.left, h = region_.bottom - region_.top;
    std::vector<uint8_t> rgb;
    const auto* out = static_cast<const uint8_t*>(host_.record.outData);
    if (!out || w <= 0 || h <= 0) return rgb;
    rgb.reserve(3 * size_t(w) * size_t(h));
    for (int32 y = 0; y < h; ++y) {
        // Rows are stepped by outRowBytes, and 3*w bytes are copied from each. With w = 4 and
        // outRowBytes 16, 12 bytes are kept per row.
        const uint8_t* row = out + size_t(y) * size_t(host_.record.outRowBytes);
        rgb.insert(rgb.end(), row, row + 3 * size_t(w));
    }
    return rgb;
}

}  // namespace qmtest
