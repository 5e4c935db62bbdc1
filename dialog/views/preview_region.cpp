#include "preview_region.h"

#include <algorithm>
#include <cmath>

#include "../../engine/render/input_step.h"
#include "../../host/bridge_state.h"
#include "../../sdk/filter_utilities.h"

float previewFitDivisor(const VRect& filter, int32_t viewWidth, int32_t viewHeight) {
    if (viewWidth <= 0 || viewHeight <= 0) return 1.0f;
    const float sw = float(rectWidth(filter)) / float(viewWidth);
    const float sh = float(rectHeight(filter)) / float(viewHeight);
    const float s = std::ceil(std::max(sw, sh));
    return s >= 1.0f ? s : 1.0f;
}

VRect dividedRect(const VRect& rect, int32_t divisor) {
    if (divisor <= 0) return rect;
    return VRect{rect.top / divisor, rect.left / divisor, rect.bottom / divisor, rect.right / divisor};
}

OSErr RequestPreviewRegion(const VRect& region, float divisor) {
    FilterRecord* fr = gFilterRecord;
    if (!fr) return filterBadParameters;
    SetInRect(region);
    SetMaskRect(region);
    SetOutRect(region);
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
    fr->inputRate = fr->maskRate = Fixed(divisor * 65536.0f);
    fr->inputPadding = fr->outputPadding = fr->maskPadding = 255;
    const OSErr result = fr->advanceState ? fr->advanceState() : OSErr(noErr);
    setResult(result);
    return result;
}

OSErr PreparePreviewRegion(const VRect& region, float divisor) {
    const OSErr result = RequestPreviewRegion(region, divisor);
    AdvancedState();
    return result;
}
