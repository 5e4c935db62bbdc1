#include "pattern_drawers.h"

void DrawSurfacePattern(const SurfaceDrawArgs&) {}
