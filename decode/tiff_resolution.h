// A TIFF's resolution in dots per metre, as both the decode program's reader and the host's own
// strips reader take it: from the X and Y resolution tags in inches or centimetres (inches when
// the unit says none). A file without the tags has no resolution: none is made up for it.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace quillmark {

// False when the file states no resolution, or one that is out of the ordinary.
inline bool tiffDotsPerMetre(TIFF* tif, uint32_t& x, uint32_t& y) {
    float resX = 0, resY = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resX) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resY)) return false;
    if (unit == RESUNIT_NONE && resX > 0 && resY > 0) unit = RESUNIT_INCH;
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return false;
    const auto perMetre = [&](float res, uint32_t& into) {
        const double d = unit == RESUNIT_INCH ? res / 0.0254 + 0.5 : res * 100.0 + 0.5;
        if (!(d >= 0 && d < 4294967296.0)) return false;
        into = uint32_t(d);
        return true;
    };
    return perMetre(resX, x) && perMetre(resY, y);
}

}  // namespace quillmark
