// The pattern drawers and the named arguments the pattern set-up hands them. Coordinates are
// floats in pattern-plane pixels (the 3x plane while _UseScale is set), x right, y down.
#pragma once

#include <cstdint>

// One dot chain along a segment: lines, and every side of a box or star.
struct LineDrawArgs {
    float c = 0;          // contrast, max(0, Cnr/100)
    float cw = 0;         // contrast width
    float step = 0;       // big-dot pitch; 0 or less: one dot per pixel
    uint8_t kind = 0;     // wave kind; 8 and above: nonuniform kinds (position / period)
    float A = 0;          // wave amplitude
    float F = 0;          // wave frequency, radians per pixel
    float h = 0;          // wave shift, Sft/100
    float R = 0;          // scaled relief
    float cosA = 1;       // direction of the stroke
    float sinA = 0;
    float w = 0;          // dot width
    float x0 = 0, y0 = 0;  // segment start
    float x1 = 0, y1 = 0;  // segment end
    float T = 0;          // threshold, Tsh/100
    float refX = 0, refY = 0;  // the wave position of a dot is its distance from this point
    float N = 0;          // jitter amplitude, Nis/3
    uint8_t stamp = 0;    // every caller passes 0 (the cone dot is used)
    float period = 0;     // nonuniform kinds: the length that divides the wave position
};

// One ring or one turn set of a spiral about the pattern centre.
struct RingDrawArgs {
    float cx = 0, cy = 0;  // pattern centre
    float c = 0, cw = 0;
    uint8_t big = 0;       // the layer's Big
    uint8_t spiral = 0;    // 1 for the spiral family
    float B = 0;           // big-dot step
    float a = 0;           // angle, radians
    float r = 0;           // radius
    uint8_t kind = 0;      // ring kind, Gmt - 8 or Gmt - 18
    float A = 0;           // wave amplitude
    float freq = 0;        // ring frequency (see the set-up)
    float h = 0, R = 0, w = 0, T = 0, N = 0;
    uint8_t stamp = 0;
};

// One box outline (kind = Gmt - 28) or one star outline (kind = Gmt, A = Amp/100, the point factor).
struct BoxStarDrawArgs {
    float cx = 0, cy = 0;
    float c = 0, cw = 0;
    uint8_t big = 0;
    float B = 0;           // big-dot step
    float a = 0;           // rotation, radians
    float r = 0;           // box: centre-to-corner radius; star: inner radius
    uint8_t kind = 0;
    float A = 0;           // box: wave amplitude; star: point factor
    float freq = 0;        // box: F for kinds 0-7, Frq * ScaleF for 8-12; star: not read
    float h = 0, R = 0, w = 0, T = 0, N = 0;
    uint8_t stamp = 0;
};

// The iso lines of one layer and ink.
struct SurfaceDrawArgs {
    float cx = 0, cy = 0;
    float w = 0;           // dot width
    float S0 = 0;          // base spacing
    uint8_t geometry = 45;
    float cw = 0, c = 0, T = 0, O = 0, h = 0, R = 0;
    int ink = 0;
    float Q = 0;           // surface frequency, Frq * ScaleF / 10
    float N = 0;
    int8_t inv = 0;        // the layer's invert mode
};

void DrawLineCirclesPattern(const LineDrawArgs& args);
void DrawCircleCirclesPattern(const RingDrawArgs& args);
void DrawBoxPattern(const BoxStarDrawArgs& args);
void DrawStarPattern(const BoxStarDrawArgs& args);
void DrawSurfacePattern(const SurfaceDrawArgs& args);

// Draws the pattern of one layer and ink into the pattern plane; false when there is no plane.
bool RenderPattern(int layer, int ink);
