// The render driver: every layer and ink of the record, over the paper, into the canvas _byte.
#pragma once

#include <cstdint>

// Renders the prepared region into _byte. False when a buffer the render needs could not be had
// (the canvas is then incomplete and the caller reports out of memory).
bool doEngine();
// One pattern layer (0 or 1) for one ink.
void RenderOneLayerOverlay(int layer, int ink);

// Blur window of the interference plane for layer one's spacing and width at a zoom divisor.
int interferenceBlurWindow(float spacing, float width, float scale);
