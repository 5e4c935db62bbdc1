#include "whole_image.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../engine/platform/alerts.h"
#include "../engine/platform/memory.h"
#include "input_step.h"
#include "../sdk/filter_utilities.h"
#include "bridge_state.h"

namespace {

bool fitsInt16(int32_t v) { return v >= std::numeric_limits<int16>::min() && v <= std::numeric_limits<int16>::max(); }

bool fitsInt16(const VRect& r) { return fitsInt16(r.top) && fitsInt16(r.left) && fitsInt16(r.bottom) && fitsInt16(r.right); }

VRect divided(const VRect& r, int32_t s) { return VRect{r.top / s, r.left / s, r.bottom / s, r.right / s}; }

// The factor of step 4. Only a filter rectangle with 16-bit sides can be compared with the 16-bit
// proxy rectangle; a larger one is fetched at full size.
int32_t proxyScale(const VRect& filter, int32_t W, int32_t H) {
    if (!gData) return 1;
    PISetRect(&gData->proxyRect, 0, 0, int16(H), int16(W));
    if (!fitsInt16(filter)) return 1;
    float scale = 1.0f;
    CalcProxyScaleFactor(&gFilterRecord->filterRect, &gData->proxyRect, &scale);
    return scale >= 1.0f && scale < 32768.0f ? int32_t(scale) : 1;
}

}  // namespace

void CalcProxyScaleFactor(const Rect* filterRect, Rect* proxyRect, float* scale) {
    const float fw = float(int16(filterRect->right - filterRect->left));
    const float fh = float(int16(filterRect->bottom - filterRect->top));
    const float pw = float(int16(proxyRect->right - proxyRect->left));
    const float ph = float(int16(proxyRect->bottom - proxyRect->top));
    const float sw = fw / pw, sh = fh / ph;
    *scale = sw > sh ? sw : sh;
}

bool GetWholeAllPicture() {
    if (_WholeAllCreated) return true;
    FilterRecord* fr = gFilterRecord;
    const VRect filter = GetFilterRect();
    const int32_t W = std::max(0, rectWidth(filter)), H = std::max(0, rectHeight(filter));
    _WholeAllWidth = W;
    _WholeAllHeight = H;
    _WholeAllPlanes = 4;
    _WholeAllRowbytes = 4 * W;

    // The engine may be reading this copy as its source; it lets go of it with the copy.
    if (_byte1 == _WholeAllByte) _byte1 = nullptr;
    disposeEngineBuffer(_WholeAllByte);
    _WholeAllIsSource = false;
    const size_t bytes = checkedBufferSize(4, size_t(W), size_t(H));
    _WholeAllByte = reinterpret_cast<uint8_t*>(NewPtr(bytes));
    if (!_WholeAllByte) {
        DebugAlert("Cannot allocate so big intermedia memory\nTry to use smaller pictures");
        setResult(userCanceledErr);
        return false;
    }
    touchFreshPlanes({{_WholeAllByte, bytes}});

    const int32_t s = proxyScale(filter, W, H);
    SetInRect(filter);
    const VRect scaled = divided(filter, s);
    SetInRect(scaled);
    SetMaskRect(scaled);
    SetOutRect(scaled);
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
    fr->inputRate = fr->maskRate = Fixed(s * 65536);
    fr->inputPadding = fr->outputPadding = fr->maskPadding = 255;
    setResult(fr->advanceState ? fr->advanceState() : OSErr(noErr));

    if (!fr->inData) {
        DebugAlert("Photoshop cannot allocate so big memory\nTry to use smaller pictures");
        setResult(userCanceledErr);
        return false;
    }

    _SOURCECMYKMODE = fr->imageMode == plugInModeCMYKColor || fr->imageMode == plugInModeCMYK64;
    const int32_t depth = fr->depth == 0 ? 8 : fr->depth;
    if (depth == 8 || depth == 16) {
        const VRect out = GetOutRect();
        // The copy holds W x H pixels; a host that hands out more is read only that far.
        const int32_t w = std::clamp(rectWidth(out), 0, W), h = std::clamp(rectHeight(out), 0, H);
        HostPixelLayout layout;
        layout.planes = fr->planes;
        layout.deep = depth == 16;
        layout.cmyk = _SOURCECMYKMODE;
        HostColorSpace colourSpace(_SOURCECMYKMODE);
        const auto* in = static_cast<const uint8_t*>(fr->inData);
        const bool converted = forHostRows(h, size_t(w) * size_t(h), layout, colourSpace.suite(), [&](int32_t y) {
            return HostRowToRGBA(in + size_t(y) * size_t(fr->inRowBytes), layout, colourSpace.suite(), w,
                                 _WholeAllByte + size_t(y) * 4 * size_t(W), true);
        });
        if (!converted) {
            disposeEngineBuffer(_WholeAllByte);
            DebugAlert("Cannot allocate so big intermedia memory\nTry to use smaller pictures");
            setResult(userCanceledErr);
            return false;
        }
        // At zoom 1 over the whole picture the input step would read these very rows again: the
        // same conversion, except the transparency of a CMYK picture without the host's suite.
        _WholeAllIsSource = s == 1 && w == W && h == H && !(layout.cmyk && layout.planes >= 5);
    }
    _WholeAllCreated = true;
    return true;
}
