// Partial coverage of a layer's pattern and its edge treatments.
#pragma once

#include <cstdint>

// Thins the pattern _bytePattern where a noise mask says so; runs while |Cvr| < 100. Coverage 0
// erases the pattern, 100 (either sign) leaves it.
void CoveragePattern(float coverage, float scale, uint32_t seed, uint8_t invert, float contrast, uint8_t smooth);

// Edge types 1 and 2 on the canvas-sized pattern, 3 on the 3x plane; any other type, and an edge
// width of 0 or less, does nothing. Returns false when a work plane cannot be had (the render
// then stops with -108).
bool ProcessEdges(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer);

// The rough displacement of edge types 1 (from a copy in _byteEmboss) and 2 (in place), along a
// noise field; layer moves the field. False when the copy cannot be had.
bool ProcessEdgesType3(uint8_t* plane, int32_t width, int32_t height, int type, float edgeWidth, int layer);

// The double edge of the strokes in _byteEdges: copies the strokes of plane outward into
// _byteEdges, along the gradient of their blurred distance field (made in _byteEmboss, which the
// edge stage itself uses as its edge plane). mode is not read. False when the distance plane
// cannot be had.
bool ProcessEdgeDouble(const uint8_t* plane, int32_t width, int32_t height, uint8_t mode, float edgeWidth, int layer);

// Chamfer distance (3 straight, 4 diagonal, at most 255) from the zero pixels, in place. False
// when no work memory was had (the plane is then unfinished).
bool ChamferDistanceFastCPU(uint8_t* plane, int32_t width, int32_t height);

