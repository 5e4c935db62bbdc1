// Partial coverage of a layer's pattern and its edge treatments.
#pragma once

#include <cstdint>

// Thins the pattern _bytePattern where a noise mask says so; runs while |Cvr| < 100.
void CoveragePattern(float coverage, float scale, uint32_t seed, uint8_t invert, float contrast, uint8_t smooth);
// Edge types 1 and 2 on the canvas-sized pattern, 3 on the 3x plane. Returns false when a work
// plane cannot be had (the render then stops with -108).
bool ProcessEdges(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer);
