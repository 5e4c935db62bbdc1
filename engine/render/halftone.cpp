#include "halftone.h"

#include <algorithm>
#include <cmath>

#include "engine_state.h"

uint8_t _HTElement[100 * 100];
uint8_t HTElementCreated = 0;

void GenerateHTElementCircle() {
    for (int r = 0; r < _HTSize; ++r) {
        for (int c = 0; c < _HTSize; ++c) {
            const int d2 = c * c + r * r;
            uint8_t v = 0;
            if (d2 <= _HTSize * _HTSize) v = uint8_t((std::sqrt(float(d2)) / -100.0f + 1.0f) * 255.0f);
            _HTElement[r * _HTSize + c] = v;
        }
    }
}

uint8_t GetHTElementScaleSimple(int i, int j, float s) {
    const int column = int(float(i) / s) % _HTSize;
    const int row = int(float(j) / s) % _HTSize;
    return _HTElement[row * _HTSize + column];
}

StampPlane currentStampPlane() {
    if (_UseScale) return {_byteScale, _widthSCALE, _heightSCALE};
    return {_bytePattern, _width, _height};
}

namespace {

// Offsets k in [0, n) for which c + k or c - k lies in [0, size); false when there are none. The
// two ranges always touch or overlap, so one interval holds them.
bool offsetRange(int c, int n, int size, int& lo, int& hi) {
    const int64_t cc = c;
    int64_t low = INT64_MAX, high = -1;
    if (size - 1 - cc >= 0) {  // c + k inside for k in [-c, size - 1 - c]
        low = std::max<int64_t>(0, -cc);
        high = size - 1 - cc;
    }
    if (cc >= 0) {  // c - k inside for k in [c - size + 1, c]
        low = std::min(low, std::max<int64_t>(0, cc - size + 1));
        high = std::max(high, cc);
    }
    high = std::min<int64_t>(high, n - 1);
    if (low > high) return false;
    lo = int(low);
    hi = int(high);
    return true;
}

inline void keepMax(uint8_t& pixel, uint8_t v) {
    if (pixel < v) pixel = v;
}

}  // namespace

void stampConeDot(const StampPlane& plane, float d, int x, int y) {
    if (!(d > 0.1f) || std::isinf(d)) return;
    if (!plane.data || plane.width <= 0 || plane.height <= 0) return;
    const int w = plane.width, h = plane.height;
    float q = d * 0.5f;
    if (q <= 1.0f) {
        if (x >= 0 && x < w && y >= 0 && y < h) plane.data[size_t(y) * size_t(w) + size_t(x)] = 255;
        return;
    }
    q = std::min(q, float(w) + float(h));
    int n = int(q);
    if (float(n) < q) ++n;
    const float s = q / 100.0f;

    int dxLo, dxHi, dyLo, dyHi;
    if (!offsetRange(x, n, w, dxLo, dxHi) || !offsetRange(y, n, h, dyLo, dyHi)) return;
    for (int dy = dyLo; dy <= dyHi; ++dy) {
        const uint8_t* cone = _HTElement + (int(float(dy) / s) % _HTSize) * _HTSize;
        const int64_t yBelow = int64_t(y) + dy, yAbove = int64_t(y) - dy;
        uint8_t* below = yBelow >= 0 && yBelow < h ? plane.data + size_t(yBelow) * size_t(w) : nullptr;
        uint8_t* above = yAbove >= 0 && yAbove < h ? plane.data + size_t(yAbove) * size_t(w) : nullptr;
        for (int dx = dxLo; dx <= dxHi; ++dx) {
            const uint8_t v = cone[int(float(dx) / s) % _HTSize];
            if (v == 0) continue;
            const int64_t xRight = int64_t(x) + dx, xLeft = int64_t(x) - dx;
            if (xRight >= 0 && xRight < w) {
                if (below) keepMax(below[xRight], v);
                if (above) keepMax(above[xRight], v);
            }
            if (xLeft >= 0 && xLeft < w) {
                if (below) keepMax(below[xLeft], v);
                if (above) keepMax(above[xLeft], v);
            }
        }
    }
}

void DrawCircleNew(uint8_t, float d, int x, int y, uint8_t) { stampConeDot(currentStampPlane(), d, x, y); }

namespace {

inline int64_t wrapIndex(int64_t v, int n) {
    int64_t r = v % n;
    return r < 0 ? r + n : r;
}

}  // namespace

float GetTrilinearTextureSeamless(const uint8_t* plane, float x, float y, int w, int h) {
    if (!plane || w <= 0 || h <= 0) return 0.0f;
    if (!(std::fabs(x) < 1e15f && std::fabs(y) < 1e15f)) return 0.0f;
    const int64_t xt = int64_t(x), yt = int64_t(y);
    const float fx = x - float(xt), fy = y - float(yt);
    const size_t x0 = size_t(wrapIndex(xt, w)), x1 = size_t(wrapIndex(xt + 1, w));
    const size_t r0 = size_t(wrapIndex(yt, h)) * size_t(w), r1 = size_t(wrapIndex(yt + 1, h)) * size_t(w);
    const float p00 = plane[r0 + x0], p10 = plane[r0 + x1], p01 = plane[r1 + x0], p11 = plane[r1 + x1];
    return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
}
