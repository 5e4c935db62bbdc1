// Line patterns: a stroke is a chain of cone dots along a segment, each moved across the stroke by
// the wave shape, the low-frequency noise, relief and jitter, sized from the intensity map, the
// contrast and the threshold, then roughened and cut into dashes. The ring, box, star and iso-line
// drawers use the same dot modulation.
#pragma once

#include <cstdint>

#include "pattern.h"

// --- discontinuity (dashes) of the current layer; all written by RenderPattern ---
extern float _Discontinuous;        // kept fraction of each dash period; 1 switches dashes off
extern float _DiscontinuousStep;    // dash period (base spacing units, not scaled by the plane)
extern float _DiscontinuousStep1;   // kept length of each period
extern float _DiscontinuousRandom;  // how much noise varies period, kept length and phase; 0 is off
extern float _DiscontinuousShift;   // phase of the dashes

// Offset of a dot across its stroke at wave position `position`: the wave of kind 0-7 (0 and
// above 7 are straight) plus a jitter of up to N/4; always takes one random draw.
float CalcRelief(float position, uint8_t kind, float A, float F, float h, float N);
// 1 when the dot at wave position `position` and canvas pixel (x, y) lies on a dash, 0 in a gap.
float CalcDiscontinuous(float position, float x, float y);
// Low-frequency noise at canvas pixel (i, j), about -1.3..1.3.
float ApplyLoNoiseij(int i, int j);
// Diameter d scaled by the roughness at canvas pixel (i, j); 0 where the factor is not positive.
float ApplyRoughnessij(float d, int i, int j);

// CalcRelief with its jitter drawn from `random` rather than the engine's generator.
float CalcRelief(float position, uint8_t kind, float A, float F, float h, float N, EngineRandom& random);

// One stroke of dots along a segment, worked out before any dot is drawn: where its dots lie and
// how many random draws it takes, so that strokes can be drawn in any order and in bands of rows.
struct LineWalk {
    LineDrawArgs a;
    uint64_t count = 0;      // dots; 0 for a segment of no length, which takes no draw
    bool jr = false;         // jitter and relief: a second draw per dot
    bool drawable = false;   // false: no dot can be drawn, the draws are taken all the same
    double moveX = 0, moveY = 0;  // from one dot to the next
    float halfX = 0, halfY = 0;   // big dots sit half a step further along the stroke
    double baseX = 0, baseY = 0;  // the first dot
    double reach = 0;        // how far off its base point a dot can still write
    double dotReach = 0;     // how far off its own centre, once the offset has moved it
    DotWidth width{0, 0, 0};
    uint8_t waveKind = 0;
    float nx = 0, ny = 0;    // the normal the offsets follow

    uint64_t draws() const { return count * drawsPerDot(jr); }
};
LineWalk lineWalk(const LineDrawArgs& a, const DotContext& ctx);
// Whether any dot of the walk can reach the plane's rows (all its rows for a stamper's band).
bool lineWalkReaches(const LineWalk& walk, const StampPlane& plane);
// Draws the dots of the walk that can reach the stamper's rows; the stroke's draws begin at
// position `start` of the random sequence.
void drawLineWalk(const LineWalk& walk, const DotContext& ctx, uint64_t start, ConeStamper& stamper);
