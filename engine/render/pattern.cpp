#include "pattern_drawers.h"

bool RenderPattern(int, int) { return false; }
void DrawLineCirclesPattern(const LineDrawArgs&) {}
void DrawCircleCirclesPattern(const RingDrawArgs&) {}
