// The whole filter rectangle fetched once per run into the engine's whole-image copy
// (engine/render/engine_state.h).
#pragma once

#include "../engine/render/engine_state.h"
#include "../sdk/filter_sdk.h"

// Fetches the whole filter rectangle once; false after an alert and the result -128.
bool GetWholeAllPicture();
// The factor by which the filter rectangle exceeds the proxy rectangle (16-bit sides).
void CalcProxyScaleFactor(const Rect* filterRect, Rect* proxyRect, float* scale);

