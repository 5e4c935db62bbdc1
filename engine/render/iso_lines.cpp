#include "iso_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../../host/final_render.h"
#include "../platform/memory.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "halftone.h"
#include "line_pattern.h"
#include "palette.h"
#include "pattern_drawers.h"
#include "random.h"
#include "simplex_noise.h"

namespace {

constexpr uint8_t kIsoLinesOfTheImage = 46;

// The surface of one call: where it comes from and how it is cut into bands.
struct Surface {
    bool fromImage = false;  // "Iso Lines 2": the blurred intensity map
    const uint8_t* blurred = nullptr;
    float g = 0;             // noise step
    float ox = 0, oy = 0;    // noise origin
    float bias = 0;
    float levels = 0;        // L
    float band = 1;          // q
    int8_t invert = 0;

    float value(int32_t x, int32_t y) const {
        float v;
        if (fromImage) {
            v = GetTrilinearTextureSeamless(blurred, float(x) / 3, float(y) / 3, _width, _height) / 255 + bias;
            if (invert == 1) v = 1 - v;
        } else {
            float n = SimplexNoise1234::noise((float(x) + ox) * g, (float(y) + oy) * g) + bias;
            if (n > 0.9f) n = std::pow(n, 1.5f);
            v = (n + 1) * 0.5f;
        }
        return v;
    }

    // The band of a value; the low 8 bits are kept, so bands past 255 wrap and still differ from
    // their neighbours.
    uint8_t bandOf(float v) const {
        if (!(levels > 0) || !(v >= 0)) return 0;
        const float scaled = std::trunc(1000 * std::sqrt(v));
        const float b = std::trunc(std::trunc(scaled / band) * band);
        return uint8_t(uint32_t(int64_t(b)) & 0xFF);
    }
};

// The intensity map at a canvas pixel, 0.5 off the canvas.
float intensityAt(int64_t i, int64_t j) {
    if (!_byteDistance || i < 0 || j < 0 || i >= _width || j >= _height) return 0.5f;
    return float(_byteDistance[size_t(j) * size_t(_width) + size_t(i)]) / 255;
}

// trunc(v) for a position that may lie anywhere; far-off positions stay far off.
int64_t wholePart(float v) {
    if (!(std::fabs(v) < 1.0e15f)) return v < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
    return int64_t(v);
}

}  // namespace

void EdgeDedect(unsigned char* plane, int width, int height) {
    if (!plane || width <= 0 || height <= 0) return;
    const size_t w = size_t(width);
    auto column = [&](int x) { return size_t(x < width ? x : width - 1); };
    for (int y = 0; y < height; ++y) {
        const unsigned char* u = plane + size_t(y) * w;
        const unsigned char* m = plane + size_t(y + 1 < height ? y + 1 : height - 1) * w;
        const unsigned char* l = plane + size_t(y + 2 < height ? y + 2 : height - 1) * w;
        unsigned char* out = plane + size_t(y) * w;
        for (int x = 0; x < width; ++x) {
            // The window lies at and after the pixel, so it reads nothing already rewritten.
            const size_t c0 = size_t(x), c1 = column(x + 1), c2 = column(x + 2);
            const int gx = (u[c2] + 2 * m[c2] + l[c2]) - (u[c0] + 2 * m[c0] + l[c0]);
            const int gy = (u[c0] + 2 * u[c1] + u[c2]) - (l[c0] + 2 * l[c1] + l[c2]);
            out[x] = std::abs(gx) + std::abs(gy) >= 8 ? 255 : 0;
        }
    }
}

void DrawSurfacePattern(const SurfaceDrawArgs& args) {
    const int32_t W = _widthSCALE, H = _heightSCALE;
    if (W <= 0 || H <= 0) return;

    Surface surface;
    surface.fromImage = args.geometry == kIsoLinesOfTheImage;
    const float f = (args.Q < 0 ? -1.0f : 1.0f) * std::sqrt(std::fabs(args.Q));
    surface.g = f / 1250;
    const float s = args.S0 / 50;
    surface.levels = (2 * s + 25 * (1 - s)) * ScaleF;
    surface.band = 255 / surface.levels;
    if (!(surface.band > 0)) surface.band = 1;
    surface.bias = (args.O - 20) / 2000;
    surface.ox = float(args.ink + 1) * args.h * 1000 - args.cx;
    surface.oy = float(args.ink + 1) * args.h * 1000 - args.cy;
    surface.invert = args.inv;

    if (surface.fromImage) {
        if (!_byteDistance) return;
        if (!_byteEmboss) {
            _byteEmboss = reinterpret_cast<uint8_t*>(NewPtr(canvasPixels()));
            sizeScaledEmboss = 0;
            if (!_byteEmboss) {
                engineOutOfMemory();
                return;
            }
        }
        std::memcpy(_byteEmboss, _byteDistance, canvasPixels());
        // A window wider than the plane is refused by the blur; the bound only keeps the
        // arithmetic finite for extreme frequencies.
        const float half = std::fmin(std::fmax(0.0f, f + 3.5f) * 3.5f, float(std::max(_width, _height)));
        const int window = 2 * int(std::trunc(half)) + 1;
        TGaussianBlur<unsigned char>().Filter(_byteEmboss, nullptr, _width, _height, window);
        surface.blurred = _byteEmboss;
    }

    const float progressTotal = float(_iNPal) * float(H);
    SETPROGRESSOR(std::fmax(0.0f, float(H) * float(args.ink)), progressTotal + 30);
    auto* bands = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(size_t(W), size_t(H))));
    if (!bands) {
        engineOutOfMemory();
        return;
    }

    // Band pass: every pixel of the pattern plane on its own, so rows may run in parallel.
#pragma omp parallel for schedule(static) if (size_t(W) * size_t(H) >= 65536)
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = bands + size_t(y) * size_t(W);
        for (int32_t x = 0; x < W; ++x) row[x] = surface.bandOf(surface.value(x, y));
    }
    SETPROGRESSOR(float(H) * float(args.ink) + 10, progressTotal + 30);
    EdgeDedect(bands, W, H);

    // Dot pass, in raster order: the displaced dots draw from the random sequence one by one.
    const float tt = (args.T + 1) * 0.5f;
    const float kc = 4 * args.c * tt;
    const float dotWidth = args.w * 3 / 10 / ScaleF + args.cw;
    const bool still = _tIntensity == 0 && args.R == 0 && args.N == 0;
    for (int32_t y = 0; y < H; ++y) {
        if (y % 5 == 0) {
            const float done = float(H) * float(args.ink) + float(y);
            SETPROGRESSOR(done < -20 ? 0 : done + 20, progressTotal + 20);
        }
        const uint8_t* row = bands + size_t(y) * size_t(W);
        for (int32_t x = 0; x < W; ++x) {
            if (!row[x]) continue;
            const float p = intensityAt(x / 3, y / 3);
            float factor;
            int64_t px = x, py = y;
            if (still) {
                factor = p * kc + (1 - tt) * 0.5f + 0.5f;
            } else {
                const float jitter = float(engineRand() % 1000 - 500) / 2000 * args.N;
                float gx, gy, e;
                if (surface.fromImage) {
                    const float sx = float(x) / 3, sy = float(y) / 3;
                    const float tc = GetTrilinearTextureSeamless(surface.blurred, sx, sy, _width, _height);
                    const float tr = GetTrilinearTextureSeamless(surface.blurred, sx + 1, sy, _width, _height);
                    const float tb = GetTrilinearTextureSeamless(surface.blurred, sx, sy + 1, _width, _height);
                    gx = (tr - tc) / 255 * 100;
                    gy = (tb - tc) / 255 * 100;
                    e = p * args.R;
                } else {
                    const float X = (float(x) + surface.ox) * surface.g, Y = (float(y) + surface.oy) * surface.g;
                    const float nc = SimplexNoise1234::noise(X, Y);
                    const float nr = SimplexNoise1234::noise(X + surface.g, Y);
                    const float nb = SimplexNoise1234::noise(X, Y + surface.g);
                    gx = (nr - nc) * 400;
                    gy = (nb - nc) * 400;
                    e = 2 * p * args.R;
                }
                float dx = float(x) + gx * (jitter + e);
                float dy = float(y) + gy * (jitter + e);
                if (_tIntensity != 0) {
                    const float k = 2 * _tIntensity * ApplyLoNoiseij(x / 3, y / 3);
                    dx += gx * k;
                    dy += gy * k;
                }
                const float moved = intensityAt(wholePart(dx / 3 + 0.5f), wholePart(dy / 3 + 0.5f));
                factor = moved * kc + (1 - tt) + 0.5f;
                px = wholePart(dx);
                py = wholePart(dy);
            }
            if (_RoughnessIntensity != 0) factor = ApplyRoughnessij(factor, x, y);
            // A dot pushed beyond any plane position cannot touch the plane.
            if (px < INT32_MIN / 2 || px > INT32_MAX / 2 || py < INT32_MIN / 2 || py > INT32_MAX / 2) continue;
            DrawCircleNew(0, factor * dotWidth, int(px), int(py), 0);
        }
    }
    DisposePtr(bands);
}
