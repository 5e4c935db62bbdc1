// Halftone dots: every stroke is a chain of cone dots (255 at the centre, falling linearly to 0 at
// the rim) stamped into the pattern plane with max, from a precomputed quarter-cone table. Also the
// wrap-around bilinear sampler that reads canvas-sized byte planes at fractional positions.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int _HTSize = 100;        // side of the dot table
extern uint8_t _HTElement[100 * 100];  // quarter cone of radius 100, row-major; GenerateHTElementCircle
extern uint8_t HTElementCreated;       // the table is filled; doEngine sets, Parameters clears

// Fills _HTElement.
void GenerateHTElementCircle();
// The table at column trunc(i / s) mod 100 and row trunc(j / s) mod 100 (callers: i, j >= 0, s > 0).
uint8_t GetHTElementScaleSimple(int i, int j, float s);

// A byte plane the stamp writes into.
struct StampPlane {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
};
// The pattern plane that _UseScale selects: _byteScale (3x) or _bytePattern.
StampPlane currentStampPlane();
// Stamps one cone dot of diameter d centred on pixel (x, y): every pixel keeps the larger of its
// value and the cone's. Diameters of 0.1 or less, NaN and infinity draw nothing; a dot wider than
// the plane is drawn with the radius width + height, which already covers the plane.
void stampConeDot(const StampPlane& plane, float d, int x, int y);
// The same into the pattern plane of the current layer; the two byte arguments are not read.
void DrawCircleNew(uint8_t, float d, int x, int y, uint8_t);

// Bilinear sample of a w x h byte plane at column x, row y (0..255, not rounded); both indices of
// each axis wrap around, so the right and bottom neighbours of the last column and row are the
// first ones. NaN or infinite coordinates, a missing plane or an empty size give 0.
float GetTrilinearTextureSeamless(const uint8_t* plane, float x, float y, int w, int h);
