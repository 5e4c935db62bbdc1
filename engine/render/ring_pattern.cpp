#include "ring_pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "../../host/bridge_state.h"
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

// A range of dot indices [first, last].
struct DotRange {
    uint64_t first, last;
};

// The part of the plane, grown by `margin`, that a dot must lie in to be drawn or even to take its
// second random draw: the ring drawer skips dots whose canvas pixel lies more than the dot width
// W0 outside the canvas.
struct Reach {
    double x0, y0, x1, y1;
    bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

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

void DrawCircleCirclesPattern(const RingDrawArgs& args) { drawRing(args, true); }

void drawRing(const RingDrawArgs& a, bool passOver) {
    const float r = a.r;
    if (!(r > 0) || std::isinf(r)) return;

    // One dot per pixel of arc; more for strong relief in the final render and for wavy rings.
    float rPrime = r;
    if (a.R > 15 && DialogActive == 0) rPrime = r * a.R / 15;
    float dTheta = 1 / rPrime;
    if (a.kind != 0 && a.A > 1) {
        if (a.A < 4)
            dTheta = dTheta / a.A;
        else
            dTheta = dTheta * 0.25f;
    }
    if (a.big) dTheta = dTheta * a.B;
    if (!(dTheta > 0) || std::isinf(dTheta)) return;

    const double countCap = std::min(kDotsPerPixelCap * (double(kTurn) * r + 1), 1099511627776.0);
    if (double(kTurn) / dTheta > countCap) dTheta = float(kTurn / countCap);  // beyond every dialog setting
    const uint64_t count = dotsAlong(kTurn, dTheta);

    const bool spiral = a.spiral != 0;
    auto radiusAt = [&](uint64_t k) { return spiral ? float(k) * dTheta / -kTurn * a.B + r : r; };
    // Spiral dots whose radius would be negative are left out and take no draw; the radius falls
    // with k, so they are the last ones.
    uint64_t live = count;
    if (spiral && radiusAt(count - 1) < 0) {
        uint64_t lo = 0, hi = count - 1;  // radiusAt(lo) >= 0 > radiusAt(hi)
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            (radiusAt(mid) < 0 ? hi : lo) = mid;
        }
        live = radiusAt(0) < 0 ? 0 : hi;
    }

    const bool jr = a.R != 0 || a.N != 0;
    EngineRandom& random = engineRandom();
    const uint64_t start = random.position();
    const DotContext ctx = currentDotContext();
    const DotWidth width(a.c, a.T, (a.big ? 2 * a.w : a.w) + a.cw);
    const float bigShift = a.big ? a.B * 0.5f : 0.0f;
    const RingWave wave = ringWaveOf(a.kind);

    // Dots whose canvas pixel lies beyond the dot width outside the canvas are skipped after their
    // first draw; so every dot outside this rectangle takes exactly one draw and draws nothing.
    const double plane = double(ctx.plane.width) + ctx.plane.height;
    const double margin = std::min(ctx.m * (std::fabs(double(width.W0)) + 2) + 2, plane + kReachCap);
    const Reach reach{-margin, -margin, ctx.plane.width + margin, ctx.plane.height + margin};
    const double cx = a.cx, cy = a.cy;
    const double far = std::fabs(cx) + std::fabs(cy) + std::fabs(double(r)) + std::fabs(double(bigShift));

    // Angle of the rings, brought near 0 when it is far beyond a few turns (single precision loses
    // the angle there anyway).
    float angle = a.a;
    if (!(std::fabs(angle) < 1e5f)) angle = std::isfinite(angle) ? float(std::fmod(double(angle), kTwoPi)) : 0.0f;

    std::vector<DotRange> windows;
    if (!passOver) {
        if (live > 0) windows.push_back({0, live - 1});
    } else if (live > 0 && width.finite() && std::isfinite(far)) {
        double nearest, farthest;
        distancesTo(reach, cx, cy, nearest, farthest);
        const double slack = 1e-6 * far + 1;
        const double outer = double(r) + bigShift, inner = double(radiusAt(live - 1)) + bigShift;
        if (!(inner > farthest + slack || outer < nearest - slack)) {
            double lo, span;
            const double dt = dTheta;
            auto add = [&](double from, double to) {
                const double k0 = std::max(0.0, std::floor(from / dt) - 2);
                const double k1 = std::min(double(live - 1), std::ceil(to / dt) + 2);
                if (k0 <= k1) windows.push_back({uint64_t(k0), uint64_t(k1)});
            };
            const double tolerance = 1e-5 + 4e-7 * (std::fabs(double(angle)) + 7);
            if (!anglesTowards(reach, cx, cy, lo, span) || span + 2 * tolerance >= kTwoPi) {
                windows.push_back({0, live - 1});
            } else {
                // theta = direction - angle, taken into [0, 2 pi); the window may wrap past 2 pi.
                double from = lo - angle - tolerance;
                from -= kTwoPi * std::floor(from / kTwoPi);
                const double to = from + span + 2 * tolerance;
                if (to > kTwoPi) add(0, to - kTwoPi);
                add(from, std::min(to, kTwoPi));
                if (windows.size() == 2 && windows[1].first <= windows[0].last + 1) {
                    windows[0].last = std::max(windows[0].last, windows[1].last);
                    windows.pop_back();
                }
            }
        }
    }

    uint64_t position = start, done = 0;
    for (const DotRange& window : windows) {
        position += window.first - done;  // one draw for every skipped dot
        random.seek(position);
        for (uint64_t k = window.first; k <= window.last; ++k) {
            const float theta = float(k) * dTheta;
            const float rho = radiusAt(k);
            if (rho < 0) continue;
            const float sn = std::sin(theta + angle), cs = std::cos(theta + angle);
            float px = a.cx + rho * cs, py = a.cy + rho * sn;
            if (a.big) {
                px = px + bigShift * cs;
                py = py + bigShift * sn;
            }
            float wavePosition = theta;
            if (wave.alongArc) wavePosition = spiral ? rho * rho * 0.5f / 3 : rho * theta;
            float offset = CalcRelief(wavePosition, wave.kind, a.A, a.freq, a.h, a.N);

            int i = canvasPixel(px, ctx.m), j = canvasPixel(py, ctx.m);
            if (ctx.tIntensity != 0) offset = offset + ctx.tIntensity * ApplyLoNoiseij(i, j);
            if (offset != 0) {
                px = px + offset * cs;
                py = py + offset * sn;
            }
            if (float(i) < -width.W0 || float(j) < -width.W0 || float(i) >= ctx.width + width.W0 ||
                float(j) >= ctx.height + width.W0)
                continue;
            const float v = jr ? pushDot(ctx, a.N, a.R, cs, sn, px, py, i, j) : intensityAt(ctx, i, j);
            float d = width.diameter(v);
            if (ctx.roughness != 0) {
                if (ctx.polar)
                    d = ApplyRoughnessij(d, pixelOf(theta * 200), pixelOf(r / float(ctx.m)));
                else
                    d = ApplyRoughnessij(d, i, j);
            }
            if (ctx.dashes) d = d * CalcDiscontinuous(2 * r * theta, float(i), float(j));
            stampConeDot(ctx.plane, d, pixelOf(px), pixelOf(py));
        }
        position = random.position();
        done = window.last + 1;
    }
    random.seek(position + (live - std::min(live, done)));
}
