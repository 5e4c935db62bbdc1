#include "pattern.h"

#include <cmath>

#include "engine_state.h"
#include "line_pattern.h"

DotContext currentDotContext() {
    DotContext c;
    c.plane = currentStampPlane();
    c.m = _UseScale ? 3 : 1;
    c.distance = _byteDistance;
    c.width = _width;
    c.height = _height;
    c.tIntensity = _tIntensity;
    c.roughness = _RoughnessIntensity;
    c.dashes = _Discontinuous != 1;
    return c;
}

bool DotWidth::finite() const { return std::isfinite(k1) && std::isfinite(k0) && std::isfinite(W0); }

float DotWidth::radiusBound(const DotContext& c) const {
    // The fractal noise stays within +-1.3, so the roughness factor within 1 + 2.3 |intensity|.
    const double rough = c.roughness != 0 ? 1 + 2.5 * std::fabs(double(c.roughness)) : 1;
    const double q = 0.5 * (std::fabs(double(k1)) + std::fabs(double(k0) + 0.5)) * std::fabs(double(W0)) * rough;
    const double cap = double(c.plane.width) + double(c.plane.height);
    return float(q <= cap ? q : cap);
}

float displacementBound(const DotContext& c, bool wavy, float A, float N, float R, bool jr) {
    double d = (wavy ? std::fabs(double(A)) : 0) + 0.25 * std::fabs(double(N));
    if (c.tIntensity != 0) d += 1.5 * std::fabs(double(c.tIntensity));
    if (jr) d += 0.25 * std::fabs(double(N)) + std::fabs(double(R));
    return d <= kReachCap ? float(d) : kReachCap;
}

bool RenderPattern(int, int) { return false; }
void DrawCircleCirclesPattern(const RingDrawArgs&) {}
