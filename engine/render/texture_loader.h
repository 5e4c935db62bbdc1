// Image files through FreeImage: paper images tiled into textures, RGBA loads, 24-bit BMP files.
#pragma once

#include <cstdint>

#include "texture.h"

// Loads path and makes *tex a width x height, 4-channel texture tiled from it at the paper scale,
// starting at (Starti, Startj) of the region. False (and no texture) when the image cannot be had.
bool RasterImgTill(TMyTexture*& tex, const char* path, int32_t startI, int32_t startJ, int32_t width,
                   int32_t height, float scale);
