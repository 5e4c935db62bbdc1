#include "stages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "halftone.h"
#include "palette.h"
#include "parallel.h"
#include "row_kernels.h"

namespace {

// The overlay's intensity after the threshold factor; absurd factors saturate instead of
// overflowing the integer arithmetic that follows.
int thresholdedIntensity(int d0, float factor) {
    float d = (float(d0) - 127.0f) * factor + 127.0f;
    if (!(d > -1.0e6f)) d = -1.0e6f;
    if (d > 1.0e6f) d = 1.0e6f;
    return int(d);
}

}  // namespace

void RGBTOCMYK(int r, int g, int b, int* c, int* m, int* y, int* k, int* grey) {
    int cc = 255 - r, mm = 255 - g, yy = 255 - b;
    const int g0 = std::min(cc, std::min(mm, yy));
    *grey = 255 - g0;
    const int key = g0 / 4;
    *c = cc - key;
    *m = mm - key;
    *y = yy - key;
    *k = key;
}

bool CalculateIntensity(int layer, int ink) {
    uint8_t* const map = intensityOverSource();
    if (!_byteDistance || !map) return false;
    const ParameterRecord& rec = *gParams;
    const PatternLayerParams& p = rec.layer[layer];
    const uint8_t schema = rec.ClSt;
    const bool invert = p.Inv == InvertFull;
    const TPalItem P = iPalette[std::clamp(ink, 0, 3)];
    const IntensityRoad road = schema == ColorSchemaCMYK      ? IntensityRoad::CMYK
                               : schema == ColorSchemaPalette ? IntensityRoad::Palette
                               : schema == ColorSchemaRGB     ? IntensityRoad::RGB
                                                              : IntensityRoad::Grey;
    // Over the whole source, which the dots read; the planes' part of it is the stages' map.
    const size_t w = size_t(std::max(_sourceWidth, 0));
    const int32_t h = std::max(_sourceHeight, 0);
    // A source row's part of the planes is copied as soon as the row is made: one job.
    const size_t cw = size_t(std::max(_width, 0));
    const bool copy = map != _byteDistance;
    parallelRows(h, double(w), [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* row = map + w * size_t(y);
            intensityRow(_byte1 + 4 * w * size_t(y), row, w, road, invert, ink, P.r, P.g, P.b);
            const int64_t cy = y - _sourceTop;
            if (copy && cy >= 0 && cy < _height) std::memcpy(_byteDistance + cw * size_t(cy), row + _sourceLeft, cw);
        }
    });
    return true;
}

uint8_t overlayPixel(int p, int d) {
    // Integer division truncates toward zero, as the overlay wants for intensities below 0.
    const int o = p < 128 ? 2 * p * d / 255 : 255 - 2 * (255 - p) * (255 - d) / 255;
    const int t = (o - 127) * 4 + 127;
    const float r = float(t) * 2.2222223f;
    if (r <= 0.0f) return 0;
    if (r >= 255.0f) return 255;
    return uint8_t(r);
}

namespace {

// The overlay depends only on the intensity byte and the pattern byte: one table for each
// threshold factor, kept while the factor stays (every ink of a layer, every render of a preview).
struct OverlayTable {
    uint8_t value[256][256];  // [intensity byte][pattern byte]
    float factor = 0;
    bool scaled = false;
    bool made = false;
};

const OverlayTable& overlayTable(bool scaled, float factor) {
    static OverlayTable table;
    if (table.made && table.scaled == scaled && (!scaled || table.factor == factor)) return table;
    parallelRows(256, 256, [&](int64_t r0, int64_t r1) {
        for (int64_t d0 = r0; d0 < r1; ++d0) {
            const int d = scaled ? thresholdedIntensity(int(d0), factor) : int(d0);
            for (int p = 0; p < 256; ++p) table.value[d0][p] = overlayPixel(p, d);
        }
    });
    table.factor = factor;
    table.scaled = scaled;
    table.made = true;
    return table;
}

// One row of the 3x plane overlaid: out[3x + k] from in[3x + k] and the intensity of canvas pixel x.
inline void overlayScaledRow(const OverlayTable& table, const uint8_t* dist, const uint8_t* in, uint8_t* out,
                             size_t w) {
    for (size_t x = 0; x < w; ++x) {
        const uint8_t* t = table.value[dist[x]];
        const uint8_t* px = in + 3 * x;
        uint8_t* o = out + 3 * x;
        const uint8_t a = t[px[0]], b = t[px[1]], c = t[px[2]];
        o[0] = a;
        o[1] = b;
        o[2] = c;
    }
}

// The interference of one row of the 3x pattern S with the same row of I, by Intf.
inline void interfereRow(uint8_t intf, uint8_t* __restrict S, const uint8_t* __restrict I, size_t n) {
    switch (intf) {
        case InterfereSubtract:
        case InterfereSubtractFromOne:
#pragma omp simd
            for (size_t i = 0; i < n; ++i) S[i] = uint8_t(std::max(0, S[i] - 10 * I[i]));
            break;
        case InterfereMultiply:
        case InterfereMultiplyFromOne:
#pragma omp simd
            for (size_t i = 0; i < n; ++i) S[i] = uint8_t(std::min(255, 10 * S[i] * I[i] / 255));
            break;
        case InterfereDifference:
#pragma omp simd
            for (size_t i = 0; i < n; ++i) S[i] = uint8_t(std::abs(S[i] - I[i]));
            break;
        default: break;
    }
}

// out[x] = the mean of the 3x3 block of canvas pixel x over the rows r0, r1, r2 of the 3x plane.
inline void interlaceRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* out, size_t w) {
#pragma omp simd
    for (size_t x = 0; x < w; ++x) {
        const size_t c = 3 * x;
        const int sum = r0[c] + r0[c + 1] + r0[c + 2] + r1[c] + r1[c + 1] + r1[c + 2] + r2[c] + r2[c + 1] + r2[c + 2];
        out[x] = uint8_t(sum / 9);
    }
}

// The overlaid rows of one canvas row, kept by each thread from render to render.
thread_local ThreadScratch tOverlaidRows;

}  // namespace

void PatternOverlay(int layer) {
    const size_t w = size_t(std::max(_width, 0));
    const int32_t h = std::max(_height, 0);
    if (_UseScale) {
        if (!_byteScale || !_byteDistance) return;
        const float f = (gParams->layer[layer].Tsh + 100.0f) / 25.0f;
        // A factor that is not a number compares unequal to itself; its table is made each time.
        const OverlayTable& table = overlayTable(true, f);
        const size_t W = 3 * w;
        parallelRows(h, 9.0 * double(w), [&](int64_t y0, int64_t y1) {
            for (int64_t y = y0; y < y1; ++y) {
                const uint8_t* dist = _byteDistance + size_t(y) * w;
                for (size_t sub = 0; sub < 3; ++sub) {
                    uint8_t* row = _byteScale + (3 * size_t(y) + sub) * W;
                    overlayScaledRow(table, dist, row, row, w);
                }
            }
        });
        return;
    }
    if (!_bytePattern || !_byteDistance) return;
    // At canvas size the intensity enters as it is, and every division has a non-negative operand.
    const OverlayTable& table = overlayTable(false, 0.0f);
    parallelRows(h, double(w), [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* row = _bytePattern + size_t(y) * w;
            const uint8_t* dist = _byteDistance + size_t(y) * w;
            for (size_t x = 0; x < w; ++x) row[x] = table.value[dist[x]][row[x]];
        }
    });
}

void InterlaceScale() { InterlaceScaleTo(_bytePattern); }

void InterlaceScaleTo(uint8_t* out) {
    if (!_byteScale || !out) return;
    const size_t w = size_t(std::max(_width, 0));
    const int32_t h = std::max(_height, 0);
    const size_t W = 3 * w;
    parallelRows(h, 9.0 * double(w), [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            const uint8_t* r0 = _byteScale + 3 * size_t(y) * W;
            interlaceRow(r0, r0 + W, r0 + 2 * W, out + size_t(y) * w, w);
        }
    });
}

void OverlayInterlaceScale(int layer, bool interfere) {
    if (!_byteScale || !_bytePattern || !_byteDistance) return;
    if (interfere && !_byteInterfere) interfere = false;
    const size_t w = size_t(std::max(_width, 0));
    const int32_t h = std::max(_height, 0);
    const size_t W = 3 * w;
    const OverlayTable& table = overlayTable(true, (gParams->layer[layer].Tsh + 100.0f) / 25.0f);
    const uint8_t intf = gParams->Intf;
    std::atomic<bool> failed{false};
    parallelRows(h, 9.0 * double(w), [&](int64_t y0, int64_t y1) {
        // The overlaid rows of one canvas row; the 3x plane itself is left as the blur made it.
        auto* rows = static_cast<uint8_t*>(tOverlaidRows.get(3 * W));
        if (!rows) {
            failed = true;
            return;
        }
        for (int64_t y = y0; y < y1; ++y) {
            const uint8_t* dist = _byteDistance + size_t(y) * w;
            for (size_t sub = 0; sub < 3; ++sub) {
                const size_t at = (3 * size_t(y) + sub) * W;
                uint8_t* row = rows + sub * W;
                overlayScaledRow(table, dist, _byteScale + at, row, w);
                if (interfere) interfereRow(intf, row, _byteInterfere + at, W);
            }
            interlaceRow(rows, rows + W, rows + 2 * W, _bytePattern + size_t(y) * w, w);
        }
    });
    if (failed) engineOutOfMemory();
}

void FillInvert() {
    uint8_t* const map = intensityOverSource();
    if (!_byteDistance || !map || !_byteInvert) return;
    // The mask over the source (InvertScale reads it there), and both maps folded.
    const size_t n = sourcePixels();
    uint8_t* d = map;
    uint8_t* mask = _byteInvert;
    parallelSpan(n, [=](size_t i0, size_t i1) {
#pragma omp simd
        for (size_t i = i0; i < i1; ++i) {
            const uint8_t v = d[i];
            const bool fold = v >= 128;
            d[i] = fold ? uint8_t(255 - v) : v;
            mask[i] = fold ? 255 : 0;
        }
    });
    if (map == _byteDistance) return;
    uint8_t* e = _byteDistance;
    parallelSpan(canvasPixels(), [=](size_t i0, size_t i1) {
#pragma omp simd
        for (size_t i = i0; i < i1; ++i) e[i] = e[i] >= 128 ? uint8_t(255 - e[i]) : e[i];
    });
}

void InvertScale() {
    if (!_byteScale || !_byteInvert) return;
    const int32_t W = _widthSCALE, H = _heightSCALE;
    // The mask (over the source) is read at the picture's position of each supersampled pixel.
    const PlaneFrame canvas = sourceFrame(), scaled = planeFrame(W, H);
    parallelRows(H, 4.0 * double(W), [&](int64_t Y0, int64_t Y1) {
        for (int64_t Y = Y0; Y < Y1; ++Y) {
            uint8_t* row = _byteScale + size_t(Y) * size_t(W);
            const float sy = float(Y + scaled.y0) / 3.0f;
            for (int32_t X = 0; X < W; ++X) {
                const float m = samplePicture(_byteInvert, canvas, float(X + scaled.x0) / 3.0f, sy);
                if (m > 127.0f) row[X] = uint8_t(255 - row[X]);
            }
        }
    });
}

void bytesAdd() {
    if (!_byteInterfere || !_byteScale) return;
    const size_t n = scaledPixels();
    uint8_t* I = _byteInterfere;
    const uint8_t* S = _byteScale;
    parallelSpan(n, [=](size_t i0, size_t i1) {
#pragma omp simd
        for (size_t i = i0; i < i1; ++i) {
            const int v = I[i] + S[i];
            I[i] = uint8_t(v > 255 ? 255 : v);
        }
    });
}

void InterfereLayer() {
    if (!_byteInterfere || !_byteScale) return;
    const size_t W = size_t(std::max(_widthSCALE, 0));
    const int32_t H = std::max(_heightSCALE, 0);
    const uint8_t intf = gParams->Intf;
    parallelRows(H, double(W), [&](int64_t Y0, int64_t Y1) {
        for (int64_t Y = Y0; Y < Y1; ++Y)
            interfereRow(intf, _byteScale + size_t(Y) * W, _byteInterfere + size_t(Y) * W, W);
    });
}
