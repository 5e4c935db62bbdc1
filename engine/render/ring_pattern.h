// Rings and spirals (geometries 8-27) about the layer's pattern centre: one call of the ring drawer
// (declared with the other drawers) draws one ring, or one turn of a spiral, as a chain of cone
// dots moved along the radius by the same modulation as the dots of a line.
#pragma once

#include <cstdint>

// How a ring kind (geometry - 8 for rings, - 18 for spirals) measures its wave: the wave kind it
// hands to CalcRelief, and whether the position is an arc length in pixels (kinds 5 and 6) rather
// than the angle.
struct RingWave {
    uint8_t kind;
    bool alongArc;
};
RingWave ringWaveOf(uint8_t ringKind);

struct RingDrawArgs;
// The ring drawer; with `passOver` it skips the dots that cannot be drawn (the ring drawer's own
// choice), without it computes every dot. Both give the same plane and the same random draws.
void drawRing(const RingDrawArgs& args, bool passOver);
