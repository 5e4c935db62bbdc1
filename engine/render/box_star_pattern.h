// Box and star outlines about the pattern centre: each side is clipped to the pattern plane and
// handed to the line drawer. The drawers themselves are declared with the other pattern drawers.
#pragma once

#include <cstdint>

#include "pattern_drawers.h"

struct point {
    float x, y;
};

// Clips the segment in place to the closed rectangle min..max. False when no part of it lies
// inside (the coordinates then hold anything).
bool FCClipLine(float& x1, float& y1, float& x2, float& y2, point min, point max);

// 10 * region(p1) + region(p2), the regions numbered like a telephone keypad about the rectangle
// (1 2 3 above it, 4 5 6 level with it, 7 8 9 below it; 5 inside, edges included).
int getlinecode(point p1, point p2, point min, point max);

// Length of a segment, in single precision.
float dlinaf(float x1, float y1, float x2, float y2);

// The last radius of the radius loop for a box or star layer, given the loop's own value: an
// unrotated box (geometry 28-40, angle 0) must go on until a square of that radius reaches every
// edge of a planeWidth x planeHeight plane, however far the centre (cx, cy) sits from the middle.
// A (amplitude) and D (line step) as the loop adds them. Other geometries and angles keep
// lastRadius.
float BoxPatternLastRadius(float lastRadius, uint8_t geometry, float angle, float cx, float cy, int32_t planeWidth,
                           int32_t planeHeight, float A, float D);

// The strokes of one outline, in drawing order, as the line drawer takes them: the visible sides of
// a box (at most 4) or the visible edges of a star (at most 16). Returns how many were written.
inline constexpr int kMaxOutlineStrokes = 16;
int boxSides(const BoxStarDrawArgs& args, LineDrawArgs* out);
int starEdges(const BoxStarDrawArgs& args, LineDrawArgs* out);
