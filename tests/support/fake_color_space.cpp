/*
 * Converts colours between the host's CMYK and RGB layouts with rounded integer arithmetic, at
 * scale 255 for 8-bit and 32768 for 16-bit colours. The suite's two procs run this over an array
 * and count one conversion per call, not per colour.
 */
#include "fake_color_space.h"

#include <algorithm>
#include <cstdint>

namespace qmtest {

namespace {

int conversions = 0;

template <class T>
void convert(ColorSpace from, ColorSpace to, T* c, uint32_t S) {
    // Any other pair of spaces leaves the colour unchanged.
    if (from == plugIncolorServicesCMYKSpace && to == plugIncolorServicesRGBSpace) {
        // k is widened so that c * k stays within 32 bits, at most 2^30 for 16-bit. Adding S / 2
        // rounds to nearest, e.g. C = 255, K = 128 gives 32767 / 255 = 128.
        const uint32_t k = c[3];
        const T r = T((c[0] * k + S / 2) / S), g = T((c[1] * k + S / 2) / S), b = T((c[2] * k + S / 2) / S);
        c[0] = 0, c[1] = r, c[2] = g, c[3] = b;
    } else if (from == plugIncolorServicesRGBSpace && to == plugIncolorServicesCMYKSpace) {
        const uint32_t r = c[1], g = c[2], b = c[3], k = std::max({r, g, b});
        if (k == 0) {
            // Black has no channel to divide by, so it maps to C = M = Y = S (no ink) with K = 0.
            c[0] = c[1] = c[2] = T(S), c[3] = 0;
        } else {
            c[0] = T((S * r + k / 2) / k), c[1] = T((S * g + k / 2) / k), c[2] = T((S * b + k / 2) / k), c[3] = T(k);
        }
    }
}

const PSColorSpaceSuite1 kSuite{
    [](ColorSpace from, ColorSpace to, Color8* colours, int16 count) -> SPErr {
        ++conversions;
        for (int i = 0; i < count; ++i) convert(from, to, colours[i], 255);
        return 0;
    },
    [](ColorSpace from, ColorSpace to, Color16* colours, int16 count) -> SPErr {
        ++conversions;
        for (int i = 0; i < count; ++i) convert(from, to, colours[i], 32768);
        return 0;
    }};

}  // namespace

const PSColorSpaceSuite1& fakeColorSpaceSuite() { return kSuite; }
int fakeColorSpaceConversions() { return conversions; }
void resetFakeColorSpaceConversions() { conversions = 0; }
void fakeConvert8(ColorSpace from, ColorSpace to, Color8& colour) { convert(from, to, colour, 255); }
void fakeConvert16(ColorSpace from, ColorSpace to, Color16& colour) { convert(from, to, colour, 32768); }

}  // namespace qmtest
