/*
 * Prints one ink through a canvas-sized coverage pattern onto the RGBA canvas _byte, taking colour
 * from the source _byte1 and, on the opacity road, from the three-channel layer _byteOpacity. When
 * emboss depth is set, the pass also writes a binary coverage mask into _byteEmboss and then hands
 * it to ProcessEmboss, which blurs it and lights it into _byteEmbossResult through embossRow.
 * ProcessEmbossResult then shifts the canvas colours by that shading, so it must run after the
 * passes that fill the result.
 */
#include "ink_blend.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "../platform/memory.h"
#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "palette.h"
#include "parallel.h"
#include "row_kernels.h"
#include "stage_profile.h"

namespace {

// A linear mix weighted by coverage m: m 0 keeps under, m 255 gives over; under 100, over 200, m
// 51 gives 30600 / 255 = 120.
inline int blendByCoverage(int under, int over, int m) { return (under * (255 - m) + over * m) / 255; }

}  // namespace

// Always odd: e 0 gives 5, e 1 gives 2 * 5 + 5 = 15, and negative depths give the same window as
// positive ones.
int embossBlurWindow(float e) { return 2 * int(5.0f * std::fabs(e)) + 5; }

// For example, k 0 on c 100 gives 255 * 50 / 255 = 50, and k 255 on c 0 gives 0.
int ChannelBlend_PPress2Surf(int k, int c, int) {
    const float kf = float(k), cf = float(c);
    return int(((255.0f - kf) * ((kf + cf) * 0.5f) + (cf * kf / 255.0f) * kf) / 255.0f);
}

void FinalBlend(const uint8_t* pattern, int ink) {
    if (!pattern || !_byte || !_byte1) return;
    const ParameterRecord& rec = *gParams;
    const int hostPlanes = _hostPlanes;
    const bool none = strcasecmp(rec.PrNm, "None") == 0;
    // Only the preset named "None" can be transparent, and only with at least five host planes, or
    // four when the source is not in CMYK mode.
    const bool transparent = none && (hostPlanes >= 5 || (hostPlanes >= 4 && !_SOURCECMYKMODE));
    const size_t n = canvasPixels();

    const float e = _NeedEmboss ? rec.EmDp / 50.0f : 0.0f;
    // The mask is allocated once, canvas-sized; if that fails, nothing on the canvas is written.
    if (e != 0.0f && !_byteEmboss) {
        _byteEmboss = reinterpret_cast<uint8_t*>(NewPtr(n));
        sizeScaledEmboss = 0;
        if (!_byteEmboss) {
            engineOutOfMemory();
            return;
        }
    }
    const float o = rec.IkOp + 100.0f;
    const bool opacityRoad = o > 100.0f;
    // f weighs the canvas and g the layer: IkOp 30 gives o 130 and f 0.7, g 0.3; IkOp -40 gives f
    // 0.6, g 0.4.
    const float f = opacityRoad ? (200.0f - o) / 100.0f : o / 100.0f;
    const float g = 1.0f - f;
    if (_needbyteOpacity && !_byteOpacity) return;

    const bool original = rec.ClSt == ColorSchemaOriginal;
    // Only palette entries 0 to 3 can be chosen.
    const TPalItem ink3 = iPalette[std::clamp(ink, 0, 3)];
    const int K[3] = {ink3.r, ink3.g, ink3.b};

    const size_t w = size_t(std::max(_width, 0));
    uint8_t* const canvas = _byte;
    // The source's pixel under each canvas pixel: the source may reach beyond the planes.
    const uint8_t* const source = _byte1 + 4 * (size_t(_sourceTop) * size_t(_sourceWidth) + size_t(_sourceLeft));
    const size_t sourceRow = 4 * size_t(std::max(_sourceWidth, 0));
    uint8_t* const opacity = _byteOpacity;
    uint8_t* const mask = e != 0.0f ? _byteEmboss : nullptr;
    if (!original && !opacityRoad) {
        // The factor road: the ink over a channel depends on that channel's value alone.
        const InkOverArgs args{{K[0], K[1], K[2]}, f, g, !none, transparent};
        parallelRows(int64_t(_height), double(w), [&](int64_t r0, int64_t r1) {
            for (int32_t y = int32_t(r0); y < int32_t(r1); ++y) {
                const size_t i0 = size_t(y) * w;
                inkOverRow(canvas + 4 * i0, source + sourceRow * size_t(y), pattern + i0, mask ? mask + i0 : nullptr, w,
                           args);
            }
        });
        if (e != 0.0f) ProcessEmboss(e, rec.EmAl, rec.EmBt, 0.0f, 0.0f);
        return;
    }
    // The per-pixel road covers the original colour scheme and the opacity road.
    parallelRows(int64_t(_height), 2.0 * double(w), [&](int64_t r0, int64_t r1) {
        for (int32_t y = int32_t(r0); y < int32_t(r1); ++y) {
            const size_t i0 = size_t(y) * w;
            uint8_t* C = canvas + 4 * i0;
            const uint8_t* S = source + sourceRow * size_t(y);
            for (size_t i = i0; i < i0 + w; ++i, C += 4, S += 4) {
                const int s = pattern[i];
                int m, a0;
                // m is this pixel's coverage and a0 the alpha that the "None" cases build on; with
                // an ink, coverage cannot exceed the canvas alpha.
                if (!none) {
                    m = std::min<int>(s, C[3]);
                    a0 = C[3];
                } else if (original && transparent) {
                    a0 = S[3] * s / 255;
                    m = a0;
                } else {
                    a0 = std::max<int>(s, S[3]);
                    m = s;
                }

                if (original) {
                    if (none) {
                        C[0] = S[0];
                        C[1] = S[1];
                        C[2] = S[2];
                    } else {
                        for (int c = 0; c < 3; ++c) C[c] = uint8_t(blendByCoverage(C[c], S[c], m));
                    }
                } else if (opacityRoad) {
                    // Without an opacity layer the colour channels are left unchanged and only
                    // alpha and the mask are updated.
                    if (opacity) {
                        uint8_t* px = opacity + 3 * i;
                        for (int c = 0; c < 3; ++c) {
                            // The ink darkens the canvas-and-layer mix but never lightens it: C
                            // 200, layer 100, f 0.7 gives 170, which K 120 caps to 120.
                            const int u = std::min(K[c], int(float(C[c]) * f + float(px[c]) * g));
                            const int under = C[c], layer = px[c];
                            C[c] = uint8_t(blendByCoverage(under, u, m));
                            px[c] = uint8_t(blendByCoverage(layer, u, m));
                        }
                    }
                }

                const int base = (!none || transparent) ? C[3] : a0;
                // Alpha grows by the coverage and saturates at 255.
                C[3] = uint8_t(std::min(255, base + m));
                if (mask) mask[i] = m > 0 ? 255 : 0;
            }
        }
    });
    // The emboss runs only after every row is done, because its blur reads across rows.
    if (e != 0.0f) ProcessEmboss(e, rec.EmAl, rec.EmBt, 0.0f, 0.0f);
}

void ProcessEmboss(float e, float alpha, float beta, float, float) {
    if (e == 0.0f || !_byteEmboss || !_byteEmbossResult) return;
    const StageTimer timer(RenderStage::Emboss);
    const int32_t w = _width, h = _height;
    TGaussianBlur<unsigned char> blur;
    blur.Filter(_byteEmboss, nullptr, w, h, embossBlurWindow(e));
    if (_EngineOutOfMemory) return;

    // Degrees to radians, then the unit light vector from azimuth a and elevation b.
    const float a = alpha * 0.017453289f, b = beta * 0.017453289f;
    const float Lx = std::cos(a) * std::cos(b), Ly = std::sin(a) * std::cos(b), Lz = std::sin(b);
    const size_t W = size_t(w);
    // Only rows 1 to h - 2 are shaded, since each reads the rows above and below; with fewer than
    // three rows the count is not positive.
    parallelRows(int64_t(h - 1) - int64_t(1), 2.0 * double(W), [&](int64_t r0, int64_t r1) {
        for (int32_t y = int32_t(int64_t(1) + r0); y < int32_t(int64_t(1) + r1); ++y) {
            const uint8_t* up = _byteEmboss + size_t(y - 1) * W;
            embossRow(up, up + W, up + 2 * W, _byteEmbossResult + size_t(y) * W, w, Lx, Ly, Lz, e);
        }
    });
}

void ProcessEmbossResult() {
    if (!_byte || !_byteEmbossResult) return;
    const size_t n = canvasPixels();
    uint8_t* C = _byte;
    const uint8_t* E = _byteEmbossResult;
    parallelSpan(n, [=](size_t i0, size_t i1) {
        for (size_t i = i0; i < i1; ++i) {
            // 127 is neutral: a value of 200 adds 73 to each colour channel, clamped to 0..255.
            const int d = int(E[i]) - 127;
            for (int c = 0; c < 3; ++c) C[4 * i + c] = uint8_t(std::clamp(C[4 * i + c] + d, 0, 255));
        }
    });
}
