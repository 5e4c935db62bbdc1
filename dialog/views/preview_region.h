// A region of the picture for the preview: asked of the host through the proxy mechanism and
// prepared by the engine's input step. At 100 % the region is asked for with the margin its
// record's stages reach across (RegionMargin), so that the engine renders the region's pixels as
// the final render does; the host hands the region with its margin in, and takes the region out.
// The main preview and the benchmarks prepare and render their regions through these functions.
#pragma once

#include <cstdint>

#include "sdk/filter_sdk.h"

// The whole divisor at which a filter rectangle fits a view: the larger of the two side ratios,
// taken up to the next whole number, at least 1. Sides are 32-bit, so pictures beyond 32767
// pixels fit like any other.
float previewFitDivisor(const VRect& filter, int32_t viewWidth, int32_t viewHeight);

// The filter rectangle with each side divided by a whole divisor (toward zero), in 32 bits.
VRect dividedRect(const VRect& rect, int32_t divisor);

// `region` grown by `margin` on every side, cut by `picture` (a region that reaches past the
// picture keeps itself whole).
VRect marginRect(const VRect& region, int32_t margin, const VRect& picture);

// Asks the host for `region` (in pixels of the picture reduced by `divisor`) as the out and mask
// rectangles, and with the margin its record needs (none at a divisor above 1) as the in
// rectangle, over every plane, at the divisor as a 16.16 rate, with 255 for samples outside the
// picture; calls the host's advanceState and keeps its result as the call's result code.
OSErr RequestPreviewRegion(const VRect& region, float divisor);

// RequestPreviewRegion, then the engine's input step for the region; its result.
OSErr PreparePreviewRegion(const VRect& region, float divisor);

// Renders the region last asked for (DoFilter): first prepared again when the record now reaches
// farther than its margin, and once more when the render found a push that follows the picture
// reaching beyond it.
void RenderPreviewRegion();
