#include "coverage_edges.h"

// The wide rows hand vectors to each other only inside the road's function they are inlined into,
// so the calling convention for vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../platform/memory.h"
#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "parallel.h"
#include "region_margin.h"
#include "row_kernels.h"
#include "simplex_noise.h"
#include "simplex_noise_wide.h"
#include "stage_profile.h"

namespace {

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// The pixels whose noise points go to the noise together: long enough for the widest groups,
// short enough for the points to stay in the first-level cache.
constexpr int32_t kNoiseRun = 64;

inline int32_t clampIndex(int32_t v, int32_t last) { return v < 0 ? 0 : (v > last ? last : v); }

// A source index: trunc(offset + i + 0.5) within 0..last. Offsets far beyond the plane (a huge
// edge width) are held to it before the conversion.
inline int32_t sourceIndex(float offset, int32_t i, int32_t last) {
    const float v = offset + float(i) + 0.5f;
    if (!(v > 0)) return 0;
    if (v >= float(last)) return last;
    return int32_t(v);
}

uint8_t* doubleEdgeFrom(const uint8_t* strokes, const uint8_t* plane, int32_t width, int32_t height, float edgeWidth,
                        int layer);

// The distance transform's value for a marked pixel before its passes: the picture's pixel count
// held to 255, whatever part of the picture the plane holds.
inline uint8_t chamferFar(int32_t width, int32_t height) {
    const PlaneFrame frame = planeFrame(width, height);
    return uint8_t(std::min<size_t>(size_t(frame.width) * size_t(frame.height), 255));
}

// ChamferDistanceFastCPU after its marks (0 or chamferFar) are in the plane.
bool chamferFromMarks(uint8_t* plane, int32_t width, int32_t height);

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
    // The mask is read at the picture's canvas pixel.
    const float originX = float(seed) * 123.456f, originY = float(seed) * 112.334f;
    const int32_t w = _width, h = _height;
    const PlaneFrame frame = planeFrame(w, h);
    using N = SimplexNoise1234;
    parallelRows(int64_t(h) - int64_t(0), kNoisePixelCost * double(w), [&](int64_t r0, int64_t r1) {
        for (int32_t y = int32_t(int64_t(0) + r0); y < int32_t(int64_t(0) + r1); ++y) {
            uint8_t* row = _bytePattern + size_t(y) * size_t(w);
            const float Y = (float(frame.y0 + y) + originY) * k;
            // A run of pixels at a time: their first octaves together, then their four finer octaves
            // together, each in the widest groups the road takes.
            float xs[kNoiseRun], ys[kNoiseRun], base[kNoiseRun];
            float ox[4 * kNoiseRun], oy[4 * kNoiseRun], octave[4 * kNoiseRun];
            std::fill_n(ys, kNoiseRun, Y);
            for (int32_t x0 = 0; x0 < w; x0 += kNoiseRun) {
                const int32_t m = std::min(kNoiseRun, w - x0);
                for (int32_t i = 0; i < m; ++i) xs[i] = (float(frame.x0 + x0 + i) + originX) * k;
                N::noiseMany(xs, ys, base, size_t(m));
                if (!smooth) {
                    for (int32_t i = 0; i < m; ++i) {
                        const float X = xs[i];
                        ox[4 * i] = 2 * X, ox[4 * i + 1] = 4 * X, ox[4 * i + 2] = 8 * X, ox[4 * i + 3] = 16 * X;
                        oy[4 * i] = 2 * Y, oy[4 * i + 1] = 4 * Y, oy[4 * i + 2] = 8 * Y, oy[4 * i + 3] = 16 * Y;
                    }
                    N::noiseMany(ox, oy, octave, 4 * size_t(m));
                }
                for (int32_t i = 0; i < m; ++i) {
                    float n = base[i];
                    if (!smooth) {
                        const float* o = octave + 4 * i;
                        double sum = double(o[0]) * 0.5;
                        sum += double(o[1]) * 0.25;
                        sum += double(o[2]) * 0.125;
                        sum += double(o[3]) * 0.0625;
                        sum += double(n);
                        n = float(sum) / 1.5f;
                    }
                    float v = clamp01((n * f + 1) * 0.5f);
                    if (invert) v = 1 - v;
                    const float mask = clamp01(c - v * (1 - c));
                    row[x0 + i] = uint8_t(float(row[x0 + i]) * mask);
                }
            }
        }
    });
}

bool ProcessEdges(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer) {
    const StageTimer timer(RenderStage::Edges);
    // Types beyond the three the render driver knows get no edge stage, as there.
    if (type != EdgeRough1 && type != EdgeRough2 && type != EdgeDouble) return true;
    if (!(edgeWidth > 0) || !plane || width <= 0 || height <= 0) return true;
    const size_t pixels = size_t(width) * size_t(height);
    uint8_t* edges = nullptr;
    if (type == EdgeDouble) {
        // The double edge's strokes are the plane's own; it makes the edge in its distance plane.
        edges = doubleEdgeFrom(plane, plane, width, height, edgeWidth, layer);
        if (!edges) return false;
    } else {
        if (!edgeScratch(_byteEdges, sizeScaled, width, height)) return false;
        edges = _byteEdges;
        copyPlane(edges, plane, pixels);
        if (!ProcessEdgesType3(edges, width, height, type, edgeWidth, layer)) return false;
    }

    const int window = type == EdgeDouble ? 11 : 2 * (int(std::min(edgeWidth, 1.0e6f)) / 50) + 3;
    TGaussianBlur<unsigned char>().Filter(edges, nullptr, width, height, window);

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
    const EdgeLevels levels{lo, gain, add, a, b};
    parallelRows(int64_t(height) - int64_t(0), double(width), [&](int64_t r0, int64_t r1) {
        for (int32_t y = int32_t(int64_t(0) + r0); y < int32_t(int64_t(0) + r1); ++y) {
            const size_t start = size_t(y) * size_t(width);
            screenEdgeRow(plane + start, edges + start, size_t(width), levels);
        }
    });
    return true;
}

namespace {

thread_local ThreadScratch tRoughRows;

// The source points of one row of the rough displacement: x + noise * strength, held to the
// picture, as the plane's indices. The noise and the points are the picture's.
void roughSources(int32_t y, const PlaneFrame& frame, float s, float ox, float oy, float strength, int32_t* sxs,
                  int32_t* sys) {
    const int32_t width = frame.planeWidth, py0 = frame.y0 + y;
    const float Y = s * float(py0) + oy;
    // A run of pixels at a time, each with its two noise points.
    float px[2 * kNoiseRun], py[2 * kNoiseRun], d[2 * kNoiseRun];
    for (int32_t i = 0; i < kNoiseRun; ++i) py[2 * i] = Y, py[2 * i + 1] = Y + 222;
    for (int32_t x0 = 0; x0 < width; x0 += kNoiseRun) {
        const int32_t m = std::min(kNoiseRun, width - x0);
        for (int32_t i = 0; i < m; ++i) {
            const float X = s * float(frame.x0 + x0 + i) + ox;
            px[2 * i] = X, px[2 * i + 1] = X + 111;
        }
        SimplexNoise1234::noiseMany(px, py, d, 2 * size_t(m));
        for (int32_t i = 0; i < m; ++i) {
            sxs[x0 + i] = frame.column(sourceIndex(d[2 * i] * strength / 100, frame.x0 + x0 + i, frame.width - 1));
            sys[x0 + i] = frame.row(sourceIndex(d[2 * i + 1] * strength / 100, py0, frame.height - 1));
        }
    }
}

// How far the chains of the type 2 walk reach, for a region: a pixel that fetches a pixel the walk
// has already moved takes what that one fetched, so the pixels a region needs read the plane as it
// was at the end of their chains, which the margin must hold. Each pixel's chain length (the sum
// of its steps) is followed while the walk goes; the longest of those the region needs is checked
// against the margin. Nothing is followed in a render of the whole picture.
class ChainReach {
public:
    ChainReach(const PlaneFrame& frame, int layer) : frame_(frame) {
        if (!gParams || layer < 0 || layer > 1) return;
        const RegionReach reach = regionReach(*gParams);
        allowance_ = reach.roughEdge[layer];
        area_ = measuredStageArea(1, reach.beforeRoughEdge[layer], allowance_);
        if (!area_.empty()) length_.assign(size_t(frame.planeWidth) * size_t(frame.planeHeight), 0);
    }
    void row(int32_t y, const int32_t* sxs, const int32_t* sys) {
        if (length_.empty()) return;
        const size_t w = size_t(frame_.planeWidth);
        for (int32_t x = 0; x < frame_.planeWidth; ++x) {
            const int32_t sx = sxs[x], sy = sys[x];
            const int32_t step = std::max(std::abs(sx - x), std::abs(sy - y));
            const bool moved = sy < y || (sy == y && sx < x);
            const int64_t length = step + (moved ? int64_t(length_[size_t(sy) * w + size_t(sx)]) : 0);
            length_[size_t(y) * w + size_t(x)] = int32_t(std::min<int64_t>(length, INT32_MAX));
            if (y >= area_.y0 && y < area_.y1 && x >= area_.x0 && x < area_.x1) longest_ = std::max(longest_, length);
        }
    }
    void report() const {
        if (!length_.empty()) stageReachFound(1, allowance_, float(std::min<int64_t>(longest_, 1 << 24)));
    }

private:
    const PlaneFrame& frame_;
    PlaneArea area_;
    float allowance_ = 0;
    std::vector<int32_t> length_;
    int64_t longest_ = 0;
};

}  // namespace

bool ProcessEdgesType3(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer) {
    if (!(edgeWidth > 0) || !plane || width <= 0 || height <= 0) return true;
    const uint8_t* source = plane;
    if (type == EdgeRough1) {
        if (!edgeScratch(_byteEmboss, sizeScaledEmboss, width, height)) return false;
        copyPlane(_byteEmboss, plane, size_t(width) * size_t(height));
        source = _byteEmboss;
    }
    const StageTimer timer(RenderStage::EdgeNoise);
    const float s = ScaleF * 0.075f;
    const float ox = float(layer) * 11.2267f / ScaleF;
    const float oy = float(layer) * 54.1123f / ScaleF;
    const float strength = edgeWidth;
    const PlaneFrame frame = planeFrame(width, height);
    const size_t w = size_t(width);
    if (source != plane) {
        std::atomic<bool> failed{false};
        parallelRows(height, kNoisePixelCost * double(w), [&](int64_t y0, int64_t y1) {
            auto* points = static_cast<int32_t*>(tRoughRows.get(2 * w * sizeof(int32_t)));
            if (!points) {
                failed = true;
                return;
            }
            for (int64_t y = y0; y < y1; ++y) {
                roughSources(int32_t(y), frame, s, ox, oy, strength, points, points + w);
                uint8_t* out = plane + size_t(y) * w;
                for (size_t x = 0; x < w; ++x) out[x] = source[size_t(points[w + x]) * w + size_t(points[x])];
            }
        });
        return !failed;
    }
    // Type 2 fetches values it has already moved: the order of the walk is the effect. The noise
    // does not depend on the plane, so the source points of a band of rows are found on all
    // threads first, and the walk then goes through the band in order.
    constexpr int32_t kBand = 64;
    auto* points = reinterpret_cast<int32_t*>(NewPtr(checkedBufferSize(2 * w, size_t(kBand), sizeof(int32_t))));
    if (!points) return false;
    ChainReach chains(frame, layer);
    for (int32_t y0 = 0; y0 < height; y0 += kBand) {
        const int32_t rows = std::min(kBand, height - y0);
        parallelRows(rows, kNoisePixelCost * double(w), [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r) {
                int32_t* sxs = points + 2 * w * size_t(r);
                roughSources(y0 + int32_t(r), frame, s, ox, oy, strength, sxs, sxs + w);
            }
        });
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t* sxs = points + 2 * w * size_t(r);
            uint8_t* out = plane + size_t(y0 + r) * w;
            for (size_t x = 0; x < w; ++x) out[x] = plane[size_t(sxs[w + x]) * w + size_t(sxs[x])];
            chains.row(y0 + r, sxs, sxs + w);
        }
    }
    DisposePtr(points);
    chains.report();
    return true;
}

namespace {

thread_local ThreadScratch tEdgeRows;
thread_local ThreadScratch tEdgeKept;  // a row's distances as they were, and the row above's

// What every row of the double edge shares.
struct EdgeField {
    const uint8_t* plane;  // the plane the strokes are fetched from
    const uint8_t* intensity;
    int32_t mapWidth, mapHeight;
    int32_t width, height;
    float k, ox, oy, push, lastX, lastY;  // lastX, lastY: the picture's last column and row
    int32_t x0, y0;                       // the plane's first column and row in the picture
    bool finitePush;  // with a finite push a zero gradient moves nothing, whatever the noise
};

// The intensity row under supersampled row y, and how many of the row's pixels it covers.
inline const uint8_t* intensityRow(const EdgeField& e, int32_t y, size_t& mapped) {
    const int32_t my = y / 3;
    const uint8_t* irow = e.intensity && my < e.mapHeight ? e.intensity + size_t(my) * size_t(e.mapWidth) : nullptr;
    mapped = irow ? std::min(size_t(e.width), 3 * size_t(std::max(e.mapWidth, 0))) : 0;
    return irow;
}

// Where a source point is held, in the picture: to the picture's edges (0 and lastX, lastY), and to
// the plane's, whose first column and row lie at or past the picture's first ones. Holding a
// point to both at once gives the plane index trunc(v) - x0 that holding it to the picture and
// then to the plane gives, the picture's edges being whole numbers.
struct EdgeHold {
    float left, right, top, bottom;
    explicit EdgeHold(const EdgeField& e)
        : left(float(e.x0)), right(std::min(e.lastX, float(e.x0 + e.width - 1))), top(float(e.y0)),
          bottom(std::min(e.lastY, float(e.y0 + e.height - 1))) {}
};

// One row in steps over row buffers: the gradients and noise points for the whole row, the
// noise four pixels at a time where one of them is pushed, then the source points and the fetch.
// d and up: the blurred distances of row y and of the row above (null for row 0); out may be d.
// The plain road, which every wider one equals.
bool edgeRowPlain(const EdgeField& e, int32_t y, const uint8_t* d, const uint8_t* up, uint8_t* out) {
    const size_t w = size_t(e.width);
    // Row buffers: gradients, noise, intensity, source columns and rows, noise points; four more
    // for the last group of four.
    const size_t wide = w + 4;
    auto* buffer = static_cast<float*>(tEdgeRows.get(8 * wide * sizeof(float)));
    if (!buffer) return false;
    float* gxs = buffer;
    float* gys = gxs + wide;
    float* ns = gys + wide;
    float* Is = ns + wide;
    int32_t* columns = reinterpret_cast<int32_t*>(Is + wide);
    int32_t* rows = columns + wide;
    float* pointX = reinterpret_cast<float*>(rows + wide);
    float* pointY = pointX + wide;
    // The gradients are 0 in the first row and the first column.
    gxs[0] = gys[0] = 0.0f;
    if (!up) {
        for (size_t x = 1; x < w; ++x) gxs[x] = gys[x] = 0.0f;
    } else {
#pragma omp simd
        for (size_t x = 1; x < w; ++x) {
            gxs[x] = float(d[x]) - float(d[x - 1]);
            gys[x] = float(d[x]) - float(up[x]);
        }
    }
    // Each pixel's noise point, by the signs of its gradients.
    const float Y = e.k * float(e.y0 + y) + e.oy;
    const float Yabove = Y, Ybelow = Y + 221;
    const float k = e.k, ox = e.ox;
    const int32_t first = e.x0;
#pragma omp simd
    for (int32_t x = 0; x < e.width; ++x) {
        const float X = k * float(first + x) + ox;
        const float Xright = X + 123;
        pointX[x] = gxs[x] < 0 ? X : Xright;
        pointY[x] = gys[x] < 0 ? Yabove : Ybelow;
    }
    for (size_t x = w; x < wide; ++x) pointX[x] = pointY[x] = gxs[x] = gys[x] = 0.0f;
    // A pixel that is not pushed takes no noise.
    for (size_t x = 0; x < w; x += 4) {
        bool pushed = !e.finitePush;
        for (size_t i = x; i < x + 4; ++i) pushed |= gxs[i] != 0 || gys[i] != 0;
        if (pushed)
            SimplexNoise1234::noise4(pointX + x, pointY + x, ns + x);
        else
            ns[x] = ns[x + 1] = ns[x + 2] = ns[x + 3] = 0.0f;
    }
    // The intensity map at the canvas pixel under each supersampled one (0 beyond it).
    size_t mapped = 0;
    const uint8_t* irow = intensityRow(e, y, mapped);
    for (size_t x = 0, m = 0; x < mapped; x += 3, ++m) {
        const float v = float(irow[m]);
        Is[x] = v;
        if (x + 1 < mapped) Is[x + 1] = v;
        if (x + 2 < mapped) Is[x + 2] = v;
    }
    for (size_t x = mapped; x < w; ++x) Is[x] = 0.0f;
    const float fy = float(e.y0 + y), push = e.push;
    const int32_t x0 = e.x0, y0 = e.y0, width = e.width;
    const EdgeHold hold(e);
#pragma omp simd
    for (int32_t x = 0; x < width; ++x) {
        const float f = (Is[x] / 255 + 1) * (ns[x] + 1) * push;
        // trunc(offset + i + 0.5) held to the picture, as sourceIndex, and to the plane.
        const float vx = gxs[x] * f + float(x0 + x) + 0.5f;
        const float vy = gys[x] * f + fy + 0.5f;
        const float cx = vx > hold.left ? (vx < hold.right ? vx : hold.right) : hold.left;
        const float cy = vy > hold.top ? (vy < hold.bottom ? vy : hold.bottom) : hold.top;
        columns[x] = int32_t(cx) - x0;
        rows[x] = int32_t(cy) - y0;
    }
    for (size_t x = 0; x < w; ++x) out[x] = e.plane[size_t(rows[x]) * w + size_t(columns[x])];
    return true;
}

// One row of the double edge on one road.
using EdgeRow = bool (*)(const EdgeField& e, int32_t y, const uint8_t* d, const uint8_t* up, uint8_t* out);

#if QM_VECTOR_ROADS

#pragma GCC diagnostic push  // the intrinsics' undefined registers, as in simplex_noise_wide.h
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Whether the wide rows suit the plane: byte offsets in 32 bits (the fetch reads four bytes at
// each), and every column and row index exact in a float with its half added, so that a pixel
// no gradient pushes is its own source.
inline bool wideRowFits(const EdgeField& e) {
    return e.lastX < float(1 << 22) && e.lastY < float(1 << 22) &&
           size_t(e.width) * size_t(e.height) < (size_t(1) << 31) - 64;
}

// Lane l of a group at x reads intensity byte (x % 3 + l) / 3 past x / 3.
QM_TARGET_AVX2 inline __m128i intensitySpread(size_t x) {
    alignas(16) static constexpr uint8_t kThirds[3][16] = {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
                                                           {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5},
                                                           {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}};
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kThirds[x % 3]));
}

// What a wide row starts from, and its last step: the source of every pixel, worked out in
// vector registers, then the fetch by plain loads (a gather costs more here than single loads).
struct WideRow {
    int32_t* sources = nullptr;
    const uint8_t* irow = nullptr;  // the intensity row under the row, and the pixels it covers
    size_t mapped = 0, mapBytes = 0;
    float Y = 0;  // the row's noise ordinate
    int32_t rowStart = 0;

    bool start(const EdgeField& e, int32_t y) {
        sources = static_cast<int32_t*>(tEdgeRows.get(size_t(e.width) * sizeof(int32_t)));
        irow = intensityRow(e, y, mapped);
        mapBytes = irow ? size_t(e.mapWidth) : 0;
        Y = e.k * float(e.y0 + y) + e.oy;
        rowStart = int32_t(size_t(y) * size_t(e.width));
        prefetchRowAhead(e, y);
        return sources != nullptr;
    }
    // The pushes of the usual edge widths fetch from up to eight rows on either side: the row
    // past them is brought into the cache a row before it is first read, which the processor's
    // own prefetch, seeing no stream in the scattered fetches, does not do.
    static void prefetchRowAhead(const EdgeField& e, int32_t y) {
        constexpr int32_t kAhead = 9;
        if (y >= e.height - kAhead) return;
        const uint8_t* ahead = e.plane + size_t(y + kAhead) * size_t(e.width);
        for (size_t x = 0; x < size_t(e.width); x += 64) __builtin_prefetch(ahead + x);
    }
    void fetch(const EdgeField& e, uint8_t* out) const {
        // Held in locals: the byte stores could otherwise reach them.
        const uint8_t* plane = e.plane;
        const int32_t* from = sources;
        const size_t w = size_t(e.width);
        for (size_t x = 0; x < w; ++x) out[x] = plane[from[x]];
    }
};

// n (at most 8) bytes from p into the low lanes of a register, the others 0.
QM_TARGET_AVX2 inline __m128i bytesAt(const uint8_t* p, size_t n) {
    if (n >= 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    return _mm_cvtsi64_si128(int64_t(v));
}

// The lanes of a road for the double edge's row: the noise's, and the reads of a group's bytes.
struct EdgeLanes8 : simplex_wide::Lanes8 {
    using Noise = simplex_wide::Lanes8;
    QM_TARGET_AVX2 static I lanes() { return I{0, 1, 2, 3, 4, 5, 6, 7}; }
    // The group's bytes from p, widened to lanes (the others 0); a whole group's in one load.
    QM_TARGET_AVX2 static I bytes(const uint8_t* p, const Group& g) { return I(_mm256_cvtepu8_epi32(bytesAt(p, g.n))); }
    // Each lane's left neighbour in the group, lane 0 its own.
    QM_TARGET_AVX2 static I previous(I v) {
        return I(_mm256_permutevar8x32_epi32(__m256i(v), _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)));
    }
    QM_TARGET_AVX2 static Live withoutFirst(Live m) { return m & Live{0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}; }
    QM_TARGET_AVX2 static bool nonzero(I v) { return !_mm256_testz_si256(__m256i(v), __m256i(v)); }
    // The intensity under each lane of the group at x, 0 beyond the map: `mapped` pixels of the row
    // are covered by the mapBytes bytes from irow.
    QM_TARGET_AVX2 static F intensity(const uint8_t* irow, size_t mapBytes, size_t mapped, size_t x, const Group& g) {
        const size_t m0 = x / 3;
        const __m128i bytes = bytesAt(irow + m0, std::min<size_t>(8, mapBytes - m0));
        const __m256i covered = _mm256_and_si256(__m256i(g.live), __m256i(group(mapped - x).live));
        const __m256i spread = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(bytes, intensitySpread(x)));
        return _mm256_cvtepi32_ps(_mm256_and_si256(covered, spread));
    }
};

struct EdgeLanes16 : simplex_wide::Lanes16 {
    using Noise = simplex_wide::Lanes16;
    QM_TARGET_AVX512 static I lanes() { return I{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }
    QM_TARGET_AVX512 static I bytes(const uint8_t* p, const Group& g) {
        return I(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(g.live, p)));
    }
    QM_TARGET_AVX512 static I previous(I v) {
        return I(_mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14),
                                          __m512i(v)));
    }
    QM_TARGET_AVX512 static Live withoutFirst(Live m) { return __mmask16(m & 0xFFFE); }
    QM_TARGET_AVX512 static bool nonzero(I v) { return _mm512_test_epi32_mask(__m512i(v), __m512i(v)) != 0; }
    QM_TARGET_AVX512 static F intensity(const uint8_t* irow, size_t mapBytes, size_t mapped, size_t x, const Group& g) {
        const size_t m0 = x / 3;
        const size_t have = std::min<size_t>(6, mapBytes - m0);
        const __m128i bytes = _mm_maskz_loadu_epi8(__mmask16((1u << have) - 1), irow + m0);
        const __mmask16 covered = __mmask16(g.live & ((mapped - x >= 16) ? 0xFFFF : ((1u << (mapped - x)) - 1)));
        const __m128i spread = _mm_maskz_shuffle_epi8(covered, bytes, intensitySpread(x));
        return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(spread));
    }
};

// The plain road a group of pixels at a time in one pass, with the same operations lane by lane,
// on the lanes L and the noise hashes' road. A group no gradient pushes copies its pixels (with a
// finite push they are their own sources). Built into a flattened function of the road.
template <class L, class Hashes>
QM_INLINE_ALWAYS bool edgeRowWide(const EdgeField& e, int32_t y, const uint8_t* d, const uint8_t* up, uint8_t* out) {
    using F = typename L::F;
    using I = typename L::I;
    using Live = typename L::Live;
    WideRow row;
    if (!row.start(e, y)) return false;
    const size_t w = size_t(e.width), mapped = row.mapped, mapBytes = row.mapBytes;
    const uint8_t* irow = row.irow;
    int32_t* sources = row.sources;
    const F Yabove = L::splat(row.Y), Ybelow = L::splat(row.Y + 221);
    const F k = L::splat(e.k), ox = L::splat(e.ox);
    const EdgeHold hold(e);
    const F push = L::splat(e.push), left = L::splat(hold.left), right = L::splat(hold.right);
    const F top = L::splat(hold.top), bottom = L::splat(hold.bottom);
    const F fy = L::splat(float(e.y0 + y)), half = L::splat(0.5f), zero = L::splat(0.0f);
    // Picture positions back to the plane's.
    const I x0 = L::splat(e.x0), y0 = L::splat(e.y0);
    const I lanes = L::lanes(), rowBytes = L::splat(int32_t(w));
    const int32_t rowStart = row.rowStart;
    for (size_t x = 0; x < w; x += L::W) {
        const typename L::Group group = L::group(std::min<size_t>(L::W, w - x));
        // The first row and the first column have no gradient.
        const Live inner = up ? (x == 0 ? L::withoutFirst(group.live) : group.live) : Live{};
        const I dc = L::bytes(d + x, group);
        // The left neighbours; in the first group, the group's own bytes moved up a lane.
        const I dl = x > 0 ? L::bytes(d + x - 1, group) : L::previous(dc);
        const I gxi = L::keep(inner, dc - dl);
        const I gyi = up ? L::keep(inner, dc - L::bytes(up + x, group)) : I{};
        if (!L::nonzero(gxi | gyi) && e.finitePush) {
            L::store(sources + x, L::splat(rowStart + int32_t(x)) + lanes, group);
            continue;
        }
        const F gx = L::toFloat(gxi), gy = L::toFloat(gyi);
        const F xf = L::toFloat(L::splat(e.x0 + int32_t(x)) + lanes);
        const F X = k * xf + ox;
        const F Xright = X + L::splat(123.0f);
        const F noise = simplex_wide::noise<typename L::Noise, Hashes>(
            L::select(L::template compare<_CMP_LT_OQ>(gx, zero), X, Xright),
            L::select(L::template compare<_CMP_LT_OQ>(gy, zero), Yabove, Ybelow));
        // The intensity under each lane, 0 beyond the map.
        const F intensity = x < mapped ? L::intensity(irow, mapBytes, mapped, x, group) : zero;
        const F f = ((intensity / L::splat(255.0f) + L::splat(1.0f)) * (noise + L::splat(1.0f))) * push;
        const F vx = (gx * f + xf) + half;
        const F vy = (gy * f + fy) + half;
        const F cx = L::select(L::template compare<_CMP_GT_OQ>(vx, left),
                               L::select(L::template compare<_CMP_LT_OQ>(vx, right), vx, right), left);
        const F cy = L::select(L::template compare<_CMP_GT_OQ>(vy, top),
                               L::select(L::template compare<_CMP_LT_OQ>(vy, bottom), vy, bottom), top);
        const I column = L::truncate(cx) - x0;
        const I line = L::truncate(cy) - y0;
        L::store(sources + x, line * rowBytes + column, group);
    }
    row.fetch(e, out);
    return true;
}

QM_TARGET_VBMI QM_FLATTEN bool edgeRowVbmi(const EdgeField& e, int32_t y, const uint8_t* d, const uint8_t* up,
                                           uint8_t* out) {
    return edgeRowWide<EdgeLanes16, simplex_wide::VbmiHashes>(e, y, d, up, out);
}

QM_TARGET_AVX512 QM_FLATTEN bool edgeRowAvx512(const EdgeField& e, int32_t y, const uint8_t* d, const uint8_t* up,
                                               uint8_t* out) {
    return edgeRowWide<EdgeLanes16, simplex_wide::NibbleHashes>(e, y, d, up, out);
}

QM_TARGET_AVX2 QM_FLATTEN bool edgeRowAvx2(const EdgeField& e, int32_t y, const uint8_t* d, const uint8_t* up,
                                           uint8_t* out) {
    return edgeRowWide<EdgeLanes8, simplex_wide::TableHashes>(e, y, d, up, out);
}

#pragma GCC diagnostic pop

// The double edge's row on the road the engine takes, where the plane suits the wide rows.
EdgeRow edgeRowFor(const EdgeField& e) {
    if (!wideRowFits(e)) return edgeRowPlain;
    switch (vectorIsa()) {
        case VectorIsa::Avx512Vbmi: return edgeRowVbmi;
        case VectorIsa::Avx512: return edgeRowAvx512;
        case VectorIsa::Avx2: return edgeRowAvx2;
        default: return edgeRowPlain;
    }
}

#else

EdgeRow edgeRowFor(const EdgeField&) { return edgeRowPlain; }

#endif

// The double edge with its strokes read from `strokes` (the copy in _byteEdges, or the plane
// itself). The distances and then the edge are made in _byteEmboss, which is returned (null when
// it cannot be had).
uint8_t* doubleEdgeFrom(const uint8_t* strokes, const uint8_t* plane, int32_t width, int32_t height, float edgeWidth,
                        int layer) {
    if (!edgeScratch(_byteEmboss, sizeScaledEmboss, width, height)) return nullptr;
    uint8_t* distance = _byteEmboss;
    const size_t w = size_t(width), pixels = w * size_t(height);
    const uint8_t far = chamferFar(width, height);
    parallelSpan(pixels, [=](size_t i0, size_t i1) {
#pragma omp simd
        for (size_t i = i0; i < i1; ++i) distance[i] = strokes[i] == 0 ? far : 0;
    });
    if (!chamferFromMarks(distance, width, height)) return nullptr;
    DoubleEdgeReach reach(width, height, layer, edgeWidth);
    reach.distances(distance);
    TGaussianBlur<unsigned char>().Filter(distance, nullptr, width, height, 9);
    reach.gradients(distance);
    reach.report();

    EdgeField e;
    e.plane = plane;
    e.intensity = _byteDistance;
    e.mapWidth = _width;
    e.mapHeight = _height;
    e.width = width;
    e.height = height;
    e.k = (float(layer) * 0.1f / ScaleF + 1) * 0.005f;
    e.ox = float(layer) * 11.234f / ScaleF;
    e.oy = float(layer) * 7.567f / ScaleF;
    const PlaneFrame frame = planeFrame(width, height);
    e.x0 = frame.x0;
    e.y0 = frame.y0;
    e.push = edgeWidth / -60;
    e.finitePush = std::isfinite(e.push);
    e.lastX = float(frame.width - 1);
    e.lastY = float(frame.height - 1);
    const EdgeRow edgeRow = edgeRowFor(e);
    const StageTimer timer(RenderStage::EdgeNoise);

    // Each row's edge replaces its distances, which the row below still reads: a band of rows
    // keeps its rows' distances as they were one row at a time, and the row above the band, which
    // the band before writes, is copied first. The bands shrink from the first to the last.
    const int32_t team = teamFor(kNoisePixelCost * double(pixels));
    const int32_t bands = team > 1 ? std::min(height, 4 * team) : 1;
    auto bandRow = [&](int64_t b) { return int32_t(shrinkingBandStart(height, bands, b)); };
    uint8_t* above = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(size_t(bands), w)));
    if (!above) return nullptr;
    for (int32_t b = 1; b < bands; ++b) std::memcpy(above + size_t(b) * w, distance + size_t(bandRow(b) - 1) * w, w);
    std::atomic<bool> failed{false};
    parallelBands(bands, team, [&](int64_t b) {
        auto* kept = static_cast<uint8_t*>(tEdgeKept.get(2 * w));
        if (!kept) {
            failed = true;
            return;
        }
        const int32_t y0 = bandRow(b);
        const uint8_t* up = y0 > 0 ? above + size_t(b) * w : nullptr;
        uint8_t* was = kept;
        for (int32_t y = y0; y < bandRow(b + 1) && !failed; ++y) {
            uint8_t* row = distance + size_t(y) * w;
            std::memcpy(was, row, w);
            if (!edgeRow(e, y, was, up, row)) failed = true;
            up = was;
            was = was == kept ? kept + w : kept;
        }
    });
    DisposePtr(above);
    return failed ? nullptr : distance;
}

}  // namespace

bool ProcessEdgeDouble(const uint8_t* plane, int32_t width, int32_t height, uint8_t, float edgeWidth, int layer) {
    if (!_byteEdges || !plane || width <= 0 || height <= 0) return true;
    const uint8_t* edges = doubleEdgeFrom(_byteEdges, plane, width, height, edgeWidth, layer);
    if (!edges) return false;
    copyPlane(_byteEdges, edges, size_t(width) * size_t(height));
    return true;
}

namespace {

// The passes of the distance transform run in bands of rows. A pass's value is the least of a
// chain of steps of 3 or 4 through the finished row before it (after it, going up), so a value
// below the cap of 255 comes from at most 85 rows away. A band starts kReach rows early, from the
// rows as they were, which are never below the pass's own values: from its first row on every
// value is the one the plain walk gives. Its early rows and the one row past its end are read as
// they were before any band writes; then each band reads only its own rows, and writes whole rows,
// which no other band reads.
constexpr size_t kReach = 96;
thread_local ThreadScratch tChamferBands;

// A band of rows [y0, y1) of 1 .. h - 2 and its rows: the finished row it goes on from, the row
// being made, and the row just outside it as it was (below it going down, above it going up).
struct ChamferBand {
    size_t y0, y1;
    uint8_t *finished, *cur, *outside;
};

// The downward pass's early rows of a band, and the row below it as it was.
void chamferDownEarly(const uint8_t* plane, size_t w, const ChamferBand& b) {
    const size_t from = b.y0 > kReach ? b.y0 - kReach : 1;
    std::memcpy(b.finished, plane + (from - 1) * w, w);  // row 0 is left as it is
    for (size_t y = from; y < b.y0; ++y) {
        chamferDownRow(b.finished, plane + y * w, plane + (y + 1) * w, b.cur, w);
        std::memcpy(b.finished, b.cur, w);
    }
    std::memcpy(b.outside, plane + b.y1 * w, w);
}

void chamferDown(uint8_t* plane, size_t w, const ChamferBand& b) {
    uint8_t* prev = b.finished;
    uint8_t* cur = b.cur;
    for (size_t y = b.y0; y < b.y1; ++y) {
        const uint8_t* below = y + 1 == b.y1 ? b.outside : plane + (y + 1) * w;
        chamferDownRow(prev, plane + y * w, below, cur, w);
        std::memcpy(plane + y * w, cur, w);
        std::swap(prev, cur);
    }
}

// The upward pass's early rows of a band (going up from below it), and the row above it as it was.
void chamferUpEarly(const uint8_t* plane, size_t w, size_t h, const ChamferBand& b) {
    const size_t from = std::min(b.y1 - 1 + kReach, h - 2);
    std::memcpy(b.finished, plane + (from + 1) * w, w);  // the last row is left as it is
    for (size_t y = from; y >= b.y1; --y) {
        chamferUpRow(b.finished, plane + y * w, plane + (y - 1) * w, b.cur, w);
        std::memcpy(b.finished, b.cur, w);
    }
    std::memcpy(b.outside, plane + (b.y0 - 1) * w, w);
}

void chamferUp(uint8_t* plane, size_t w, const ChamferBand& b) {
    uint8_t* next = b.finished;
    uint8_t* cur = b.cur;
    for (size_t y = b.y1; y-- > b.y0;) {
        const uint8_t* above = y == b.y0 ? b.outside : plane + (y - 1) * w;
        chamferUpRow(next, plane + y * w, above, cur, w);
        std::memcpy(plane + y * w, cur, w);
        std::swap(next, cur);
    }
}

}  // namespace

bool ChamferDistanceFastCPU(uint8_t* plane, int32_t width, int32_t height) {
    if (!plane || width <= 0 || height <= 0) return true;
    const size_t pixels = size_t(width) * size_t(height);
    const uint8_t far = chamferFar(width, height);
    uint8_t* const marks = plane;
    parallelSpan(pixels, [=](size_t i0, size_t i1) {
#pragma omp simd
        for (size_t i = i0; i < i1; ++i) marks[i] = marks[i] != 0 ? far : uint8_t(0);
    });
    return chamferFromMarks(plane, width, height);
}

namespace {

bool chamferFromMarks(uint8_t* plane, int32_t width, int32_t height) {
    const size_t w = size_t(width), h = size_t(height);
    const size_t pixels = w * h;
    if (h >= 3 && w >= 2) {
        // Bands of at least kReach rows; one per thread at most.
        const size_t team = size_t(teamFor(double(pixels)));
        const size_t rows = h - 2;
        const size_t bands = std::max<size_t>(1, std::min(team, rows / kReach));
        auto* rowsOf = static_cast<uint8_t*>(tChamferBands.get(checkedBufferSize(bands, 3, w)));
        if (!rowsOf) return false;
        auto band = [&](size_t t) {
            uint8_t* r = rowsOf + 3 * w * t;
            return ChamferBand{1 + rows * t / bands, 1 + rows * (t + 1) / bands, r, r + w, r + 2 * w};
        };
        const int64_t n = int64_t(bands);
        const int threads = int(team);
        // Every band's early rows are read before any band writes, in each pass.
        parallelBands(n, threads, [&](int64_t t) { chamferDownEarly(plane, w, band(size_t(t))); });
        parallelBands(n, threads, [&](int64_t t) { chamferDown(plane, w, band(size_t(t))); });
        parallelBands(n, threads, [&](int64_t t) { chamferUpEarly(plane, w, h, band(size_t(t))); });
        parallelBands(n, threads, [&](int64_t t) { chamferUp(plane, w, band(size_t(t))); });
    }

    auto at = [&](size_t x, size_t y) -> int { return plane[y * w + x]; };
    auto set = [&](size_t x, size_t y, int v) { plane[y * w + x] = uint8_t(std::min(v, 255)); };
    // The passes leave the outer rows and columns; they take their neighbour's value less one.
    if (h >= 2) {
        for (size_t x = 0; x < w; ++x) {
            if (at(x, 0)) set(x, 0, std::max(at(x, 1) - 1, 0));
            if (at(x, h - 1)) set(x, h - 1, std::max(at(x, h - 2) - 1, 0));
        }
    }
    if (w >= 2) {
        for (size_t y = 0; y + 1 < h; ++y) {
            if (at(0, y)) set(0, y, std::max(at(1, y) - 1, 0));
            if (at(w - 1, y)) set(w - 1, y, std::max(at(w - 2, y) - 1, 0));
        }
    }
    return true;
}

}  // namespace

