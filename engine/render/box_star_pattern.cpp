#include "pattern_drawers.h"

void DrawBoxPattern(const BoxStarDrawArgs&) {}
void DrawStarPattern(const BoxStarDrawArgs&) {}
