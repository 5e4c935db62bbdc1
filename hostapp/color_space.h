// The host's colour arithmetic: the RGB/CMYK conversion behind the colour-space suite, and the
// conversions of the colour services (RGB, CMYK, grey, HSB, HSL).
//
// RGB and CMYK, on samples 0..S (S = 255 for 8 bits, 32768 for 16 bits), CMYK in the host
// convention S = no ink, 0 = full ink, every division rounded to nearest (halves up):
//   CMYK -> RGB:  R = C·K / S,  G = M·K / S,  B = Y·K / S
//   RGB -> CMYK:  K = max(R, G, B);  C = S·R / K,  M = S·G / K,  Y = S·B / K  (K = 0: C = M = Y = S)
// RGB -> CMYK -> RGB gives every RGB colour back.
#pragma once

#include <array>

#include "sdk/filter_sdk.h"

namespace quillmark {

std::array<uint16, 4> rgbToCmyk(uint16 r, uint16 g, uint16 b, uint16 max);
std::array<uint16, 3> cmykToRgb(uint16 c, uint16 m, uint16 y, uint16 k, uint16 max);

// The suite's conversions. RGB colours are (unused, R, G, B), CMYK colours (C, M, Y, K); 8-bit
// colours take 0..255, 16-bit colours 0..32768. Spaces other than RGB and CMYK, a negative count
// or no colours: hostParamErr. The unused byte of a converted RGB colour is 0.
SPErr convertColors8(ColorSpace from, ColorSpace to, Color8* colors, int16 count);
SPErr convertColors16(ColorSpace from, ColorSpace to, Color16* colors, int16 count);

// The colour services' conversion of four components in place. RGB, CMYK and grey components are
// 0..255 (CMYK in the host convention, grey 255 = white, in component 0); HSB and HSL are hue
// 0..359 degrees and the other two 0..255. Components are clamped to their ranges first. Lab and
// XYZ are not converted: hostParamErr.
OSErr convertServiceColor(int16 from, int16 to, int16 components[4]);

}  // namespace quillmark
