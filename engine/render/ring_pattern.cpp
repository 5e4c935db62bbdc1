#include "ring_pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "../platform/hooks.h"
#include "engine_state.h"
#include "line_pattern.h"
#include "pattern.h"
#include "random.h"

RingWave ringWaveOf(uint8_t ringKind) {
    if (ringKind <= 4) return {ringKind, false};
    if (ringKind <= 6) return {uint8_t(ringKind - 4), true};
    if (ringKind <= 9) return {uint8_t(ringKind - 2), false};
    return {0, false};
}

namespace {

constexpr float kTurn = 6.283184f;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Angular interval [lo, lo + width] (radians, from the +x axis) of directions from (cx, cy) that
// meet the rectangle; false when the centre lies in it and every direction does.
bool anglesTowards(const Reach& r, double cx, double cy, double& lo, double& width) {
    if (r.contains(cx, cy)) return false;
    const double towards = std::atan2((r.y0 + r.y1) / 2 - cy, (r.x0 + r.x1) / 2 - cx);
    double least = 0, most = 0;
    for (double x : {r.x0, r.x1})
        for (double y : {r.y0, r.y1}) {
            const double d = std::remainder(std::atan2(y - cy, x - cx) - towards, kTwoPi);
            least = std::min(least, d);
            most = std::max(most, d);
        }
    lo = towards + least;
    width = most - least;
    return true;
}

// Distances from (cx, cy) to the nearest and the farthest point of the rectangle.
void distancesTo(const Reach& r, double cx, double cy, double& nearest, double& farthest) {
    const double dx = std::max({r.x0 - cx, 0.0, cx - r.x1}), dy = std::max({r.y0 - cy, 0.0, cy - r.y1});
    nearest = std::hypot(dx, dy);
    farthest = std::hypot(std::max(std::fabs(cx - r.x0), std::fabs(cx - r.x1)),
                          std::max(std::fabs(cy - r.y0), std::fabs(cy - r.y1)));
}

}  // namespace

RingWalk ringWalk(const RingDrawArgs& a, const DotContext& ctx) {
    RingWalk walk;
    walk.a = a;
    const float r = a.r;
    if (!(r > 0) || std::isinf(r)) return walk;

    // One dot per pixel of arc; more for strong relief at full scale and for wavy rings.
    float rPrime = r;
    if (a.R > 15 && fullScaleRelief()) rPrime = r * a.R / 15;
    float dTheta = 1 / rPrime;
    if (a.kind != 0 && a.A > 1) {
        if (a.A < 4)
            dTheta = dTheta / a.A;
        else
            dTheta = dTheta * 0.25f;
    }
    if (a.big) dTheta = dTheta * a.B;
    if (!(dTheta > 0) || std::isinf(dTheta)) return walk;

    const double countCap = std::min(kDotsPerPixelCap * (double(kTurn) * r + 1), 1099511627776.0);
    if (double(kTurn) / dTheta > countCap) dTheta = float(kTurn / countCap);  // beyond every dialog setting
    walk.dTheta = dTheta;
    walk.count = dotsAlong(kTurn, dTheta);
    walk.spiral = a.spiral != 0;

    // Spiral dots whose radius would be negative are left out and take no draw; the radius falls
    // with k, so they are the last ones.
    walk.live = walk.count;
    if (walk.spiral && walk.radiusAt(walk.count - 1) < 0) {
        uint64_t lo = 0, hi = walk.count - 1;  // radiusAt(lo) >= 0 > radiusAt(hi)
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            (walk.radiusAt(mid) < 0 ? hi : lo) = mid;
        }
        walk.live = walk.radiusAt(0) < 0 ? 0 : hi;
    }

    walk.jr = a.R != 0 || a.N != 0;
    walk.width = DotWidth(a.c, a.T, (a.big ? 2 * a.w : a.w) + a.cw);
    walk.bigShift = a.big ? a.B * 0.5f : 0.0f;
    walk.wave = ringWaveOf(a.kind);

    // Dots whose canvas pixel lies beyond the dot width outside the picture are skipped after their
    // first draw; so every dot outside this rectangle draws nothing.
    const double W = ctx.plane.pictureWidth(), H = ctx.plane.pictureHeight();
    const double margin = std::min(ctx.m * (std::fabs(double(walk.width.W0)) + 2) + 2, W + H + kReachCap);
    walk.reach = {-margin, -margin, W + margin, H + margin};
    walk.far = std::fabs(double(a.cx)) + std::fabs(double(a.cy)) + std::fabs(double(r)) +
               std::fabs(double(walk.bigShift));
    walk.drawable = walk.live > 0 && walk.width.finite() && std::isfinite(walk.far);

    // Angle of the rings, brought near 0 when it is far beyond a few turns (single precision loses
    // the angle there anyway).
    walk.angle = a.a;
    if (!(std::fabs(walk.angle) < 1e5f))
        walk.angle = std::isfinite(walk.angle) ? float(std::fmod(double(walk.angle), kTwoPi)) : 0.0f;
    return walk;
}

namespace {

// Angles theta in [0, 2 pi] as sorted, disjoint intervals.
using Arcs = std::vector<std::pair<double, double>>;

Arcs fullTurn() { return {{0.0, kTwoPi}}; }

// Adds the directions phi in [from, from + width] (radians from the +x axis) as the angles
// theta = phi - angle of the dots that point that way, widened by `tolerance` on either side.
void addDirections(Arcs& arcs, double from, double width, double angle, double tolerance) {
    if (!(width + 2 * tolerance < kTwoPi)) {
        arcs.push_back({0.0, kTwoPi});
        return;
    }
    double lo = from - angle - tolerance;
    lo -= kTwoPi * std::floor(lo / kTwoPi);
    const double hi = lo + width + 2 * tolerance;
    if (hi > kTwoPi) {
        arcs.push_back({0.0, hi - kTwoPi});
        arcs.push_back({lo, kTwoPi});
    } else {
        arcs.push_back({lo, hi});
    }
}

Arcs merged(Arcs arcs) {
    std::sort(arcs.begin(), arcs.end());
    Arcs out;
    for (const auto& a : arcs) {
        if (!out.empty() && a.first <= out.back().second)
            out.back().second = std::max(out.back().second, a.second);
        else
            out.push_back(a);
    }
    return out;
}

Arcs intersection(const Arcs& a, const Arcs& b) {
    Arcs out;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const double lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
        if (lo <= hi) out.push_back({lo, hi});
        (a[i].second < b[j].second ? i : j)++;
    }
    return out;
}

// The directions in which a point at a distance from the centre between rho0 and rho1 (both
// positive) has its coordinate c + distance * f(phi) within [lo, hi], with f sin (rows) or cos
// (columns): the values of f that can reach the range, then their angles.
Arcs withinStrip(double c, double lo, double hi, double rho0, double rho1, bool rows, double angle,
                 double tolerance) {
    const double f0 = std::min((lo - c) / rho0, (lo - c) / rho1), f1 = std::max((hi - c) / rho0, (hi - c) / rho1);
    Arcs arcs;
    if (f1 < -1 || f0 > 1) return arcs;
    if (f0 <= -1 && f1 >= 1) return fullTurn();
    if (rows) {
        const double a0 = std::asin(std::max(f0, -1.0)), a1 = std::asin(std::min(f1, 1.0));
        addDirections(arcs, a0, a1 - a0, angle, tolerance);
        addDirections(arcs, std::numbers::pi - a1, a1 - a0, angle, tolerance);
    } else {
        const double a0 = std::acos(std::min(f1, 1.0)), a1 = std::acos(std::max(f0, -1.0));
        addDirections(arcs, a0, a1 - a0, angle, tolerance);
        addDirections(arcs, -a1, a1 - a0, angle, tolerance);
    }
    return merged(arcs);
}

// Windows of dot indices that hold every live dot whose base point lies in `r` (with slack): the
// directions towards the rectangle, cut down to those in which the ring crosses the rectangle's
// rows and its columns.
std::vector<DotRange> windowsTowards(const RingWalk& walk, const Reach& r) {
    std::vector<DotRange> windows;
    if (!walk.drawable || !(r.x0 <= r.x1 && r.y0 <= r.y1)) return windows;
    const double cx = walk.a.cx, cy = walk.a.cy;
    double nearest, farthest;
    distancesTo(r, cx, cy, nearest, farthest);
    const double slack = 1e-6 * walk.far + 1;
    const double outer = double(walk.a.r) + walk.bigShift, inner = double(walk.radiusAt(walk.live - 1)) + walk.bigShift;
    if (inner > farthest + slack || outer < nearest - slack) return windows;

    const double tolerance = 1e-5 + 4e-7 * (std::fabs(double(walk.angle)) + 7);
    Arcs arcs;
    double lo, span;
    if (!anglesTowards(r, cx, cy, lo, span))
        arcs = fullTurn();
    else
        addDirections(arcs, lo, span, walk.angle, tolerance);
    arcs = merged(arcs);
    const double rho0 = std::min(inner, outer), rho1 = std::max(inner, outer);
    if (rho0 > 1e-3 * (1 + walk.far) && std::isfinite(rho1)) {
        arcs = intersection(arcs, withinStrip(cy, r.y0 - slack, r.y1 + slack, rho0, rho1, true, walk.angle, tolerance));
        arcs = intersection(arcs, withinStrip(cx, r.x0 - slack, r.x1 + slack, rho0, rho1, false, walk.angle, tolerance));
    }

    const double dt = walk.dTheta;
    for (const auto& [from, to] : arcs) {
        const double k0 = std::max(0.0, std::floor(from / dt) - 2);
        const double k1 = std::min(double(walk.live - 1), std::ceil(to / dt) + 2);
        if (!(k0 <= k1)) continue;
        if (!windows.empty() && uint64_t(k0) <= windows.back().last + 1)
            windows.back().last = std::max(windows.back().last, uint64_t(k1));
        else
            windows.push_back({uint64_t(k0), uint64_t(k1)});
    }
    return windows;
}

// The base point of dot k (before any offset) and its canvas pixel.
struct RingBase {
    float theta, rho, sn, cs, px, py;
    int i, j;
};
inline RingBase ringBase(const RingWalk& walk, const DotContext& ctx, uint64_t k) {
    RingBase b;
    b.theta = float(k) * walk.dTheta;
    b.rho = walk.radiusAt(k);
    b.sn = std::sin(b.theta + walk.angle);
    b.cs = std::cos(b.theta + walk.angle);
    b.px = walk.a.cx + b.rho * b.cs;
    b.py = walk.a.cy + b.rho * b.sn;
    if (walk.a.big) {
        b.px = b.px + walk.bigShift * b.cs;
        b.py = b.py + walk.bigShift * b.sn;
    }
    b.i = canvasPixel(b.px, ctx.m);
    b.j = canvasPixel(b.py, ctx.m);
    return b;
}
// False for a dot whose canvas pixel lies more than the dot width outside the picture: it is
// skipped after its first draw.
inline bool onCanvas(const RingWalk& walk, const DotContext& ctx, int i, int j) {
    const float W0 = walk.width.W0;
    return !(float(i) < -W0 || float(j) < -W0 || float(i) >= ctx.pictureWidth + W0 || float(j) >= ctx.pictureHeight + W0);
}

// Draws dot k with the generator at its first draw; the dot takes one draw, and a second for
// jitter and relief when it is on the picture.
inline void ringDot(const RingWalk& walk, const DotContext& ctx, uint64_t k, EngineRandom& random,
                    ConeStamper& stamper) {
    const RingDrawArgs& a = walk.a;
    RingBase b = ringBase(walk, ctx, k);
    if (b.rho < 0) return;
    // Sixteen dots on along the tangent, near enough to fetch the intensity those dots will read.
    const double ahead = 16.0 * walk.dTheta * b.rho;
    prefetchIntensity(ctx, b.px - ahead * b.sn, b.py + ahead * b.cs);
    float wavePosition = b.theta;
    if (walk.wave.alongArc) wavePosition = walk.spiral ? b.rho * b.rho * 0.5f / 3 : b.rho * b.theta;
    float offset = CalcRelief(wavePosition, walk.wave.kind, a.A, a.freq, a.h, a.N, random);

    if (ctx.tIntensity != 0) offset = offset + ctx.tIntensity * ApplyLoNoiseij(b.i, b.j);
    if (offset != 0) {
        b.px = b.px + offset * b.cs;
        b.py = b.py + offset * b.sn;
    }
    if (!onCanvas(walk, ctx, b.i, b.j)) return;
    const float v = walk.jr ? pushDot(ctx, random, a.N, a.R, b.cs, b.sn, b.px, b.py, b.i, b.j) : intensityAt(ctx, b.i, b.j);
    float d = walk.width.diameter(v);
    if (ctx.roughness != 0) {
        if (ctx.polar)
            d = ApplyRoughnessij(d, pixelOf(b.theta * 200), pixelOf(a.r / float(ctx.m)));
        else
            d = ApplyRoughnessij(d, b.i, b.j);
    }
    if (ctx.dashes) d = d * CalcDiscontinuous(2 * a.r * b.theta, float(b.i), float(b.j));
    stamper.stamp(d, pixelOf(b.px), pixelOf(b.py));
}

}  // namespace

void drawRingWalk(const RingWalk& walk, const DotContext& ctx, uint64_t start, ConeStamper& stamper) {
    if (!walk.drawable) return;
    const StampPlane& band = stamper.plane();
    const bool wavy = walk.wave.kind >= 1 && walk.wave.kind <= 7;
    const double margin = double(displacementBound(ctx, wavy, walk.a.A, walk.a.N, walk.a.R, walk.jr)) +
                          walk.width.radiusBound(ctx) + 2 + 1e-6 * walk.far;
    // Base points that can bring a dot onto the band: the band's rows of the window, grown.
    Reach r = walk.reach;
    r.x0 = std::max(r.x0, double(band.originX) - margin);
    r.x1 = std::min(r.x1, double(band.originX) + band.width + margin);
    r.y0 = std::max(r.y0, double(band.originY) + std::max(band.rowBegin, 0) - margin);
    r.y1 = std::min(r.y1, double(band.originY) + std::min(band.rowEnd, band.height) + margin);
    const uint64_t each = drawsPerDot(walk.jr);
    for (const DotRange& window : windowsTowards(walk, r)) {
        EngineRandom random(engineRandom().seed(), start);
        for (uint64_t k = window.first; k <= window.last; ++k) {
            random.seek(start + k * each);
            ringDot(walk, ctx, k, random, stamper);
        }
    }
}

uint64_t drawRingInOrder(const RingWalk& walk, const DotContext& ctx, uint64_t start, ConeStamper& stamper,
                         bool passOver) {
    if (!passOver) {
        const uint64_t each = drawsPerDot(walk.jr);
        EngineRandom random(engineRandom().seed(), start);
        for (uint64_t k = 0; k < walk.live && walk.drawable; ++k) {
            random.seek(start + k * each);
            ringDot(walk, ctx, k, random, stamper);
        }
    } else {
        drawRingWalk(walk, ctx, start, stamper);
    }
    return walk.draws();
}

void DrawCircleCirclesPattern(const RingDrawArgs& args) { drawRing(args, true); }

void drawRing(const RingDrawArgs& a, bool passOver) {
    const DotContext ctx = currentDotContext();
    const RingWalk walk = ringWalk(a, ctx);
    EngineRandom& random = engineRandom();
    ConeStamper stamper(ctx.plane);
    const uint64_t start = random.position();
    random.seek(start + drawRingInOrder(walk, ctx, start, stamper, passOver));
}
