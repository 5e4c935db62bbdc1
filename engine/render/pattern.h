// Pattern set-up (RenderPattern, declared with the drawers) and what the line and ring drawers
// share: the snapshot of engine state that every dot reads, the dot's width terms, and the bounds
// that let a drawer pass over dots that cannot reach the plane. A dot passed over still takes its
// draws of the random generator (the drawer moves the generator past them), so the picture is the
// same as if every dot had been computed.
#pragma once

#include <cstdint>

#include "halftone.h"
#include "pattern_drawers.h"
#include "random.h"

// Largest displacement of a dot off its stroke (wave, jitter, relief, low noise), in plane pixels,
// that the drawers follow when they decide which dots can reach the plane; the dialog's ranges
// stay well below it. Beyond it a render stays bounded rather than exact.
inline constexpr float kReachCap = 1024.0f;
// Dots per plane pixel of stroke that a drawer computes at most; the dialog's settings give a few.
inline constexpr double kDotsPerPixelCap = 16.0;

struct PatternLayerParams;

// The drawing quantities of a layer, in pattern-plane pixels (m: 3 on the 3x plane, else 1), from
// the whole image brought to the rendered region by the zoom divisor and the region's origin.
struct PatternQuantities {
    float S0;      // base spacing (never scaled by m)
    float w;       // dot width
    float D;       // line step, at least 1
    float A;       // wave amplitude
    float F;       // wave frequency, radians per pixel
    float R;       // relief
    float O;       // offset step between inks
    float c, cw;   // contrast and contrast width
    float T;       // threshold
    float h;       // wave shift
    float N;       // jitter
    float a;       // angle, radians
    float B;       // big-dot step
    float cx, cy;  // pattern centre
};
PatternQuantities patternQuantities(const PatternLayerParams& p, float m);

// Bands of rows a pattern plane of `rows` rows is cut into, one per thread; planes too small to
// share are drawn by one thread.
int patternBands(int rows);

// Engine state read per dot, taken once per stroke. Dots are placed in the picture: plane
// positions are the picture's pattern-plane pixels, canvas pixels the picture's.
struct DotContext {
    StampPlane plane;         // the pattern plane, a window of the picture's
    double m = 1;             // plane pixels per canvas pixel: 3 on the 3x plane, else 1
    double mInverse = 1;      // 1 / m, for hints only
    const uint8_t* distance;  // intensity map of the layer and ink over the source
    int width = 0, height = 0;  // the source
    int originI = 0, originJ = 0;  // the source's first column and row in the picture
    int pictureWidth = 0, pictureHeight = 0;  // the picture, canvas pixels
    // The picture's pixels the map holds: [iFirst, iEnd) x [jFirst, jEnd), and the index of a pixel
    // there less i + j * width.
    int iFirst = 0, iEnd = 0, jFirst = 0, jEnd = 0;
    int64_t indexOffset = 0;
    float tIntensity = 0;     // low-noise strength; 0 is off
    float roughness = 0;      // roughness intensity; 0 is off
    bool polar = false;       // ring roughness follows angle and ring rather than the pixel
    bool dashes = false;      // discontinuity is on
};
DotContext currentDotContext();

// trunc(v) as an int; NaN and values beyond +-2^30 become a pixel far outside any plane.
inline int pixelOf(double v) {
    constexpr double kFar = 1073741824.0;
    if (v >= -kFar && v <= kFar) return int(v);
    return v > 0 ? int(kFar) : -int(kFar);
}
// The canvas pixel of a plane coordinate: trunc(v / m + 0.5) in double precision.
inline int canvasPixel(double v, double m) { return pixelOf(v / m + 0.5); }
// b / 255 for every byte b, as a float.
struct ByteFractions {
    float of[256];
    constexpr ByteFractions() : of() {
        for (int b = 0; b < 256; ++b) of[b] = float(b) / 255.0f;
    }
};
inline constexpr ByteFractions kByteFractions{};
// Intensity of the picture's canvas pixel (i, j), 0..1; 0.5 off the picture. Pixels beyond the
// source (only dots that cannot reach the shown region read them) take 0.5 as well.
inline float intensityAt(const DotContext& c, int i, int j) {
    if (!c.distance || i < c.iFirst || j < c.jFirst || i >= c.iEnd || j >= c.jEnd) return 0.5f;
    return kByteFractions.of[c.distance[size_t(int64_t(j) * c.width + i + c.indexOffset)]];
}
// Asks for the cache line of the intensity map near the picture's plane point (x, y), which a dot
// drawn a little later will read; only a hint, so the pixel may be off by one.
inline void prefetchIntensity(const DotContext& c, double x, double y) {
    const double i = x * c.mInverse - c.originI, j = y * c.mInverse - c.originJ;
    if (c.distance && i >= 0 && j >= 0 && i < c.width && j < c.height)
        __builtin_prefetch(c.distance + size_t(j) * size_t(c.width) + size_t(i));
}

// Diameter of a dot of intensity v: ((v k1 + k0) + 0.5) W0, with W0 the base width plus the
// contrast width, k1 = 2c (T + 1) and k0 = 1 - (T + 1) / 2.
struct DotWidth {
    float k1, k0, W0;
    DotWidth(float c, float T, float W0_) : k1(c * 4 * (T + 1) * 0.5f), k0(1 - (T + 1) * 0.5f), W0(W0_) {}
    float diameter(float v) const { return ((v * k1 + k0) + 0.5f) * W0; }
    // False when no dot can get a finite diameter; nothing is drawn then.
    bool finite() const;
    // Upper bound of the radius, roughness included, no larger than the stamp draws it.
    float radiusBound(const DotContext& c) const;
};

// Upper bound of a dot's displacement off its stroke (capped at kReachCap). wavy: the wave kind
// moves dots by up to |A|; jr: jitter and relief apply.
float displacementBound(const DotContext& c, bool wavy, float A, float N, float R, bool jr);

// Dots a walk of length `walk` with counter step `step` puts down: the first always, then one for
// every k with k * step < walk. The caller keeps walk / step within the dot caps.
uint64_t dotsAlong(float walk, float step);

// One random draw as a jitter of -N/4 .. about N/4.
inline float randomJitter(EngineRandom& random, float N) {
    const int32_t g = random.next();
    return float(g % 1000 - 500) / 2000.0f * N;
}

// Jitter and relief move a dot along (ux, uy) by the intensity v at its canvas pixel (i, j): relief
// by R times v, jitter by one random draw. The pixel follows the dot. Returns the intensity where
// the dot ends up.
template <class Coordinate>
inline float pushDot(const DotContext& c, EngineRandom& random, float N, float R, float ux, float uy, Coordinate& px,
                     Coordinate& py, int& i, int& j) {
    const float v = intensityAt(c, i, j);
    const float push = randomJitter(random, N) + v * R;
    px = px + push * ux;
    py = py + push * uy;
    i = canvasPixel(px, c.m);
    j = canvasPixel(py, c.m);
    return intensityAt(c, i, j);
}

// True when a setting out of all range (NaN or infinite) leaves every dot's offset non-finite, so
// that no dot can be drawn: the wave of every kind but 4 (which is flat on its negative half), the
// jitter, relief and low noise all multiply what they add.
bool everyOffsetLost(const DotContext& c, uint8_t waveKind, float A, float F, float h, float N, float R, bool jr);

// Whether a strong relief puts more dots on a stroke (R / 15 as many): in the final render, and in
// a preview at full scale, which shows the final render's dots. A reduced preview saves them.
bool fullScaleRelief();

// Random draws per dot: one for the wave's jitter, one more for jitter and relief.
inline uint64_t drawsPerDot(bool jr) { return jr ? 2 : 1; }
