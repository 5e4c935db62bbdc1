// The per-pixel stages around a layer's pattern: the intensity map, the overlay of the intensity
// onto the blurred pattern, the 3x3 reduction of the supersampled plane, the folding invert and
// the interference of two layers. Sizes come from the engine state, settings from gParams.
#pragma once

#include <cstdint>

// Fills _byteDistance for one layer and ink; false when there is no intensity plane.
bool CalculateIntensity(int layer, int ink);
// Overlays the intensity map onto the blurred pattern (the 3x plane while _UseScale is set).
void PatternOverlay(int layer);
// _bytePattern = the 3x3 block means of _byteScale.
void InterlaceScale();
// The same into another canvas-sized plane.
void InterlaceScaleTo(uint8_t* out);
// PatternOverlay on the 3x plane, then InterfereLayer when `interfere`, then InterlaceScale, in
// one pass over the rows; _byteScale keeps the blurred pattern (nothing reads the overlaid one).
void OverlayInterlaceScale(int layer, bool interfere);
// Invert mode 2: folds intensities of 128 and above and marks them in _byteInvert.
void FillInvert();
// Invert mode 2 on the 3x plane: inverts the pattern where the mask says so.
void InvertScale();
// _byteInterfere += the 3x pattern, saturating.
void bytesAdd();
// Shapes the 3x pattern by _byteInterfere according to Intf.
void InterfereLayer();
// The separation of colour schema 2; grey receives 255 - the common grey.
void RGBTOCMYK(int r, int g, int b, int* c, int* m, int* y, int* k, int* grey);

// One 3x pixel of the overlay: pattern p against intensity d (d may lie outside 0..255).
uint8_t overlayPixel(int p, int d);
