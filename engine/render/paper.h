// The paper under the inks: white, transparent, a solid colour or a tiled paper image.
#pragma once

#include <cstdint>

class TMyTexture;

extern char _FullName[1024];  // path of the paper image last built by WrapFullName; paper fill

// Fills the canvas _byte with the paper of the current record.
void FillPaper();
// Stores a paper name in PrNm; drops the cached texture when the name changes.
void SetPaperFile(const char* name);
// _FullName = folder + name (the folder ends in "/"); nullptr, and _FullName empty, when the
// path does not fit.
const char* WrapFullName(const char* name, const char* folder);

// The three paper schemas over an RGBA canvas of width x height from a planar texture; they
// work on the overlap of canvas and texture.
void CopyPaperOriginal(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& texture);
void RasterSurfMultiply(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& texture, float intensity,
                        uint32_t color, float colorization);
void RasterSurf(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& texture, float intensity,
                uint32_t color, float colorization);

// Saturation and lightness (0..255) of a colour as the integer HSL conversion gives them; they
// depend on its largest and smallest channel only, so they come from a table of those two.
void paperSaturationLightness(int r, int g, int b, int* saturation, int* lightness);
