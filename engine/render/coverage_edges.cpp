#include "coverage_edges.h"

void CoveragePattern(float, float, uint32_t, uint8_t, float, uint8_t) {}
bool ProcessEdges(uint8_t*, int32_t, int32_t, int, float, int) { return true; }
