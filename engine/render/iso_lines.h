// Iso lines: contour lines of a noise surface (geometry 45) or of the blurred intensity map (46),
// drawn as dots on the boundaries between equally spaced bands. The drawer itself is declared
// with the other pattern drawers.
#pragma once

#include <cstdint>

// Marks, in place, the pixels where the plane's values change: 255 where the Sobel response of
// the 3 x 3 window at and after the pixel (indices clamped to the last row and column) reaches 8,
// else 0.
void EdgeDedect(unsigned char* plane, int width, int height);
