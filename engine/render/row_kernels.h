// Per-row kernels of the per-pixel stages, each built for the baseline processor, AVX2 and
// AVX-512, on the road vectorIsa() chooses (AVX-512 with VBMI takes the AVX-512 build). Every road computes the same bytes: the same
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

// The edge stage's screen over one row of n pattern bytes: each edge byte e is levelled,
// l = ((e - lo) gain + add) a + b e held to 0..255 and truncated, and screens the pattern byte
// p as p (1 - l / 255) + l, held to 0..255 and truncated. A level of 0 leaves the byte.
struct EdgeLevels {
    float lo, gain, add, a, b;
};
void screenEdgeRow(uint8_t* row, const uint8_t* edges, size_t n, const EdgeLevels& levels);

// One row of each pass of the edge distance transform (a chamfer of steps 3 and 4, bytes
// saturating at 255; a marked byte is not 0, 0 stays 0). Down: from the finished row before
// (prev), the row as it was (C) and the row below as it was (D); column 0 keeps its value. Up:
// from the finished row below (next), the row as it was (C) and the row above as it was (U); the
// last column keeps its value.
void chamferDownRow(const uint8_t* prev, const uint8_t* C, const uint8_t* D, uint8_t* cur, size_t w);
void chamferUpRow(const uint8_t* next, const uint8_t* C, const uint8_t* U, uint8_t* cur, size_t w);
