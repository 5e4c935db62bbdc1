// Rings and spirals (geometries 8-27) about the layer's pattern centre: one call of the ring drawer
// (declared with the other drawers) draws one ring, or one turn of a spiral, as a chain of cone
// dots moved along the radius by the same modulation as the dots of a line.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern.h"

// How a ring kind (geometry - 8 for rings, - 18 for spirals) measures its wave: the wave kind it
// hands to CalcRelief, and whether the position is an arc length in pixels (kinds 5 and 6) rather
// than the angle.
struct RingWave {
    uint8_t kind;
    bool alongArc;
};
RingWave ringWaveOf(uint8_t ringKind);

// A range of dot indices [first, last].
struct DotRange {
    uint64_t first, last;
};

// A rectangle of the plane that a ring dot's base point must lie in.
struct Reach {
    double x0, y0, x1, y1;
    bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// One ring, or one turn of a spiral, worked out before any dot is drawn. Dot k lies at angle
// k * dTheta. Its random draws are its own: the first at position k * drawsPerDot of the ring's
// share of the sequence, the second (jitter and relief, taken only when its canvas pixel lies within
// the dot width of the picture, "on the picture") right after. So a dot's draws do not depend on
// which other dots a region computes.
struct RingWalk {
    RingDrawArgs a;
    float dTheta = 0;
    uint64_t count = 0;     // dots of the turn
    uint64_t live = 0;      // dots with a radius of 0 or more: the first `live` ones
    bool spiral = false;
    bool jr = false;        // jitter and relief
    bool drawable = false;  // false: no dot can be drawn, the draws are taken all the same
    DotWidth width{0, 0, 0};
    float bigShift = 0;     // big dots sit half a step further out
    RingWave wave{0, false};
    float angle = 0;
    double far = 0;         // size of the numbers involved, for rounding slack
    // Dots outside this rectangle (the picture grown by the dot width, in plane pixels) are never
    // on the picture.
    Reach reach{0, 0, 0, 0};

    float radiusAt(uint64_t k) const { return spiral ? float(k) * dTheta / -6.283184f * a.B + a.r : a.r; }
    // Random draws of the ring: drawsPerDot for every dot with a radius.
    uint64_t draws() const { return live * drawsPerDot(jr); }
};
RingWalk ringWalk(const RingDrawArgs& a, const DotContext& ctx);
// Draws the dots of the walk that can reach the stamper's rows, the ring's draws beginning at
// `start`.
void drawRingWalk(const RingWalk& walk, const DotContext& ctx, uint64_t start, ConeStamper& stamper);
// Draws the ring's dots in order; with `passOver` only those that can reach the plane are
// computed. Returns the draws the ring takes.
uint64_t drawRingInOrder(const RingWalk& walk, const DotContext& ctx, uint64_t start, ConeStamper& stamper,
                         bool passOver);

// The ring drawer; with `passOver` it skips the dots that cannot be drawn (the ring drawer's own
// choice), without it computes every dot. Both give the same plane and the same random draws.
void drawRing(const RingDrawArgs& args, bool passOver);
