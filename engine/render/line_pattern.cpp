#include "line_pattern.h"

#include <algorithm>
#include <cmath>

#include "../platform/hooks.h"
#include "engine_state.h"
#include "pattern.h"
#include "random.h"
#include "simplex_noise.h"

float _Discontinuous = 1;
float _DiscontinuousStep = 0;
float _DiscontinuousStep1 = 0;
float _DiscontinuousRandom = 0;
float _DiscontinuousShift = 0;

float CalcRelief(float position, uint8_t kind, float A, float F, float h, float N) {
    return CalcRelief(position, kind, A, F, h, N, engineRandom());
}

namespace {

// The wave's offset of a dot at `position`, before the jitter.
inline float reliefWave(float position, uint8_t kind, float A, float F, float h) {
    const float phi = h * 3.141592f + position * F;
    float offset = 0;
    switch (kind) {
        case 1:
            offset = A * std::sin(phi);
            break;
        case 2:
            offset = A * (std::fabs(std::sin(phi)) - 0.5f);
            break;
        case 3: {
            const float s = std::sin(phi);
            offset = s >= 0 ? A * s : A * s / 3;
            break;
        }
        case 4: {
            const float s = std::sin(phi);
            offset = s >= 0 ? A * s : 0.0f;
            break;
        }
        case 5:
        case 6:
        case 7: {
            // mu runs 0..2 over one period, so the triangle is in phase with the sine.
            float mu = std::fmod(phi, 6.283184f) / 3.141592f;
            if (mu < 0) mu += 2;
            float z;
            if (mu <= 0.5f)
                z = 2 * mu;
            else if (mu > 0.5f && mu < 1.5f)
                z = 1 - 2 * (mu - 0.5f);
            else
                z = float(2 * (double(mu) - 1.5) - 1);
            if (kind == 6 && mu >= 1) z = z / 3;
            if (kind == 7 && mu >= 1) z = 0;
            offset = A * z;
            break;
        }
        default:
            break;
    }
    return offset;
}

}  // namespace

float CalcRelief(float position, uint8_t kind, float A, float F, float h, float N, EngineRandom& random) {
    return reliefWave(position, kind, A, F, h) + randomJitter(random, N);
}

// The noise fields below are read at the picture's canvas pixel: a region and the whole picture
// see the same field at the same place.
float CalcDiscontinuous(float position, float x, float y) {
    const float a = float(12.334 + y);
    const float b = float(1.1 * a + position);
    if (_DiscontinuousRandom == 0)
        return std::fmod(b + _DiscontinuousShift, _DiscontinuousStep) > _DiscontinuousStep1 ? 0.0f : 1.0f;

    const float xi = float(13.456 + x);
    const float n1 = SimplexNoise1234::noise(xi, a);
    const float n2 = SimplexNoise1234::noise(2 * xi, 2 * a) * _DiscontinuousRandom;
    const float n3 = SimplexNoise1234::noise(3 * xi, 3 * a);
    const float period = (n2 + 1) * _DiscontinuousStep;
    if (period <= 0) return 1.0f;
    const float kept = (n3 * _DiscontinuousRandom + 1) * _Discontinuous * period;
    return std::fmod(b + n1 * _DiscontinuousRandom * _DiscontinuousStep + _DiscontinuousShift, period) > kept ? 0.0f
                                                                                                               : 1.0f;
}

float ApplyLoNoiseij(int i, int j) {
    const float nx = float((i + 13.456) * _tScale);
    const float ny = float((j + 12.334) * _tScale);
    return fractalSimplexSum(nx, ny);
}

float ApplyRoughnessij(float d, int i, int j) {
    const float nx = float((i + 13.456 * _RoughnessShift) * _RoughnessScale);
    const float ny = float((j + 12.334 * _RoughnessShift) * _RoughnessScale);
    float sigma = fractalSimplexSum(nx, ny);
    if (_RoughnessPositive) sigma = sigma + 1;
    const float f = sigma * _RoughnessIntensity + 1;
    return f > 0 ? d * f : 0.0f;
}

namespace {

// The dots k in [0, count) whose point base + k * move lies inside the rectangle [x0, x1] x [y0, y1];
// false when there are none. Widened by two dots on each side for rounding.
bool dotsInside(double bx, double by, double mx, double my, uint64_t count, double x0, double x1, double y0, double y1,
                uint64_t& first, uint64_t& last) {
    double lo = 0, hi = double(count - 1);
    auto axis = [&](double b, double d, double from, double to) {
        const double a0 = from - b, a1 = to - b;
        if (d == 0) {
            if (a0 > 0 || a1 < 0) hi = -1;
            return;
        }
        double k0 = a0 / d, k1 = a1 / d;
        if (k0 > k1) std::swap(k0, k1);
        lo = std::max(lo, std::floor(k0) - 2);
        hi = std::min(hi, std::ceil(k1) + 2);
    };
    axis(bx, mx, x0, x1);
    axis(by, my, y0, y1);
    if (!(lo <= hi)) return false;
    first = uint64_t(lo);
    last = uint64_t(hi);
    return true;
}

}  // namespace

LineWalk lineWalk(const LineDrawArgs& a, const DotContext& ctx) {
    LineWalk walk;
    walk.a = a;
    const float dx = a.x1 - a.x0, dy = a.y1 - a.y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0) || std::isinf(length)) return walk;

    // At full scale a strong relief puts R / 15 times as many dots on the segment.
    const bool dense = a.R > 15 && fullScaleRelief();
    float travel = length;
    if (dense) travel = length * a.R / 15;

    // Dot k sits at start + k * move, in double precision: in single precision a stroke lying along
    // a pixel edge (an upright line, which 3.141592 leaves 3e-7 rad off vertical) would drop or
    // repeat a row wherever rounding crossed the edge.
    const bool stepped = a.step > 0;
    const float step = stepped ? a.step : 1.0f;
    const double exactLength = std::sqrt(double(dx) * dx + double(dy) * dy);
    const double exactWalk = dense ? exactLength * a.R / 15 : exactLength;
    walk.moveX = double(dx) / exactWalk * step;
    walk.moveY = double(dy) / exactWalk * step;
    walk.halfX = stepped ? a.cosA * a.step * 0.5f : 0.0f;
    walk.halfY = stepped ? a.sinA * a.step * 0.5f : 0.0f;

    const double countCap = std::min(kDotsPerPixelCap * (double(length) + 1), 1099511627776.0);
    if (double(travel) / step <= countCap) {
        walk.count = dotsAlong(travel, step);
    } else {  // no setting of the dialog comes here: spread the capped number over the segment
        walk.count = uint64_t(countCap);
        walk.moveX = double(dx) / double(walk.count);
        walk.moveY = double(dy) / double(walk.count);
    }
    walk.jr = a.N != 0 || a.R != 0;

    walk.width = DotWidth(a.c, a.T, (stepped ? 2 * a.w : a.w) + a.cw);
    walk.waveKind = a.kind >= 8 ? uint8_t(a.kind - 7) : a.kind;
    const bool wavy = walk.waveKind >= 1 && walk.waveKind <= 7;
    walk.nx = a.sinA;  // offsets go along the stroke's normal
    walk.ny = -a.cosA;

    // Only the dots whose base point comes within reach of the plane are computed.
    walk.baseX = double(a.x0) + walk.halfX;
    walk.baseY = double(a.y0) + walk.halfY;
    const double spread = std::fabs(walk.baseX) + std::fabs(walk.baseY) +
                          double(walk.count) * (std::fabs(walk.moveX) + std::fabs(walk.moveY));
    walk.dotReach = walk.width.radiusBound(ctx) + 2 + 1e-6 * spread;
    walk.reach = double(displacementBound(ctx, wavy, a.A, a.N, a.R, walk.jr)) * std::hypot(walk.nx, walk.ny) + walk.dotReach;
    walk.drawable = walk.width.finite() && std::isfinite(spread) &&
                    !everyOffsetLost(ctx, walk.waveKind, a.A, a.F, a.h, a.N, a.R, walk.jr);
    return walk;
}

namespace {

// The band's rows of the window and the window's columns, in the picture.
struct BandBox {
    double top, bottom, left, right;
    explicit BandBox(const StampPlane& band)
        : top(double(band.originY) + std::max(band.rowBegin, 0)),
          bottom(double(band.originY) + std::min(band.rowEnd, band.height)),
          left(band.originX),
          right(double(band.originX) + band.width) {}
};

// The dots [first, last] of the walk whose base points come within its reach of the box; false
// when there are none.
bool dotsReaching(const LineWalk& walk, const BandBox& box, uint64_t& first, uint64_t& last) {
    if (!walk.drawable || walk.count == 0) return false;
    const double margin = walk.reach;
    return dotsInside(walk.baseX, walk.baseY, walk.moveX, walk.moveY, walk.count, box.left - margin,
                      box.right + margin, box.top - margin, box.bottom + margin, first, last);
}

}  // namespace

bool lineWalkReaches(const LineWalk& walk, const StampPlane& plane) {
    uint64_t first, last;
    return dotsReaching(walk, BandBox(plane), first, last);
}

void drawLineWalk(const LineWalk& walk, const DotContext& ctx, uint64_t start, ConeStamper& stamper) {
    const BandBox box(stamper.plane());
    uint64_t first, last;
    if (!dotsReaching(walk, box, first, last)) return;

    const LineDrawArgs& a = walk.a;
    const DotWidth& width = walk.width;
    EngineRandom random(engineRandom().seed(), start + first * drawsPerDot(walk.jr));
    constexpr uint64_t kAhead = 16;  // dots between asking for a dot's intensity and reading it
    // A wave moves a dot up to its amplitude off its base point, so the band's margin for base
    // points is wide; once moved, a dot that lies farther than its own reach from the band writes
    // nothing there and is passed over. With jitter or relief the random draws still to come move
    // it again, and every dot is carried through.
    const bool passOver = !walk.jr;
    const double dotTop = box.top - walk.dotReach, dotBottom = box.bottom + walk.dotReach;
    const double dotLeft = box.left - walk.dotReach, dotRight = box.right + walk.dotReach;
    for (uint64_t k = first; k <= last; ++k) {
        if (last - k >= kAhead)
            prefetchIntensity(ctx, a.x0 + double(k + kAhead) * walk.moveX, a.y0 + double(k + kAhead) * walk.moveY);
        const double qx = a.x0 + double(k) * walk.moveX, qy = a.y0 + double(k) * walk.moveY;
        double px = qx + walk.halfX, py = qy + walk.halfY;

        // Wave position: the distance from the reference point, or its fraction of the period.
        const double ex = qx - a.refX, ey = qy - a.refY;
        float position = float(std::sqrt(ex * ex + ey * ey));
        if (a.kind >= 8) position = position / a.period;
        // Without jitter and relief (N and R both 0) the draw would only add a zero, whose sign
        // no later step can see.
        float offset = walk.jr ? CalcRelief(position, walk.waveKind, a.A, a.F, a.h, a.N, random)
                             : reliefWave(position, walk.waveKind, a.A, a.F, a.h);

        int i = canvasPixel(px, ctx.m), j = canvasPixel(py, ctx.m);
        if (ctx.tIntensity != 0) offset = offset + ctx.tIntensity * ApplyLoNoiseij(i, j);
        if (offset != 0) {
            px = px + offset * walk.nx;
            py = py + offset * walk.ny;
        }
        if (passOver && (py < dotTop || py > dotBottom || px < dotLeft || px > dotRight)) continue;
        // The intensity is read at the pixel from before the offset moved the dot.
        const float v = walk.jr ? pushDot(ctx, random, a.N, a.R, walk.nx, walk.ny, px, py, i, j) : intensityAt(ctx, i, j);
        float d = width.diameter(v);
        if (ctx.roughness != 0) d = ApplyRoughnessij(d, i, j);
        if (ctx.dashes) d = d * CalcDiscontinuous(position, float(i), float(j));
        stamper.stamp(d, pixelOf(px), pixelOf(py));
    }
}

void DrawLineCirclesPattern(const LineDrawArgs& a) {
    const DotContext ctx = currentDotContext();
    const LineWalk walk = lineWalk(a, ctx);
    EngineRandom& random = engineRandom();
    const uint64_t start = random.position();
    ConeStamper stamper(ctx.plane);
    drawLineWalk(walk, ctx, start, stamper);
    random.seek(start + walk.draws());
}
