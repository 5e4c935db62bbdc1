/*
 * Converts colours between the plug-in colour spaces along two paths. convertColors8 and
 * convertColors16 work on whole arrays, only between RGB and CMYK, at 8- or 16-bit depth, through
 * rgbToCmyk and cmykToRgb. convertServiceColor converts one four-slot colour among RGB, CMYK,
 * grey, HSB and HSL by passing through a double RGB triple: toRgb, then fromRgb. The CMYK form
 * here stores the largest RGB channel as k and the channels rescaled so that the largest reaches
 * max, and cmykToRgb multiplies them back. Both paths return hostParamErr for a space they do not
 * handle.
 */
#include "color_space.h"

#include <algorithm>
#include <cmath>

#include "document.h"
#include "host_codes.h"

namespace quillmark {

namespace {

// Integer division that rounds halves up: divRound(7, 2) is 4, and divRound(12750, 100) is 128.
uint32 divRound(uint32 numerator, uint32 denominator) { return (numerator + denominator / 2) / denominator; }

bool isRgbOrCmyk(ColorSpace s) { return s == plugIncolorServicesRGBSpace || s == plugIncolorServicesCMYKSpace; }

template <typename Color>
SPErr convertColors(ColorSpace from, ColorSpace to, Color* colors, int16 count, uint16 max) {
    // Both spaces must be RGB or CMYK; a count of 0 with a null array is accepted and does
    // nothing.
    if (!isRgbOrCmyk(from) || !isRgbOrCmyk(to) || count < 0 || (count > 0 && !colors)) return hostParamErr;
    if (from == to) return noErr;
    for (int16 i = 0; i < count; ++i) {
        auto& c = colors[i];
        auto clamp = [max](uint32 v) { return uint16(std::min<uint32>(v, max)); };
        // An RGB colour sits in slots 1..3 with slot 0 unused, so CMYK to RGB zeroes slot 0; every
        // input channel is first clamped to max.
        if (from == plugIncolorServicesCMYKSpace) {
            const auto rgb = cmykToRgb(clamp(c[0]), clamp(c[1]), clamp(c[2]), clamp(c[3]), max);
            c[0] = 0;
            c[1] = rgb[0];
            c[2] = rgb[1];
            c[3] = rgb[2];
        } else {
            const auto cmyk = rgbToCmyk(clamp(c[1]), clamp(c[2]), clamp(c[3]), max);
            for (int p = 0; p < 4; ++p) c[p] = cmyk[size_t(p)];
        }
    }
    return noErr;
}

struct Rgb {
    double r, g, b;  // 0..1
};

int16 toByte(double v) { return int16(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Gives hue in degrees, 0..360, from the sector of the largest channel; a grey (max equals min)
// gets hue 0, and a negative red-sector result is lifted by 360.
double hueOf(const Rgb& c, double max, double min) {
    const double d = max - min;
    if (d <= 0) return 0;
    double h;
    if (max == c.r) h = std::fmod((c.g - c.b) / d, 6.0);
    else if (max == c.g) h = (c.b - c.r) / d + 2.0;
    else h = (c.r - c.g) / d + 4.0;
    h *= 60.0;
    if (h < 0) h += 360.0;
    return h;
}

// Rounding can reach 360, which wraps to 0, so 359.6 becomes 0.
int16 hueDegrees(double h) { return int16(std::lround(h) % 360); }

// Hue (degrees), chroma and the amount added to every channel to RGB.
Rgb fromHueChroma(double h, double chroma, double m) {
    // hp picks one of six 60-degree sectors, and x is the middle channel before m lifts all three.
    // Example: h 90 and chroma 1 give hp 1.5, x 0.5, and so (0.5, 1, 0).
    const double hp = std::fmod(h, 360.0) / 60.0;
    const double x = chroma * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    Rgb c{0, 0, 0};
    if (hp < 1) c = {chroma, x, 0};
    else if (hp < 2) c = {x, chroma, 0};
    else if (hp < 3) c = {0, chroma, x};
    else if (hp < 4) c = {0, x, chroma};
    else if (hp < 5) c = {x, 0, chroma};
    else c = {chroma, 0, x};
    return {c.r + m, c.g + m, c.b + m};
}

int16 clampByte(int16 v) { return std::clamp<int16>(v, 0, 255); }
// Wraps any hue into 0..359, negatives too: -30 becomes 330.
double clampHue(int16 v) { return double(((v % 360) + 360) % 360); }

// Reads `in` in the layout of `space`: RGB in slots 0..2, CMYK in 0..3, grey in slot 0, HSB and
// HSL as hue, saturation, then brightness or lightness. Each is 0..255 except hue; any other space
// gives false.
bool toRgb(int16 space, const int16 in[4], Rgb& out) {
    switch (space) {
        case plugIncolorServicesRGBSpace:
            out = {clampByte(in[0]) / 255.0, clampByte(in[1]) / 255.0, clampByte(in[2]) / 255.0};
            return true;
        case plugIncolorServicesCMYKSpace: {
            const auto rgb = cmykToRgb(uint16(clampByte(in[0])), uint16(clampByte(in[1])), uint16(clampByte(in[2])),
                                       uint16(clampByte(in[3])), 255);
            out = {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
            return true;
        }
        case plugIncolorServicesGraySpace:
            out = {clampByte(in[0]) / 255.0, clampByte(in[0]) / 255.0, clampByte(in[0]) / 255.0};
            return true;
        case plugIncolorServicesHSBSpace: {
            const double v = clampByte(in[2]) / 255.0, chroma = v * clampByte(in[1]) / 255.0;
            out = fromHueChroma(clampHue(in[0]), chroma, v - chroma);
            return true;
        }
        case plugIncolorServicesHSLSpace: {
            const double l = clampByte(in[2]) / 255.0, s = clampByte(in[1]) / 255.0;
            const double chroma = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
            out = fromHueChroma(clampHue(in[0]), chroma, l - chroma / 2.0);
            return true;
        }
        default: return false;
    }
}

bool fromRgb(int16 space, const Rgb& c, int16 out[4]) {
    const double max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
    switch (space) {
        case plugIncolorServicesRGBSpace:
            out[0] = toByte(c.r);
            out[1] = toByte(c.g);
            out[2] = toByte(c.b);
            return true;
        case plugIncolorServicesCMYKSpace: {
            const auto cmyk = rgbToCmyk(uint16(toByte(c.r)), uint16(toByte(c.g)), uint16(toByte(c.b)), 255);
            for (int p = 0; p < 4; ++p) out[p] = int16(cmyk[size_t(p)]);
            return true;
        }
        case plugIncolorServicesGraySpace:
            // Grey is a weighted luma of the three channels.
            out[0] = toByte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
            return true;
        case plugIncolorServicesHSBSpace:
            out[0] = hueDegrees(hueOf(c, max, min));
            out[1] = max > 0 ? toByte((max - min) / max) : 0;
            out[2] = toByte(max);
            return true;
        case plugIncolorServicesHSLSpace: {
            const double l = (max + min) / 2.0, d = max - min;
            out[0] = hueDegrees(hueOf(c, max, min));
            // A zero range means no saturation; otherwise l lies strictly between 0 and 1, so the
            // divisor is above 0.
            out[1] = d > 0 ? toByte(d / (1.0 - std::fabs(2.0 * l - 1.0))) : 0;
            out[2] = toByte(l);
            return true;
        }
        default: return false;
    }
}

}  // namespace

std::array<uint16, 4> rgbToCmyk(uint16 r, uint16 g, uint16 b, uint16 max) {
    const uint32 k = std::max({r, g, b});
    // Black has no largest channel to scale by, so it becomes all max with k 0, which cmykToRgb
    // turns back into 0, 0, 0.
    if (k == 0) return {max, max, max, 0};
    // Example with max 255 and RGB (100, 50, 0): k is 100 and the result is (255, 128, 0, 100);
    // cmykToRgb returns (100, 50, 0).
    return {uint16(divRound(uint32(max) * r, k)), uint16(divRound(uint32(max) * g, k)),
            uint16(divRound(uint32(max) * b, k)), uint16(k)};
}

std::array<uint16, 3> cmykToRgb(uint16 c, uint16 m, uint16 y, uint16 k, uint16 max) {
    // Each product fits in 32 bits, since both factors are at most 65535.
    return {uint16(divRound(uint32(c) * k, max)), uint16(divRound(uint32(m) * k, max)),
            uint16(divRound(uint32(y) * k, max))};
}

SPErr convertColors8(ColorSpace from, ColorSpace to, Color8* colors, int16 count) {
    return convertColors(from, to, colors, count, 255);
}

SPErr convertColors16(ColorSpace from, ColorSpace to, Color16* colors, int16 count) {
    // 16-bit colours clamp and scale against the host's sample maximum instead of 255.
    return convertColors(from, to, colors, count, kHostSampleMax);
}

OSErr convertServiceColor(int16 from, int16 to, int16 components[4]) {
    Rgb rgb{};
    // Preloaded so that slots fromRgb leaves unwritten, such as 1..3 for grey, keep the caller's
    // values.
    int16 result[4] = {components[0], components[1], components[2], components[3]};
    // Both spaces are checked by the round trip before the same-space case, so an unknown space
    // fails even when from equals to.
    if (!toRgb(from, components, rgb) || !fromRgb(to, rgb, result)) return hostParamErr;
    if (from == to) {
        // Same space: only clamp, so that a hue or a grey value does not drift through RGB.
        const bool hue = from == plugIncolorServicesHSBSpace || from == plugIncolorServicesHSLSpace;
        // Grey uses one slot, CMYK four and the others three; slots past n keep their given
        // values.
        const int n = from == plugIncolorServicesGraySpace ? 1 : from == plugIncolorServicesCMYKSpace ? 4 : 3;
        for (int p = 0; p < 4; ++p) result[p] = components[p];
        for (int p = 0; p < n; ++p) result[p] = hue && p == 0 ? int16(clampHue(components[0])) : clampByte(components[p]);
    }
    // components changes only on success.
    for (int p = 0; p < 4; ++p) components[p] = result[p];
    return noErr;
}

}  // namespace quillmark
