#include "region_margin.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "ink_blend.h"
#include "parallel.h"
#include "pattern.h"
#include "render_driver.h"

namespace {

// The pattern's blur on the supersampled plane (window 11) and the double edge's blurs (11 of the
// edge, 9 of the distances), each reaching half its window.
constexpr float kPatternBlurHalf = 5, kEdgeBlurHalf = 5, kDistanceBlurHalf = 4;
// A canvas pixel of a dot lies within 1.5 supersampled pixels of the dot's own position.
constexpr float kPixelOfDot = 2;

// The centre weight of an n-tap window of the blur: the most by which a blurred plane of bytes
// can differ between neighbours is 255 times it, and one more for the rounding.
float centreWeight(int n) {
    CWindow window;
    if (n < 1 || !window.Create(n)) return 1;
    return float(window.weights()[n / 2]);
}

// The low-frequency noise strength a layer's pass hands its dots (see setLayerNoiseGlobals).
float lowNoiseOf(const PatternLayerParams& p) { return p.LnI != 0 ? 15.0f / ScaleF * p.LnI / 100.0f : 0.0f; }

// The drawing context a layer's dots see, for the bounds the drawers use themselves.
DotContext boundsContext(const PatternLayerParams& p) {
    DotContext c;
    c.m = 3;
    c.tIntensity = lowNoiseOf(p);
    c.roughness = p.RgI != 0 ? p.RgI / 100.0f : 0.0f;
    c.plane.frameWidth = int(std::min<int64_t>(INT_MAX / 4, 3 * int64_t(std::max(_widthIn, 1))));
    c.plane.frameHeight = int(std::min<int64_t>(INT_MAX / 4, 3 * int64_t(std::max(_heightIn, 1))));
    return c;
}

// How far from its pixel a dot of a line, ring, box or star can write: its push off the stroke
// and its radius (supersampled pixels).
float strokeDotsReach(const PatternLayerParams& p) {
    const PatternQuantities q = patternQuantities(p, 3);
    const DotContext c = boundsContext(p);
    const uint8_t g = p.Gmt;
    bool wavy;
    if (g <= 7) {
        wavy = g >= 1;
    } else if (g <= 27) {
        const uint8_t kind = g >= 18 ? uint8_t(g - 18) : uint8_t(g - 8);
        wavy = kind >= 1 && kind <= 9;
    } else if (g <= 40) {
        wavy = g != 28;
    } else {
        wavy = false;  // star edges carry no wave
    }
    const bool jr = q.N != 0 || q.R != 0;
    const DotWidth width(q.c, q.T, (p.Big ? 2 * q.w : q.w) + q.cw);
    const float push = displacementBound(c, wavy, wavy ? q.A : 0.0f, q.N, q.R, jr);
    return push + width.radiusBound(c) + kPixelOfDot;
}

// The same for the iso lines (`dots`), and what their contours read (`read`): two supersampled
// pixels past each mark, and for the lines of the picture the blurred intensity map (its blur and
// the samples two canvas pixels on).
void isoReach(const PatternLayerParams& p, float& read, float& dots) {
    const PatternQuantities q = patternQuantities(p, 3);
    const float Q = p.Frq * ScaleF / 10;
    const float f = (Q < 0 ? -1.0f : 1.0f) * std::sqrt(std::fabs(Q));
    const float tIntensity = lowNoiseOf(p);
    const bool fromImage = p.Gmt == 46;
    float slope;
    read = 2;
    if (fromImage) {
        const float half = std::fmin(std::fmax(0.0f, f + 3.5f) * 3.5f, 1.0e6f);
        const int window = 2 * int(std::trunc(half)) + 1;
        slope = (255 * centreWeight(window) + 1) / 255 * 100;
        read += 3 * (float(window / 2) + 2);
    } else {
        slope = 400 * kNoiseSlopeBound * std::fabs(f / 1250);
    }
    float push = 0;
    if (tIntensity != 0 || q.R != 0 || q.N != 0) {
        const double moved = 0.25 * std::fabs(double(q.N)) + (fromImage ? 1 : 2) * std::fabs(double(q.R)) +
                             2 * 1.3 * std::fabs(double(tIntensity));
        push = float(std::min(double(slope) * moved, double(kReachCap)));
    }
    const float tt = (q.T + 1) * 0.5f;
    const double factor = (std::fabs(4.0 * q.c * tt) + std::fabs(1.0 - tt) + 0.5) *
                          (p.RgI != 0 ? 1 + 2.5 * std::fabs(p.RgI / 100.0) : 1.0);
    const double radius = std::min(0.5 * factor * std::fabs(double(q.w) * 3 / 10 / ScaleF + q.cw) + 1, double(kReachCap));
    dots = push + float(radius) + kPixelOfDot;
}

// How far beyond the planes the dots of a layer's strokes read the intensity (supersampled pixels):
// a dot that lands in the planes starts up to its push and radius away. The source covers it, so
// the planes' margin need not. (The iso lines' dots start at marks of the planes' own contours.)
float dotsReachOf(const PatternLayerParams& p) { return p.Gmt < 45 ? strokeDotsReach(p) : 0.0f; }

// A layer's reach on the supersampled plane before the double edge, in the planes: the iso lines'
// contours and dots, the pattern's blur, and the folding invert's mask read a canvas pixel on.
float beforeDoubleEdgeOf(const PatternLayerParams& p) {
    float r = kPatternBlurHalf;
    if (p.Gmt >= 45) {
        float read, dots;
        isoReach(p, read, dots);
        r += read + dots;
    }
    if (p.Inv == InvertFold) r += 3;
    return r;
}

// The double edge's allowance (supersampled pixels): its edge blur, and past it either the pixel
// its push fetches or the distances it takes the push from (their blur, the gradient's neighbour,
// and the distance transform's chains, for which the layer's line step is allowed). The push is
// allowed four times its largest factor, (1 + 1) (noise + 1) width / 60.
float doubleEdgeOf(const PatternLayerParams& p) {
    if (p.EdT != EdgeDouble || !(p.EdW > 0)) return 0;
    const PatternQuantities q = patternQuantities(p, 3);
    const float push = 4 * 2 * (1 + kNoiseValueBound) * std::fmin(p.EdW, 1.0e6f) / 60 + 1;
    const float chains = std::fmin(q.D, 1.0e6f) + 1;
    return kEdgeBlurHalf + std::max(push, 1 + kDistanceBlurHalf + chains);
}

// The rough edge at canvas size: its blur, and the push of the noise (allowed for type 2 as for
// type 1; its chains are measured).
float roughPushOf(const PatternLayerParams& p) {
    if ((p.EdT != EdgeRough1 && p.EdT != EdgeRough2) || !(p.EdW > 0)) return 0;
    return std::ceil(kNoiseValueBound * std::fmin(p.EdW, 1.0e6f) / 100 + 0.5f);
}
float roughBlurOf(const PatternLayerParams& p) {
    if ((p.EdT != EdgeRough1 && p.EdT != EdgeRough2) || !(p.EdW > 0)) return 0;
    return float(int(std::min(p.EdW, 1.0e6f)) / 50 + 1);
}

}  // namespace

RegionReach regionReach(const ParameterRecord& rec) {
    RegionReach reach;
    const PassPlan plan = passPlan(rec);
    float before3x[2], dots = 0;
    for (int L = 0; L < 2; ++L) {
        const PatternLayerParams& p = rec.layer[L];
        reach.beforeDoubleEdge[L] = beforeDoubleEdgeOf(p);
        reach.doubleEdge[L] = doubleEdgeOf(p);
        before3x[L] = reach.beforeDoubleEdge[L] + reach.doubleEdge[L];
        if (plan.prints(L) || L == plan.shaper) dots = std::max(dots, dotsReachOf(p));
    }
    reach.sourceExtra = int32_t(std::ceil(std::min(dots, 3.0e6f) / 3));
    const float emboss = rec.EmDp != 0 ? float(embossBlurWindow(rec.EmDp / 50.0f) / 2 + 1) : 0.0f;
    float most = 0;
    for (int L = 0; L < 2; ++L) {
        if (!plan.prints(L)) continue;
        const PatternLayerParams& p = rec.layer[L];
        float scaled = before3x[L];
        if (L == plan.shaped) scaled = std::max(scaled, float(plan.shapingBlur / 2) + before3x[plan.shaper]);
        reach.beforeRoughEdge[L] = std::ceil(scaled / 3);
        reach.roughEdge[L] = roughPushOf(p);
        most = std::max(most, reach.beforeRoughEdge[L] + reach.roughEdge[L] + roughBlurOf(p) + emboss);
    }
    reach.margin = int32_t(std::min(most, 1.0e6f));
    return reach;
}

int32_t RegionMargin(const ParameterRecord& rec) { return ScaleF == 1.0f ? regionReach(rec).margin : 0; }

int32_t RegionSourceExtra(const ParameterRecord& rec) {
    if (ScaleF != 1.0f) return 0;
    // In steps of 8: a wider source costs little (only the intensity is made there), and a control
    // dragged a step does not ask for the region again.
    constexpr int32_t kStep = 8;
    const int64_t extra = regionReach(rec).sourceExtra;
    return int32_t(std::min<int64_t>((extra + kStep - 1) / kStep * kStep, 1 << 20));
}

int32_t planesMargin() {
    if (ScaleF != 1.0f) return 0;
    int32_t least = INT32_MAX;
    if (Starti > 0) least = std::min(least, _regionLeft);
    if (Startj > 0) least = std::min(least, _regionTop);
    if (int64_t(Starti) + _width < _pictureWidth) least = std::min(least, _width - _regionLeft - _regionWidth);
    if (int64_t(Startj) + _height < _pictureHeight) least = std::min(least, _height - _regionTop - _regionHeight);
    return least;
}

PlaneArea PlaneArea::grown(int32_t n, int32_t w, int32_t h) const {
    PlaneArea a;
    a.x0 = std::max(0, x0 - n);
    a.y0 = std::max(0, y0 - n);
    a.x1 = std::min(w, x1 + n);
    a.y1 = std::min(h, y1 + n);
    return a;
}

namespace {

// The margin this render was asked for: the record's.
int32_t recordMargin() { return gParams ? RegionMargin(*gParams) : 0; }

// Raises `most` to `value`: the greatest of the chunks' values, whatever order they end in.
void raiseTo(std::atomic<uint8_t>& most, uint8_t value) {
    for (uint8_t seen = most.load(); value > seen && !most.compare_exchange_weak(seen, value);) {}
}

}  // namespace

PlaneArea measuredStageArea(int m, float before, float allowance) {
    PlaneArea area;
    if (planesMargin() == INT32_MAX || ScaleF != 1.0f) return area;
    const float after = std::max(0.0f, float(m) * float(recordMargin()) - before - allowance);
    const int32_t grow = int32_t(std::ceil(std::min(after, 1.0e6f)));
    area.x0 = m * _regionLeft;
    area.y0 = m * _regionTop;
    area.x1 = m * (_regionLeft + _regionWidth);
    area.y1 = m * (_regionTop + _regionHeight);
    return area.grown(grow, m * _width, m * _height);
}

void stageReachFound(int m, float allowance, float reach) {
    const int32_t have = planesMargin();
    if (have == INT32_MAX || ScaleF != 1.0f || !(reach > allowance)) return;
    const int32_t margin = recordMargin();
    const float extra = std::ceil(std::min(reach - allowance, 1.0e7f) / float(m));
    const int32_t wanted = int32_t(std::min(float(margin) + extra, 1.0e6f));
    if (wanted > have) _marginWanted = std::max(_marginWanted, wanted);
}

DoubleEdgeReach::DoubleEdgeReach(int32_t width, int32_t height, int layer, float edgeWidth)
    : width_(width), height_(height) {
    if (!gParams || layer < 0 || layer > 1 || width <= 0 || height <= 0) return;
    const RegionReach reach = regionReach(*gParams);
    allowance_ = reach.doubleEdge[layer];
    area_ = measuredStageArea(3, reach.beforeDoubleEdge[layer], allowance_);
    factor_ = 2 * (1 + kNoiseValueBound) * std::fabs(std::fmin(edgeWidth, 1.0e6f) / 60);
}

// The scans below keep to byte lanes, so that they run many pixels to an instruction.
void DoubleEdgeReach::distances(const uint8_t* plane) {
    if (area_.empty() || !plane) return;
    // The edge blur, then the distances' blur and the gradient's neighbour.
    const PlaneArea a = area_.grown(int32_t(kEdgeBlurHalf + kDistanceBlurHalf) + 1, width_, height_);
    std::atomic<uint8_t> most{0};
    const int32_t firstRow = a.y0;
    parallelRows(int64_t(a.y1) - firstRow, double(a.x1 - a.x0), [&](int64_t r0, int64_t r1) {
        uint8_t local = 0;
        for (int32_t y = int32_t(firstRow + r0); y < int32_t(firstRow + r1); ++y) {
            const uint8_t* row = plane + size_t(y) * size_t(width_);
            uint8_t m = 0;
#pragma omp simd reduction(max : m)
            for (int32_t x = a.x0; x < a.x1; ++x) m = row[x] > m ? row[x] : m;
            local = m > local ? m : local;
        }
        raiseTo(most, local);
    });
    // Steps of a chain, and the transform's untouched outer row or column.
    const uint8_t greatest = most.load();
    chains_ = (greatest >= 255 ? 86 : (greatest + 2) / 3) + 1;
}

void DoubleEdgeReach::gradients(const uint8_t* plane) {
    if (area_.empty() || !plane) return;
    const PlaneArea a = area_.grown(int32_t(kEdgeBlurHalf), width_, height_);
    const int32_t x0 = std::max(a.x0, 1);
    std::atomic<uint8_t> most{0};
    const int32_t firstRow = std::max(a.y0, 1);
    parallelRows(int64_t(a.y1) - firstRow, double(a.x1 - a.x0), [&](int64_t r0, int64_t r1) {
        uint8_t local = 0;
        for (int32_t y = int32_t(firstRow + r0); y < int32_t(firstRow + r1); ++y) {
            const uint8_t* row = plane + size_t(y) * size_t(width_);
            const uint8_t* up = row - width_;
            uint8_t m = 0;
#pragma omp simd reduction(max : m)
            for (int32_t x = x0; x < a.x1; ++x) {
                const uint8_t c = row[x], l = row[x - 1], u = up[x];
                const uint8_t across = uint8_t(c > l ? c - l : l - c), down = uint8_t(c > u ? c - u : u - c);
                const uint8_t step = across > down ? across : down;
                m = step > m ? step : m;
            }
            local = m > local ? m : local;
        }
        raiseTo(most, local);
    });
    slope_ = most.load();
}

void DoubleEdgeReach::report() const {
    if (area_.empty()) return;
    const float push = std::ceil(float(slope_) * factor_ + 0.5f);
    stageReachFound(3, allowance_, kEdgeBlurHalf + std::max(push, 1 + kDistanceBlurHalf + float(chains_)));
}
