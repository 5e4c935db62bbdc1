/*
 * Fills the RGBA canvas _byte with the paper that the current parameter record chooses. That paper
 * is cleared bytes, white, transparent white, a solid colour, or a paper image held in surfTexture
 * and drawn through one of three schemas. FillPaper picks the case and loads the texture only when
 * surfTexture is empty. SetPaperFile drops the texture when the stored name changes, so the next
 * fill loads the new image. The schemas read the planar texture, where channel c of texel t lies
 * at c * width * height + t. forOverlap hands them each pixel of the canvas and texture overlap in
 * parallel rows.
 */
#include "paper.h"

// libgimpcolor's header expects the GLib, cairo, GEGL and pixbuf declarations before it. Its
// integer HSL conversions are marked deprecated but are the ones the colourise schema is made of.
#define GIMP_DISABLE_DEPRECATION_WARNINGS
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gegl.h>
#include <libgimpcolor/gimpcolor.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "../platform/file_names.h"
#include "../platform/paths.h"
#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "parallel.h"
#include "texture.h"
#include "texture_loader.h"

// WrapFullName builds its result here, so each call overwrites the path that an earlier call
// returned.
char _FullName[1024];

namespace {

void fillCanvas(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = _byte;
    // One pixel as a 32-bit word in memory order, stored whole.
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    // A negative width or height counts as zero, so no row offset is formed from a negative size.
    const size_t w = size_t(std::max(_width, 0));
    parallelRows(std::max(_height, 0), double(w), [&](int64_t y0, int64_t y1) {
        for (int64_t row = y0; row < y1; ++row) {
            // Rows are 4 * w bytes apart: four bytes a pixel, with no padding.
            uint8_t* line = p + 4 * w * size_t(row);
            for (size_t i = 0; i < w; ++i) std::memcpy(line + 4 * i, &pixel, 4);
        }
    });
}

void fillWhite() { fillCanvas(255, 255, 255, 255); }

// The paper colour 0x00BBGGRR as R, G, B.
void splitColor(uint32_t color, int rgb[3]) {
    // For example, 0x00336699 gives R = 0x99, G = 0x66 and B = 0x33.
    rgb[0] = int(color & 0xFF);
    rgb[1] = int((color >> 8) & 0xFF);
    rgb[2] = int((color >> 16) & 0xFF);
}

// Runs fn(canvasPixel, texelIndex) over the overlap of canvas and texture.
template <class Fn>
void forOverlap(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& tex, Fn fn) {
    if (!canvas || !tex.data) return;
    // Canvas rows advance by width * 4 bytes and texture rows by tex.width texels, so sizes that
    // differ still index each buffer correctly.
    const int32_t w = std::min(width, tex.width), h = std::min(height, tex.height);
    parallelRows(std::max(h, 0), 2.0 * std::max(w, 0), [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* row = canvas + size_t(y) * size_t(width) * 4;
            const size_t t0 = size_t(y) * size_t(tex.width);
            for (int32_t x = 0; x < w; ++x) fn(row + 4 * size_t(x), t0 + size_t(x));
        }
    });
}

uint8_t clampByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Saturation and lightness by [largest channel][smallest channel], from the library itself.
struct SaturationLightness {
    // Indexed [largest][smallest] channel; only entries with lo <= hi are filled.
    uint8_t value[256][256][2];
    SaturationLightness() {
        for (int hi = 0; hi < 256; ++hi)
            for (int lo = 0; lo <= hi; ++lo) {
                // The integer conversion reads h, s and l in as R, G and B. (hi, lo, lo) has the
                // same largest and smallest channel as any colour this entry stands for.
                gint h = hi, s = lo, l = lo;
                gimp_rgb_to_hsl_int(&h, &s, &l);
                value[hi][lo][0] = uint8_t(s);
                value[hi][lo][1] = uint8_t(l);
            }
    }
};

const uint8_t* saturationLightness(int r, int g, int b) {
    static const SaturationLightness table;
    // The largest channel is never below the smallest, so only filled entries are read.
    return table.value[std::max({r, g, b})][std::min({r, g, b})];
}

}  // namespace

void paperSaturationLightness(int r, int g, int b, int* saturation, int* lightness) {
    const uint8_t* sl = saturationLightness(r, g, b);
    *saturation = sl[0];
    *lightness = sl[1];
}

const char* WrapFullName(const char* name, const char* folder) {
    _FullName[0] = '\0';
    // Null input returns nullptr and leaves the buffer empty.
    if (!name || !folder) return nullptr;
    const size_t a = std::strlen(folder), b = std::strlen(name);
    // The two parts plus the terminator must fit in 1024 bytes. A 1000-byte folder with a 24-byte
    // name is refused.
    if (a + b >= sizeof(_FullName)) return nullptr;
    std::memcpy(_FullName, folder, a);
    // Copying b + 1 bytes takes the name's terminator along.
    std::memcpy(_FullName + a, name, b + 1);
    return _FullName;
}

void SetPaperFile(const char* name) {
    if (!gParams || !name) return;
    // If the same name, in any case, already has a loaded texture, the texture is kept.
    if (surfTexture && strcasecmp(gParams->PrNm, name) == 0) return;
    DropPaperTexture();
    // At most sizeof(PrNm) - 1 bytes are kept and the rest are zeroed, so PrNm always ends in a
    // zero.
    const size_t n = strnlen(name, sizeof(gParams->PrNm) - 1);
    // memmove still copies correctly when name points into PrNm itself.
    std::memmove(gParams->PrNm, name, n);
    std::memset(gParams->PrNm + n, 0, sizeof(gParams->PrNm) - n);
}

void CopyPaperOriginal(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& tex) {
    const size_t plane = size_t(tex.width) * size_t(tex.height);
    const uint8_t* d = tex.data;
    switch (tex.channels) {
        case 4:
            forOverlap(canvas, width, height, tex, [&](uint8_t* px, size_t t) {
                for (int c = 0; c < 4; ++c) px[c] = d[size_t(c) * plane + t];
            });
            break;
        case 3:
            forOverlap(canvas, width, height, tex, [&](uint8_t* px, size_t t) {
                for (int c = 0; c < 3; ++c) px[c] = d[size_t(c) * plane + t];
                px[3] = 255;
            });
            break;
        case 1:
            forOverlap(canvas, width, height, tex, [&](uint8_t* px, size_t t) {
                px[0] = px[1] = px[2] = d[t];
                px[3] = 255;
            });
            break;
        // Any other channel count gives transparent white over the overlap.
        default:
            forOverlap(canvas, width, height, tex, [&](uint8_t* px, size_t) {
                px[0] = px[1] = px[2] = 255;
                px[3] = 0;
            });
            break;
    }
}

void RasterSurfMultiply(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& tex, float intensity,
                        uint32_t color, float colorization) {
    // Both settings are percentages: 100 becomes 1.0.
    const float i = intensity / 100.0f, c = colorization / 100.0f;
    int q[3];
    splitColor(color, q);
    const size_t plane = size_t(tex.width) * size_t(tex.height);
    const uint8_t* d = tex.data;
    const int channels = tex.channels;
    forOverlap(canvas, width, height, tex, [&](uint8_t* px, size_t t) {
        int v = 0, alpha = 0;
        if (channels == 4 || channels == 3) {
            // The grey value is the mean of the three planes: 90, 120 and 150 give 120.
            v = (d[t] + d[plane + t] + d[2 * plane + t]) / 3;
            alpha = channels == 4 ? d[3 * plane + t] : 255;
        } else if (channels == 1) {
            v = d[t];
            alpha = 255;
        }
        // Intensity blends from white to the texture. With v = 120 and i = 0.5, vv = 60 + 127.5,
        // which is 187.
        const int vv = int(float(v) * i + (1.0f - i) * 255.0f);
        for (int k = 0; k < 3; ++k) {
            // Each paper channel is scaled by the grey, then blended with the plain grey by
            // colorization c.
            const int tinted = q[k] * vv / 255;
            px[k] = clampByte(int(float(tinted) * c + float(vv) * (1.0f - c)));
        }
        px[3] = uint8_t(alpha);
    });
}

void RasterSurf(uint8_t* canvas, int32_t width, int32_t height, const TMyTexture& tex, float intensity, uint32_t color,
                float colorization) {
    if (tex.channels != 4) {
        // The paper loader always makes four channels; anything else is shown as it is.
        CopyPaperOriginal(canvas, width, height, tex);
        return;
    }
    const float i = intensity / 100.0f, c = colorization / 100.0f;
    int paper[3];
    splitColor(color, paper);
    gint hc = paper[0], sc = paper[1], lc = paper[2];
    // Only the hue hc is read later; sc and lc are overwritten.
    gimp_rgb_to_hsl_int(&hc, &sc, &lc);
    // The paper colour's hue with every saturation and lightness, made once per fill.
    static uint8_t hued[256][256][3];
    auto hueRow = [&](int s) {
        for (int l = 0; l < 256; ++l) {
            gint r2 = hc, g2 = s, b2 = l;
            gimp_hsl_to_rgb_int(&r2, &g2, &b2);
            hued[s][l][0] = uint8_t(r2);
            hued[s][l][1] = uint8_t(g2);
            hued[s][l][2] = uint8_t(b2);
        }
    };
    // A channel's result depends on its paper value and its hued value alone: one table per fill.
    static uint8_t mixed[256][256];  // [paper value][hued value]
    auto mixRow = [&](int x) {
        for (int X = 0; X < 256; ++X) {
            // x1 blends the texel's channel toward the hued channel by colorization.
            const int x1 = int(float(x) * (1.0f - c) + float(X) * c);
            float o;
            // An integer overlay curve. For x1 = 100, o = 100 / 255 * 228, which truncates to 89.
            // Then x2 = 89 * 0.25 + 100 * 0.75, giving 97.
            if (x1 <= 127)
                o = float(x1) / 255.0f * float((x1 + 128) & ~1);
            else
                o = 255.0f - float((255 - x1) * (382 - (x1 & ~1))) / 255.0f;
            const int x2 = int(float(int(o)) * 0.25f + float(x1) * 0.75f);
            int x3;
            // Up to 100% intensity, the result runs from white to x2. Between 100% and 200%, j = 2
            // - i runs it from x2 back to x1.
            if (i <= 1.0f) {
                x3 = int(255.0f * (1.0f - i) + float(x2) * i);
            } else {
                const float j = 2.0f - i;
                x3 = int(float(x1) * (1.0f - j) + float(x2) * j);
            }
            mixed[x][X] = clampByte(x3);
        }
    };
    // Both tables in one job: rows 0-255 are the hued table's, 256-511 the mixed one's.
    parallelRows(512, 4 * 256, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) r < 256 ? hueRow(int(r)) : mixRow(int(r - 256));
    });
    const size_t plane = size_t(tex.width) * size_t(tex.height);
    const uint8_t* d = tex.data;
    forOverlap(canvas, width, height, tex, [&](uint8_t* px, size_t t) {
        const uint8_t r = d[t], g = d[plane + t], b = d[2 * plane + t];
        // Each texel keeps its own saturation and lightness, takes the paper colour's hue, and
        // then each channel is mixed with its hued value.
        const uint8_t* sl = saturationLightness(r, g, b);
        const uint8_t* rgb = hued[sl[0]][sl[1]];
        px[0] = mixed[r][rgb[0]];
        px[1] = mixed[g][rgb[1]];
        px[2] = mixed[b][rgb[2]];
        px[3] = d[3 * plane + t];
    });
}

void FillPaper() {
    if (!_byte || !gParams) return;
    const ParameterRecord& rec = *gParams;
    // With the paper switched off and a schema other than Original, the canvas bytes are cleared.
    if (rec.paperSwitch == 0 && rec.ClSt != ColorSchemaOriginal) {
        fillPlane(_byte, 0, 4 * canvasPixels());
        return;
    }
    const char* name = rec.PrNm;
    // An empty name gives opaque white.
    if (name[0] == '\0') {
        fillWhite();
        return;
    }
    // "None" gives white with zero alpha.
    if (strcasecmp(name, "None") == 0) {
        fillCanvas(255, 255, 255, 0);
        return;
    }
    if (strcasecmp(name, "Solid") == 0) {
        int q[3];
        splitColor(rec.PrCr, q);
        fillCanvas(uint8_t(q[0]), uint8_t(q[1]), uint8_t(q[2]), 255);
        return;
    }
    // The name comes from presets, the registry or recorded actions: only a bare file name inside
    // the paper folder is opened; anything else is a paper that cannot be had.
    if (!surfTexture) {
        // A path is built only when IsBareFileName accepts the name and the joined path fits.
        // Without a path, or when RasterImgTill fails, the texture is dropped and the paper is
        // white.
        const char* path = IsBareFileName(name) ? WrapFullName(name, TexturesPath) : nullptr;
        if (!path) ReportUnopenableImage(name);
        if (!path || !RasterImgTill(surfTexture, path, Starti, Startj, _width, _height, rec.PrSl)) {
            DropPaperTexture();
            fillWhite();
            return;
        }
    }
    const TMyTexture& tex = *surfTexture;
    // A texture without data, or with flags[0] other than 1, also gives white.
    if (!tex.data || tex.flags[0] != 1) {
        fillWhite();
        return;
    }
    // The schemas cover the overlap only; a texture of another size leaves white around it.
    if (tex.width < _width || tex.height < _height) fillWhite();
    // PrIn, PrCr and PrCz are passed as intensity, colour and colorization. An unknown schema
    // copies the image as it is.
    switch (rec.PrSc) {
        case PaperSchemaColorize: RasterSurf(_byte, _width, _height, tex, rec.PrIn, rec.PrCr, rec.PrCz); break;
        case PaperSchemaMultiply: RasterSurfMultiply(_byte, _width, _height, tex, rec.PrIn, rec.PrCr, rec.PrCz); break;
        default: CopyPaperOriginal(_byte, _width, _height, tex); break;
    }
}
