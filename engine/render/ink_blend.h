// Printing one ink through its pattern onto the canvas, and the embossed relief of the inks.
#pragma once

#include <cstdint>

// Prints ink `ink` through the canvas-size pattern onto _byte; with emboss on, also shades the
// pass's mask into _byteEmbossResult.
void FinalBlend(const uint8_t* pattern, int ink);
// The press-into-surface mix of one channel: ink k on surface c (the third value is not used).
int ChannelBlend_PPress2Surf(int k, int c, int unused = 0);
// Lights the blurred mask _byteEmboss and adds the shading to _byteEmbossResult.
void ProcessEmboss(float depth, float alpha, float beta, float offsetX, float offsetY);
// Adds the accumulated shading to the canvas.
void ProcessEmbossResult();

// The emboss blur window for a depth factor e (EmDp / 50).
int embossBlurWindow(float e);
