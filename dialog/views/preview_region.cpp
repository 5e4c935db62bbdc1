#include "preview_region.h"

#include <algorithm>
#include <cmath>

#include "engine/render/engine_state.h"
#include "engine/render/region_margin.h"
#include "host/bridge_state.h"
#include "host/final_render.h"
#include "host/input_step.h"
#include "sdk/filter_utilities.h"

namespace {

// A margin that must grow a second time for one region grows a step of this many pixels beyond
// what it needs, so that a slider drag does not prepare its region again at every step; the first
// time it grows to what it needs, so that a value nudged up and back keeps the planes no wider
// than they must be. It shrinks only when it could shrink by two steps.
constexpr int32_t kMarginStep = 8;

// The region last asked for, and the margin its planes were prepared with.
struct AskedRegion {
    VRect region{};
    float divisor = 0;
    int32_t margin = 0;   // what the planes hold around the region (before the picture's edges cut it)
    int32_t extra = 0;    // how much farther the source reaches
    int32_t wanted = 0;   // what a render of this region found it needs beyond its record's margin
    bool grown = false;   // the margin has grown since the region was first prepared
};
AskedRegion gAsked;

bool sameRect(const VRect& a, const VRect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The margin the current record needs around the region at this divisor, with what a render of
// the region asked for.
int32_t neededMargin(float divisor) {
    if (divisor != 1.0f || !gParams) return 0;
    return std::max(RegionMargin(*gParams), gAsked.wanted);
}

// How much farther than the planes the source reaches, for the current record.
int32_t sourceExtra(float divisor) { return divisor == 1.0f && gParams ? RegionSourceExtra(*gParams) : 0; }

// The margin to prepare a region with: what it needs; when the planes it has are too narrow, what
// it needs the first time and a step beyond it after; kept while they are wide enough and not two
// steps too wide.
int32_t marginToAsk(bool sameRegion, float divisor) {
    const int32_t needed = neededMargin(divisor);
    if (!sameRegion || needed == 0) return needed;
    if (needed > gAsked.margin)
        return int32_t(std::min<int64_t>(int64_t(needed) + (gAsked.grown ? kMarginStep : 0), 1 << 20));
    return int64_t(needed) + 2 * kMarginStep <= gAsked.margin ? needed : gAsked.margin;
}

}  // namespace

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

VRect marginRect(const VRect& region, int32_t margin, const VRect& picture) {
    VRect r = region;
    r.top = std::max(picture.top, int32_t(std::max<int64_t>(INT32_MIN, int64_t(region.top) - margin)));
    r.left = std::max(picture.left, int32_t(std::max<int64_t>(INT32_MIN, int64_t(region.left) - margin)));
    r.bottom = std::min(picture.bottom, int32_t(std::min<int64_t>(INT32_MAX, int64_t(region.bottom) + margin)));
    r.right = std::min(picture.right, int32_t(std::min<int64_t>(INT32_MAX, int64_t(region.right) + margin)));
    // A region reaching past the picture (padding) keeps itself whole.
    r.top = std::min(r.top, region.top);
    r.left = std::min(r.left, region.left);
    r.bottom = std::max(r.bottom, region.bottom);
    r.right = std::max(r.right, region.right);
    return r;
}

OSErr RequestPreviewRegion(const VRect& region, float divisor) {
    FilterRecord* fr = gFilterRecord;
    if (!fr) return filterBadParameters;
    const bool same = sameRect(region, gAsked.region) && divisor == gAsked.divisor;
    if (!same) {
        gAsked.wanted = 0;
        gAsked.grown = false;
    }
    const int32_t margin = marginToAsk(same, divisor);
    if (same && margin > gAsked.margin) gAsked.grown = true;
    gAsked.margin = margin;
    gAsked.extra = sourceExtra(divisor);
    gAsked.region = region;
    gAsked.divisor = divisor;
    // The shown region goes out; in comes it with its margin and the source's reach, within the
    // picture.
    const VRect picture = dividedRect(GetFilterRect(), std::max(1, int32_t(divisor)));
    SetInRect(marginRect(region, gAsked.margin + gAsked.extra, picture));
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

void RenderPreviewRegion() {
    // A record that reaches farther than the planes' margin needs its region prepared again.
    if (gFilterRecord && gAsked.divisor == ScaleF &&
        (marginToAsk(true, ScaleF) != gAsked.margin || sourceExtra(ScaleF) != gAsked.extra))
        PreparePreviewRegion(gAsked.region, gAsked.divisor);
    DoFilter();
    // A push that follows the picture reached beyond the margin: once more, with the margin the
    // render found it needs.
    for (int tries = 0; tries < 2 && gFilterRecord && gAsked.divisor == ScaleF && _marginWanted > gAsked.margin; ++tries) {
        gAsked.wanted = std::max(gAsked.wanted, _marginWanted);
        PreparePreviewRegion(gAsked.region, gAsked.divisor);
        DoFilter();
    }
}
