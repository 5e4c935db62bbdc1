// The engine's input step: sizes the engine to the region to render and fills its RGBA source.
#pragma once

#include <cstdint>

struct ReadChannelDesc;

void AdvancedState();
// Preview road: the source from the target layer's pixmap, and the background under the region.
void PreviewPixToByte(int toHost);
void CropBackground();
bool InitializeUnderlied();
bool InitializeUnderSource(ReadChannelDesc* channels);
// The fixed CMYK-to-RGB formula used when the host offers no colour-space suite.
void CMYKtoRGB(int c, int m, int y, int k, uint8_t* r, uint8_t* g, uint8_t* b);
