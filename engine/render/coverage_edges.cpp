#include "coverage_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../platform/memory.h"
#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "simplex_noise.h"

namespace {

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

inline int32_t clampIndex(int32_t v, int32_t last) { return v < 0 ? 0 : (v > last ? last : v); }

// A source index: trunc(offset + i + 0.5) within 0..last. Offsets far beyond the plane (a huge
// edge width) are held to it before the conversion.
inline int32_t sourceIndex(float offset, int32_t i, int32_t last) {
    const float v = offset + float(i) + 0.5f;
    if (!(v > 0)) return 0;
    if (v >= float(last)) return last;
    return int32_t(v);
}

// The scratch planes of the edge stage come in two sizes. A supersampled call replaces a
// canvas-sized plane; a supersampled plane serves the canvas-sized calls as well.
bool edgeScratch(uint8_t*& scratch, uint8_t& scaled, int32_t width, int32_t height) {
    if (width == _widthSCALE && scratch && !scaled) {
        disposeEngineBuffer(scratch);
        scaled = 0;
    }
    if (!scratch) {
        scratch = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(size_t(width), size_t(height))));
        if (!scratch) return false;
        scaled = width != _width;
    }
    return true;
}

}  // namespace

void CoveragePattern(float coverage, float scale, uint32_t seed, uint8_t invert, float contrast, uint8_t smooth) {
    if (!_bytePattern || _width <= 0 || _height <= 0) return;
    const float c = std::fabs(coverage) / 100;
    const float k = (scale / -200 * 1.75f + 2) / 100 * ScaleF;
    const float f = contrast >= 50 ? (contrast - 50) / 5 + 1 : contrast / 50 + 0.5f;
    const float originX = float(seed) * 123.456f + float(Starti);
    const float originY = float(seed) * 112.334f + float(Startj);
    const int32_t w = _width, h = _height;
#pragma omp parallel for schedule(static) if (size_t(w) * size_t(h) >= kParallelPixels)
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = _bytePattern + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const float X = (float(x) + originX) * k;
            const float Y = (float(y) + originY) * k;
            float n = SimplexNoise1234::noise(X, Y);
            if (!smooth) {
                double sum = double(SimplexNoise1234::noise(2 * X, 2 * Y)) * 0.5;
                sum += double(SimplexNoise1234::noise(4 * X, 4 * Y)) * 0.25;
                sum += double(SimplexNoise1234::noise(8 * X, 8 * Y)) * 0.125;
                sum += double(SimplexNoise1234::noise(16 * X, 16 * Y)) * 0.0625;
                sum += double(n);
                n = float(sum) / 1.5f;
            }
            float v = clamp01((n * f + 1) * 0.5f);
            if (invert) v = 1 - v;
            const float mask = clamp01(c - v * (1 - c));
            row[x] = uint8_t(float(row[x]) * mask);
        }
    }
}

bool ProcessEdges(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer) {
    // Types beyond the three the render driver knows get no edge stage, as there.
    if (type != EdgeRough1 && type != EdgeRough2 && type != EdgeDouble) return true;
    if (!(edgeWidth > 0) || !plane || width <= 0 || height <= 0) return true;
    if (!edgeScratch(_byteEdges, sizeScaled, width, height)) return false;
    const size_t pixels = size_t(width) * size_t(height);
    std::memcpy(_byteEdges, plane, pixels);

    if (type == EdgeDouble) {
        if (!ProcessEdgeDouble(plane, width, height, 0, edgeWidth, layer)) return false;
    } else if (!ProcessEdgesType3(_byteEdges, width, height, type, edgeWidth, layer)) {
        return false;
    }

    const int window = type == EdgeDouble ? 11 : 2 * (int(std::min(edgeWidth, 1.0e6f)) / 50) + 3;
    TGaussianBlur<unsigned char>().Filter(_byteEdges, nullptr, width, height, window);

    // Levels: from edge width 50 on, a fixed steep curve; below it a blend towards leaving the
    // copy as it is, so that a small width fades the effect out.
    float a = 1, b = 0, lo = 75, gain = 3.2f, add = 123;
    if (type != EdgeDouble && edgeWidth < 50) {
        a = edgeWidth / 50;
        b = 1 - a;
        lo = 75 * a + 127 * b;
        gain = 1.5f * b + 80 * a / 25;
        add = lo + 48 * a + 50 * b;
    }
    uint8_t* edges = _byteEdges;
#pragma omp parallel for schedule(static) if (pixels >= kParallelPixels)
    for (int32_t y = 0; y < height; ++y) {
        const size_t start = size_t(y) * size_t(width);
        for (size_t i = start; i < start + size_t(width); ++i) {
            const float e = float(edges[i]);
            const float level = ((e - lo) * gain + add) * a + b * e;
            const uint8_t ep = uint8_t(level < 0 ? 0 : (level > 255 ? 255 : level));
            if (ep == 0) continue;
            // Screen the edge over the pattern.
            const float screened = float(plane[i]) * (1 - float(ep) / 255) + float(ep);
            plane[i] = uint8_t(screened < 0 ? 0 : (screened > 255 ? 255 : screened));
        }
    }
    return true;
}

bool ProcessEdgesType3(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer) {
    if (!(edgeWidth > 0) || !plane || width <= 0 || height <= 0) return true;
    const uint8_t* source = plane;
    if (type == EdgeRough1) {
        if (!edgeScratch(_byteEmboss, sizeScaledEmboss, width, height)) return false;
        std::memcpy(_byteEmboss, plane, size_t(width) * size_t(height));
        source = _byteEmboss;
    }
    const float s = ScaleF * 0.075f;
    const float ox = float(layer) * 11.2267f / ScaleF;
    const float oy = float(layer) * 54.1123f / ScaleF;
    const float strength = edgeWidth;
    auto row = [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const float X = s * float(x) + ox + float(Starti) * s;
            const float Y = s * float(y) + oy + float(Startj) * s;
            const float dx = SimplexNoise1234::noise(X, Y);
            const float dy = SimplexNoise1234::noise(X + 111, Y + 222);
            const int32_t sx = sourceIndex(dx * strength / 100, x, width - 1);
            const int32_t sy = sourceIndex(dy * strength / 100, y, height - 1);
            plane[size_t(y) * size_t(width) + size_t(x)] = source[size_t(sy) * size_t(width) + size_t(sx)];
        }
    };
    if (source != plane) {
#pragma omp parallel for schedule(static) if (size_t(width) * size_t(height) >= kParallelPixels)
        for (int32_t y = 0; y < height; ++y) row(y);
    } else {
        // Type 2 fetches values it has already moved: the order of the walk is the effect.
        for (int32_t y = 0; y < height; ++y) row(y);
    }
    return true;
}

bool ProcessEdgeDouble(const uint8_t* plane, int32_t width, int32_t height, uint8_t, float edgeWidth, int layer) {
    if (!_byteEdges || !plane || width <= 0 || height <= 0) return true;
    if (!edgeScratch(_byteEmboss, sizeScaledEmboss, width, height)) return false;
    uint8_t* distance = _byteEmboss;
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) distance[i] = _byteEdges[i] == 0 ? 255 : 0;
    ChamferDistanceFastCPU(distance, width, height);
    TGaussianBlur<unsigned char>().Filter(distance, nullptr, width, height, 9);

    const float k = (float(layer) * 0.1f / ScaleF + 1) * 0.005f;
    const float ox = float(layer) * 11.234f / ScaleF;
    const float oy = float(layer) * 7.567f / ScaleF;
    const float push = edgeWidth / -60;
    const int32_t mapWidth = _width, mapHeight = _height;
    const uint8_t* intensity = _byteDistance;
    uint8_t* edges = _byteEdges;
#pragma omp parallel for schedule(static) if (pixels >= kParallelPixels)
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* d = distance + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const float X = k * float(x) + ox + float(Starti) * 0.005f;
            const float Y = k * float(y) + oy + float(Startj) * 0.005f;
            float gx = 0, gy = 0;
            if (x > 0 && y > 0) {
                gx = float(d[x]) - float(d[x - 1]);
                gy = float(d[x]) - float(d[ptrdiff_t(x) - ptrdiff_t(width)]);
            }
            const float n = SimplexNoise1234::noise(gx < 0 ? X : X + 123, gy < 0 ? Y : Y + 221);
            const int32_t mx = x / 3, my = y / 3;
            const float I = intensity && mx < mapWidth && my < mapHeight
                                ? float(intensity[size_t(my) * size_t(mapWidth) + size_t(mx)])
                                : 0.0f;
            const float f = (I / 255 + 1) * (n + 1) * push;
            const int32_t sx = sourceIndex(gx * f, x, width - 1);
            const int32_t sy = sourceIndex(gy * f, y, height - 1);
            edges[size_t(y) * size_t(width) + size_t(x)] = plane[size_t(sy) * size_t(width) + size_t(sx)];
        }
    }
    return true;
}

void ChamferDistanceFastCPU(uint8_t* plane, int32_t width, int32_t height) {
    if (!plane || width <= 0 || height <= 0) return;
    const size_t w = size_t(width);
    const size_t pixels = w * size_t(height);
    const uint8_t far = uint8_t(std::min<size_t>(pixels, 255));
    for (size_t i = 0; i < pixels; ++i)
        if (plane[i]) plane[i] = far;
    auto at = [&](int32_t x, int32_t y) -> int { return plane[size_t(y) * w + size_t(x)]; };
    auto set = [&](int32_t x, int32_t y, int v) { plane[size_t(y) * w + size_t(x)] = uint8_t(std::min(v, 255)); };

    // Downward pass, each row walked against the side it reads.
    for (int32_t y = 1; y <= height - 2; ++y)
        for (int32_t x = width - 1; x >= 1; --x)
            if (at(x, y))
                set(x, y, std::min({at(x, y - 1) + 3, at(x - 1, y - 1) + 4, at(x - 1, y) + 3, at(x - 1, y + 1) + 4}));
    // Upward pass.
    for (int32_t y = height - 2; y >= 1; --y)
        for (int32_t x = 0; x <= width - 2; ++x)
            if (at(x, y))
                set(x, y, std::min({at(x, y), at(x, y + 1) + 3, at(x + 1, y + 1) + 4, at(x + 1, y) + 3,
                                    at(x + 1, y - 1) + 4}));
    // The passes leave the outer rows and columns; they take their neighbour's value less one.
    if (height >= 2) {
        for (int32_t x = 0; x < width; ++x) {
            if (at(x, 0)) set(x, 0, std::max(at(x, 1) - 1, 0));
            if (at(x, height - 1)) set(x, height - 1, std::max(at(x, height - 2) - 1, 0));
        }
    }
    if (width >= 2) {
        for (int32_t y = 0; y <= height - 2; ++y) {
            if (at(0, y)) set(0, y, std::max(at(1, y) - 1, 0));
            if (at(width - 1, y)) set(width - 1, y, std::max(at(width - 2, y) - 1, 0));
        }
    }
}
