// Per-row kernels of the per-pixel stages, each built for the baseline processor, AVX2 and
// AVX-512, on the road vectorIsa() chooses. Every road computes the same bytes: the same
// single-precision operations in the same order, lane by lane, no fused multiply-add.
#pragma once

#include <cstddef>
#include <cstdint>

enum class IntensityRoad : uint8_t { CMYK, Palette, RGB, Grey };

// One row of the intensity map from w RGBA pixels: the ink's share of each pixel by the colour
// schema's road (pr, pg, pb: the ink's palette colour), 255 minus it when invert is set.
void intensityRow(const uint8_t* rgba, uint8_t* out, size_t w, IntensityRoad road, bool invert, int ink, int pr,
                  int pg, int pb);

// One inner row of the emboss shading: out[x] for x in [1, w - 1) from the blurred mask rows
// above, at and below, light (lx, ly, lz) and depth e.
void embossRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w, float lx,
               float ly, float lz, float e);

// The ink laid over one row of n canvas pixels (RGBA) by its coverage, on the road where the ink
// over a channel depends on that channel alone: ink colour k, ink factor f and g = 1 - f. paper:
// the canvas holds a paper (its alpha limits the coverage); transparent: without paper, a pixel
// no ink has reached yet takes the ink colour whole. mask (may be null) gets 255 where covered.
struct InkOverArgs {
    int k[3];
    float f, g;
    bool paper, transparent;
};
void inkOverRow(uint8_t* canvas, const uint8_t* source, const uint8_t* pattern, uint8_t* mask, size_t n,
                const InkOverArgs& a);
