// A region of the picture for the preview: asked of the host through the proxy mechanism and
// prepared by the engine's input step. The main preview and the benchmarks prepare their regions
// through these functions.
#pragma once

#include <cstdint>

#include "../../sdk/filter_sdk.h"

// The whole divisor at which a filter rectangle fits a view: the larger of the two side ratios,
// taken up to the next whole number, at least 1. Sides are 32-bit, so pictures beyond 32767
// pixels fit like any other.
float previewFitDivisor(const VRect& filter, int32_t viewWidth, int32_t viewHeight);

// The filter rectangle with each side divided by a whole divisor (toward zero), in 32 bits.
VRect dividedRect(const VRect& rect, int32_t divisor);

// Asks the host for `region` (in pixels of the picture reduced by `divisor`) as the in, mask and
// out rectangles over every plane, at the divisor as a 16.16 rate, with 255 for samples outside
// the picture; calls the host's advanceState and keeps its result as the call's result code.
OSErr RequestPreviewRegion(const VRect& region, float divisor);

// RequestPreviewRegion, then the engine's input step for the region; its result.
OSErr PreparePreviewRegion(const VRect& region, float divisor);
