/*
 * Converts between the host's pixel rows (RGB or CMYK, 8 or 16 bits a sample, with or without a
 * transparency plane) and the engine's 4-byte RGBA rows, and fills the engine's source plane
 * _byte1 for a render. CMYK goes through the host's colour-space suite, held by HostColorSpace for
 * a scope and fed in SuiteBatch batches; where there is no suite or it refuses a batch, a fixed
 * ink formula and its inverse tables stand in. AdvancedState derives the region, planes and source
 * rectangles from the host's rectangles, has the planes made, then fills _byte1 and clears what no
 * input covers.
 */
#include "input_step.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "../engine/platform/hooks.h"
#include "../engine/platform/memory.h"
#include "../engine/render/engine_state.h"
#include "../engine/render/region_margin.h"
#include "../engine/render/texture.h"
#include "../sdk/filter_utilities.h"
#include "bridge_state.h"
#include "pixmap.h"

namespace {

// The suite's colour count is an int16.
constexpr int32_t kConvertBatch = 32767;

int inkFromSample(int sample, double divisor) { return int((255 - sample) / divisor); }

// For each ink amount of the fixed formula, a host sample that gives it.
struct InverseTables {
    std::array<uint8_t, 256> cmy{};  // ink amounts 0..170
    std::array<uint8_t, 256> k{};    // ink amounts 0..100
    // One step of the sample moves the ink amount by less than one, so every amount in range gets
    // an entry. Where several samples give one amount, the loop's last and largest sample stays:
    // with 1.5, samples 2 and 3 both give 168, and the entry keeps 3.
    InverseTables() {
        for (int s = 0; s < 256; ++s) {
            cmy[size_t(inkFromSample(s, 1.5))] = uint8_t(s);
            k[size_t(inkFromSample(s, 2.55))] = uint8_t(s);
        }
    }
};

// Built on first use, once per process; the static's initialisation is thread-safe.
const InverseTables& inverseTables() {
    static const InverseTables tables;
    return tables;
}

// The suite's work colours for one batch of a row (8- or 16-bit); none without a suite.
struct SuiteBatch {
    // size caps the batch at what an int16 count can carry. It is set even without a suite,
    // because both row converters step through the row by it. Only the buffer of the row's depth
    // is made.
    SuiteBatch(const PSColorSpaceSuite1* suite, bool deep, int32_t count) : size(std::min(count, kConvertBatch)) {
        if (!suite) return;
        if (deep)
            colours16 = reinterpret_cast<Color16*>(NewPtr(size_t(size) * sizeof(Color16)));
        else
            colours8 = reinterpret_cast<Color8*>(NewPtr(size_t(size) * sizeof(Color8)));
        // failed is true only when a suite was given and its buffer could not be had. With no
        // suite, both pointers stay null and the callers use the formula for every batch.
        failed = !colours8 && !colours16;
    }
    ~SuiteBatch() {
        DisposePtr(colours8);
        DisposePtr(colours16);
    }
    // Not copyable: a copy would free the same buffers a second time.
    SuiteBatch(const SuiteBatch&) = delete;
    SuiteBatch& operator=(const SuiteBatch&) = delete;

    int32_t size;
    Color8* colours8 = nullptr;
    Color16* colours16 = nullptr;
    bool failed = false;
};

// Read through memcpy because a host row need not keep 16-bit samples aligned; the value is in the
// machine's byte order.
uint16_t readSample16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeSample16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// Sample i of a pixel as a byte.
inline uint8_t sampleByte(const uint8_t* pixel, int i, bool deep) {
    return deep ? Convert16to8(readSample16(pixel + 2 * i)) : pixel[i];
}

inline void putSampleByte(uint8_t* pixel, int i, bool deep, uint8_t v) {
    if (deep)
        writeSample16(pixel + 2 * i, Convert8to16(v));
    else
        pixel[i] = v;
}

// The colour that lands on the host: over black by alpha, unless the host keeps the alpha.
inline void composedColour(const uint8_t* px, bool keepAlpha, uint8_t out[3]) {
    // Otherwise the colour is scaled by alpha and truncated: (200, 100, 0) at alpha 128 gives f =
    // 0.502 and (100, 50, 0).
    if (keepAlpha || px[3] == 255) {
        out[0] = px[0], out[1] = px[1], out[2] = px[2];
        return;
    }
    const float f = float(px[3]) / 255.0f;
    for (int c = 0; c < 3; ++c) out[c] = uint8_t(float(px[c]) * f);
}

}  // namespace

// Subtractive, clamped at black: c = 100 with k = 100 gives r = 55, while c = 170 with k = 100
// sums past 255 and gives 0.
void CMYKtoRGB(int c, int m, int y, int k, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = uint8_t(c + k < 255 ? 255 - (c + k) : 0);
    *g = uint8_t(m + k < 255 ? 255 - (m + k) : 0);
    *b = uint8_t(y + k < 255 ? 255 - (y + k) : 0);
}

// Turns host samples into ink amounts first, K on its narrower scale; all four samples at 255 give
// no ink and so white.
void HostCMYKToRGB(int C, int M, int Y, int K, uint8_t* r, uint8_t* g, uint8_t* b) {
    CMYKtoRGB(inkFromSample(C, 1.5), inkFromSample(M, 1.5), inkFromSample(Y, 1.5), inkFromSample(K, 2.55), r, g, b);
}

// The formula gives channel x = 255 - (ink_x + k) with ink_x in 0..170 and k in 0..100 (0 when
// the sum reaches 255). So channel x is exact for any k with 85 - x <= k <= 255 - x. When one k
// serves all three channels (max - min <= 170), the largest such k is taken (grey goes to the
// black ink); otherwise k lies midway between the darkest channel's need and the brightest
// channel's, which makes the largest channel error as small as it can be.
void HostRGBToCMYK(int r, int g, int b, uint8_t* C, uint8_t* M, uint8_t* Y, uint8_t* K) {
    // Grey 200: hi = lo = 200, kBright = 55 and kDark = 0, so k = 55 and each ink is 0, which
    // HostCMYKToRGB turns back into 200 exactly. Pure red (255, 0, 0): kBright = 0 and kDark = 85,
    // so k = 42. C becomes 0, and M and Y clamp to 170; these come back as 213, 43, 43, off by 42,
    // 43, 43.
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const int kBright = std::min(100, 255 - hi);  // most black that keeps the brightest channel
    const int kDark = std::max(0, 85 - lo);       // least black that reaches the darkest channel
    const int k = kDark <= kBright ? kBright : (kBright + kDark) / 2;
    const InverseTables& inv = inverseTables();
    // The clamp keeps the index inside the table; each entry is a sample whose formula ink is
    // exactly that amount.
    auto ink = [&](int x) { return inv.cmy[size_t(std::clamp(255 - x - k, 0, 170))]; };
    *C = ink(r);
    *M = ink(g);
    *Y = ink(b);
    *K = inv.k[size_t(k)];
}

// Asks the broker only when the suite is wanted. A suite handed back with an error is released at
// once, so suite_ is set only for a suite that is held, and the destructor releases just that one.
HostColorSpace::HostColorSpace(bool wanted) {
    if (!wanted || !sSPBasic || !sSPBasic->AcquireSuite) return;
    const void* suite = nullptr;
    if (sSPBasic->AcquireSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, &suite) == 0 && suite)
        suite_ = static_cast<const PSColorSpaceSuite1*>(suite);
    else if (suite)
        sSPBasic->ReleaseSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1);
}

HostColorSpace::~HostColorSpace() {
    if (suite_ && sSPBasic && sSPBasic->ReleaseSuite) sSPBasic->ReleaseSuite(kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1);
}

// Returns false only when a batch buffer could not be had; an RGB row never fails. Samples are
// read at a step of the host's whole plane count, so planes past the ones used are stepped over.
bool HostRowToRGBA(const void* row, const HostPixelLayout& layout, const PSColorSpaceSuite1* suite, int32_t count,
                   uint8_t* rgba, bool invertAlphaByFormula) {
    if (count <= 0) return true;
    const auto* in = static_cast<const uint8_t*>(row);
    const bool deep = layout.deep;
    const size_t step = size_t(layout.planes) * (deep ? 2 : 1);

    if (!layout.cmyk) {
        // RGB with a fourth plane takes it as alpha; three planes give opaque pixels.
        const bool alpha = layout.planes >= 4;
        if (deep) {
            for (int32_t x = 0; x < count; ++x, in += step, rgba += 4) {
                for (int c = 0; c < 3; ++c) rgba[c] = sampleByte(in, c, true);
                rgba[3] = alpha ? sampleByte(in, 3, true) : 255;
            }
        } else if (alpha) {
            for (int32_t x = 0; x < count; ++x, in += step, rgba += 4)
                for (int c = 0; c < 4; ++c) rgba[c] = in[c];
        } else {
            for (int32_t x = 0; x < count; ++x, in += step, rgba += 4) {
                rgba[0] = in[0];
                rgba[1] = in[1];
                rgba[2] = in[2];
                rgba[3] = 255;
            }
        }
        return true;
    }

    // For CMYK, the fifth plane, if there is one, is the transparency.
    const bool alpha = layout.planes >= 5;
    const SuiteBatch batch(suite, deep, count);
    if (batch.failed) return false;
    Color8* const work8 = batch.colours8;
    Color16* const work16 = batch.colours16;
    // Works in batches of batch.size pixels. Without a suite the loop still steps by it, and every
    // batch takes the formula.
    for (int32_t x0 = 0; x0 < count; x0 += batch.size) {
        const int32_t n = std::min(batch.size, count - x0);
        const uint8_t* px = in + size_t(x0) * step;
        uint8_t* out = rgba + 4 * size_t(x0);
        bool converted = false;
        if (work8) {
            for (int32_t i = 0; i < n; ++i)
                for (int c = 0; c < 4; ++c) work8[i][c] = px[size_t(i) * step + size_t(c)];
            // The suite's RGB is read back from components 1..3. A missing Convert8 or a non-zero
            // result leaves converted false.
            if (suite->Convert8 && suite->Convert8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, work8, int16(n)) == 0) {
                for (int32_t i = 0; i < n; ++i)
                    for (int c = 0; c < 3; ++c) out[4 * i + c] = work8[i][c + 1];
                converted = true;
            }
        } else if (work16) {
            for (int32_t i = 0; i < n; ++i)
                for (int c = 0; c < 4; ++c) work16[i][c] = readSample16(px + size_t(i) * step + 2 * size_t(c));
            if (suite->Convert16 && suite->Convert16(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, work16, int16(n)) == 0) {
                for (int32_t i = 0; i < n; ++i)
                    for (int c = 0; c < 3; ++c) out[4 * i + c] = Convert16to8(work16[i][c + 1]);
                converted = true;
            }
        }
        // The formula stands in for any batch the suite did not convert, so every pixel gets a
        // colour whatever the suite does.
        if (!converted) {
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t* p = px + size_t(i) * step;
                HostCMYKToRGB(sampleByte(p, 0, deep), sampleByte(p, 1, deep), sampleByte(p, 2, deep),
                              sampleByte(p, 3, deep), out + 4 * i, out + 4 * i + 1, out + 4 * i + 2);
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            uint8_t a = 255;
            if (alpha) {
                a = sampleByte(px + size_t(i) * step, 4, deep);
                // The transparency is read inverted only on the formula's road, and only when the
                // caller asks: 55 becomes 200.
                if (!converted && invertAlphaByFormula) a = uint8_t(255 - a);
            }
            out[4 * i + 3] = a;
        }
    }
    return true;
}

// Returns false only when a batch buffer could not be had. Alpha survives only where the host has
// a plane for it; elsewhere it is folded into the colour over black.
bool RGBAToHostRow(const uint8_t* rgba, const HostPixelLayout& layout, const PSColorSpaceSuite1* suite, int32_t count,
                   void* row) {
    if (count <= 0) return true;
    auto* out = static_cast<uint8_t*>(row);
    const bool deep = layout.deep;
    const size_t step = size_t(layout.planes) * (deep ? 2 : 1);

    if (!layout.cmyk) {
        const bool keepAlpha = layout.planes >= 4;
        // A host with fewer than three planes gets only that many colour samples.
        const int colours = std::min(3, int(layout.planes));
        // Shallow three-colour rows take a byte-for-byte copy, or the composed colour written
        // straight into the pixel.
        if (!deep && colours == 3) {
            if (keepAlpha) {
                for (int32_t x = 0; x < count; ++x, out += step, rgba += 4)
                    for (int c = 0; c < 4; ++c) out[c] = rgba[c];
            } else {
                for (int32_t x = 0; x < count; ++x, out += step, rgba += 4) composedColour(rgba, false, out);
            }
            return true;
        }
        // Deep rows, and hosts short of colour planes, go sample by sample; each byte is widened
        // by Convert8to16 when the row is deep.
        for (int32_t x = 0; x < count; ++x, out += step, rgba += 4) {
            uint8_t c3[3];
            composedColour(rgba, keepAlpha, c3);
            for (int c = 0; c < colours; ++c) putSampleByte(out, c, deep, c3[c]);
            if (keepAlpha) putSampleByte(out, 3, deep, rgba[3]);
        }
        return true;
    }

    // For CMYK, the fifth plane keeps the alpha when the host has one, and at most four inks are
    // written.
    const bool keepAlpha = layout.planes >= 5;
    const int inks = std::min(4, int(layout.planes));
    const SuiteBatch batch(suite, deep, count);
    if (batch.failed) return false;
    Color8* const work8 = batch.colours8;
    Color16* const work16 = batch.colours16;
    for (int32_t x0 = 0; x0 < count; x0 += batch.size) {
        const int32_t n = std::min(batch.size, count - x0);
        const uint8_t* src = rgba + 4 * size_t(x0);
        uint8_t* px = out + size_t(x0) * step;
        bool converted = false;
        if (work8) {
            // The composed RGB goes into components 1..3, where the reverse road reads RGB back.
            for (int32_t i = 0; i < n; ++i) {
                uint8_t c3[3];
                composedColour(src + 4 * i, keepAlpha, c3);
                work8[i][0] = 255;
                for (int c = 0; c < 3; ++c) work8[i][c + 1] = c3[c];
            }
            if (suite->Convert8 && suite->Convert8(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, work8, int16(n)) == 0) {
                // The suite's CMYK comes back in components 0..3; only the first inks of them are
                // written.
                for (int32_t i = 0; i < n; ++i)
                    for (int c = 0; c < inks; ++c) px[size_t(i) * step + size_t(c)] = work8[i][c];
                converted = true;
            }
        } else if (work16) {
            for (int32_t i = 0; i < n; ++i) {
                uint8_t c3[3];
                composedColour(src + 4 * i, keepAlpha, c3);
                work16[i][0] = 32768;
                for (int c = 0; c < 3; ++c) work16[i][c + 1] = Convert8to16(c3[c]);
            }
            if (suite->Convert16 && suite->Convert16(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, work16, int16(n)) == 0) {
                for (int32_t i = 0; i < n; ++i)
                    for (int c = 0; c < inks; ++c) writeSample16(px + size_t(i) * step + 2 * size_t(c), work16[i][c]);
                converted = true;
            }
        }
        // The formula writes the inks of each pixel the suite left unconverted. Where alpha is
        // kept, it is written on both roads as it stands and never inverted.
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* p = px + size_t(i) * step;
            if (!converted) {
                uint8_t c3[3], cmyk[4];
                composedColour(src + 4 * i, keepAlpha, c3);
                HostRGBToCMYK(c3[0], c3[1], c3[2], &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3]);
                for (int c = 0; c < inks; ++c) putSampleByte(p, c, deep, cmyk[c]);
            }
            if (keepAlpha) putSampleByte(p, 4, deep, src[4 * i + 3]);
        }
    }
    return true;
}

namespace {

// Step 8's preview road for CMYK: the target layer's pixmap at the zoom, through the suite.
// Returns the rows written, each of min(_width, pixmap width) pixels.
int32_t previewPixmapCMYKToByte(const PSColorSpaceSuite1* suite, int32_t inW, int32_t inH) {
    const APixmap& pix = *_PreviewPixmap;
    const int32_t pw = pix.Width(), ph = pix.Height();
    // Returns 0 rows and writes nothing when the pixmap has no memory, has fewer than four planes,
    // is empty, or has a depth other than 8 or 16. The caller then clears the whole source.
    if (!pix.HasMemory() || pix.Planes() < 4 || pw <= 0 || ph <= 0 || (pix.Depth() != 8 && pix.Depth() != 16)) return 0;
    const bool deep = pix.Depth() == 16;
    const size_t rowBytes = pix.RowBytes();
    const int32_t w = std::min(_sourceWidth, pw), h = std::min(_sourceHeight, ph);
    // This is the source's origin in preview pixels. Scaling by ScaleF and truncating picks the
    // pixmap pixel at or below, clamped to its edges: with ScaleF 2 and left 10, column 3 reads
    // pixmap column 26.
    const int32_t left = Starti - _sourceLeft, top = Startj - _sourceTop;
    const FilterRecord* fr = gFilterRecord;
    // The host's own transparency is used only when the host has a fifth plane and an input buffer
    // with columns.
    const bool hostAlpha = fr->planes >= 5 && fr->inData && inW > 0;
    const size_t hostStep = size_t(fr->planes) * (_Deep ? 2 : 1);
    HostPixelLayout layout;
    layout.planes = 4;
    layout.deep = deep;
    layout.cmyk = true;
    // Holds one row to convert: w pixels of four interleaved samples at the pixmap's depth,
    // gathered from its separate planes.
    uint8_t* line = reinterpret_cast<uint8_t*>(NewPtr(size_t(w) * 4 * (deep ? 2 : 1)));
    if (!line) return 0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t sy = std::clamp(int32_t(float(top + y) * ScaleF), 0, ph - 1);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx = std::clamp(int32_t(float(left + x) * ScaleF), 0, pw - 1);
            for (int c = 0; c < 4; ++c) {
                const uint8_t* s = pix.PlaneData(c) + size_t(sy) * rowBytes + size_t(sx) * (deep ? 2 : 1);
                std::memcpy(line + (size_t(x) * 4 + size_t(c)) * (deep ? 2 : 1), s, deep ? 2 : 1);
            }
        }
        uint8_t* out = _byte1 + size_t(y) * 4 * size_t(_sourceWidth);
        // A row that cannot be converted is left transparent black.
        if (!HostRowToRGBA(line, layout, suite, w, out)) std::memset(out, 0, 4 * size_t(w));
        // The four-plane layout gives alpha 255, so the host's fifth plane replaces it. Rows or
        // columns outside the host's buffer become transparent.
        if (!hostAlpha) continue;
        if (y >= inH) {
            for (int32_t x = 0; x < w; ++x) out[4 * x + 3] = 0;
            continue;
        }
        const uint8_t* host = static_cast<const uint8_t*>(fr->inData) + size_t(y) * size_t(fr->inRowBytes);
        for (int32_t x = 0; x < w; ++x) out[4 * x + 3] = x < inW ? sampleByte(host + size_t(x) * hostStep, 4, _Deep) : 0;
    }
    DisposePtr(line);
    // h counts every row, including rows zeroed after a failed conversion.
    return h;
}

}  // namespace

namespace {

// Clears what a source of coveredW x coveredH pixels at its top left leaves of _byte1: the source
// beyond it stays transparent.
void clearUncoveredSource(int32_t coveredW, int32_t coveredH) {
    // Covered sizes are clamped to the source, so an oversize area clears nothing. For a source of
    // 100 x 50 with 80 x 40 covered, 20 pixels are cleared at the end of rows 0..39 in parallel,
    // then rows 40..49 as one block.
    const size_t w = size_t(_sourceWidth), rowBytes = 4 * w;
    const size_t cw = size_t(std::clamp(coveredW, 0, _sourceWidth));
    const int32_t ch = std::clamp(coveredH, 0, _sourceHeight);
    if (cw < w) {
        parallelRows(ch, double(w - cw), [&](int64_t y0, int64_t y1) {
            for (int64_t y = y0; y < y1; ++y) std::memset(_byte1 + size_t(y) * rowBytes + 4 * cw, 0, 4 * (w - cw));
        });
    }
    if (ch < _sourceHeight) fillPlane(_byte1 + size_t(ch) * rowBytes, 0, size_t(_sourceHeight - ch) * rowBytes);
}

// The final render reads the same host buffer that the whole-image copy was just made from; that
// copy then is the source, and no second one is made.
bool shareWholeImageAsSource() {
    // Only in the final render, once the whole-image copy exists and is marked as the source, and
    // only when it has exactly the planes' size.
    return !DialogActive && _WholeAllIsSource && _WholeAllCreated && _WholeAllByte && _WholeAllWidth == _width &&
           _WholeAllHeight == _height;
}

}  // namespace

namespace {

// The host's in rectangle holds the out rectangle: a preview region asked for with its margin.
bool inHoldsOut(const VRect& in, const VRect& out) {
    // Always false outside the dialog, so the final render's planes are its out rectangle.
    return DialogActive && in.left <= out.left && in.top <= out.top && in.right >= out.right && in.bottom >= out.bottom;
}

// The planes of a preview region: the host's in rectangle (the shown region with the margin and the
// source's reach around it) less the source's reach, on the sides where it does not end with the
// picture; else the out rectangle itself.
VRect planesRect(const VRect& in, const VRect& out, const VRect& picture) {
    if (!inHoldsOut(in, out)) return out;
    // extra is the source's reach around the region; it is 0 without a parameter record, which
    // leaves in unchanged.
    const int32_t extra = gParams ? RegionSourceExtra(*gParams) : 0;
    VRect p = in;
    // Each side moves in by extra, computed in 64 bits and clamped to int32, but never past the
    // out rectangle. A side on the picture's edge keeps in's value, since no source lies beyond
    // it. With in.left 40, out.left 100, extra 30 and picture.left 0, p.left = 70.
    if (in.left > picture.left) p.left = std::min(out.left, int32_t(std::min<int64_t>(INT32_MAX, int64_t(in.left) + extra)));
    if (in.top > picture.top) p.top = std::min(out.top, int32_t(std::min<int64_t>(INT32_MAX, int64_t(in.top) + extra)));
    if (in.right < picture.right) p.right = std::max(out.right, int32_t(std::max<int64_t>(INT32_MIN, int64_t(in.right) - extra)));
    if (in.bottom < picture.bottom)
        p.bottom = std::max(out.bottom, int32_t(std::max<int64_t>(INT32_MIN, int64_t(in.bottom) - extra)));
    return p;
}

}  // namespace

void AdvancedState() {
    const FilterRecord* fr = gFilterRecord;
    const VRect out = GetOutRect(), filter = GetFilterRect(), in = GetInRect();
    // The final render works at full size.
    if (!DialogActive) ScaleF = 1.0f;
    // The picture at the zoom: the filter rectangle divided as the preview divides it.
    const int32_t divisor = std::max(1, int32_t(ScaleF));
    // The filter rectangle is divided by the zoom's whole part, at least 1: ScaleF 2.5 divides by
    // 2, and a ScaleF under 1 divides by 1.
    const VRect picture{filter.top / divisor, filter.left / divisor, filter.bottom / divisor, filter.right / divisor};
    _pictureWidth = std::max(0, rectWidth(picture));
    _pictureHeight = std::max(0, rectHeight(picture));
    // The shown region in the planes, the planes in the source and in the picture.
    const VRect planes = planesRect(in, out, picture);
    // The source is the host's in rectangle when it holds the out rectangle; otherwise it is the
    // planes themselves, which makes _sourceLeft and _sourceTop 0.
    const VRect source = inHoldsOut(in, out) ? in : planes;
    // Continuing the planesRect example: in.left 40, planes.left 70 and out.left 100 give
    // _regionLeft 30 and _sourceLeft 30. Negative offsets are clamped to 0.
    _regionLeft = std::max(0, out.left - planes.left);
    _regionTop = std::max(0, out.top - planes.top);
    _regionWidth = std::max(0, rectWidth(out));
    _regionHeight = std::max(0, rectHeight(out));
    _sourceLeft = std::max(0, planes.left - source.left);
    _sourceTop = std::max(0, planes.top - source.top);
    _sourceWidth = std::max(0, rectWidth(source));
    _sourceHeight = std::max(0, rectHeight(source));
    // In the dialog, Starti and Startj are the planes' origin in the picture: the preview's start
    // less the region's offset.
    if (DialogActive) {
        Starti = GetPreviewStarti() - _regionLeft;
        Startj = GetPreviewStartj() - _regionTop;
    } else {
        Starti = Startj = 0;
    }
    SETPROGRESSOR(0, 100);

    _width = std::max(0, rectWidth(planes));
    _height = std::max(0, rectHeight(planes));
    _planes = 4;
    _SOURCECMYKMODE = fr->imageMode == plugInModeCMYKColor || fr->imageMode == plugInModeCMYK64;
    _depth = uint8_t(fr->depth);
    _Deep = fr->depth == 16;
    _rowbytes = 4 * _width;
    _widthIn = rectWidth(filter);
    _heightIn = rectHeight(filter);

    DropPaperTexture();
    // Three times the planes' size: 200 x 100 planes give 600 x 300.
    _widthSCALE = 3 * _width;
    _heightSCALE = 3 * _height;
    // Nothing more is done when the planes cannot be made. Whether the whole-image copy may serve
    // as the source is passed along; when it does, _byte1 equals _WholeAllByte below.
    if (!makeEnginePlanes(shareWholeImageAsSource())) return;

    HostPixelLayout layout;
    layout.planes = fr->planes;
    layout.deep = _Deep;
    layout.cmyk = _SOURCECMYKMODE;
    // Rows and columns of the source the host's input buffer holds; anything beyond is left transparent.
    const int32_t inW = std::min(_sourceWidth, std::max(0, rectWidth(in)));
    const int32_t inH = std::min(_sourceHeight, std::max(0, rectHeight(in)));
    const size_t sourceRowBytes = 4 * size_t(_sourceWidth);
    const bool fromPixmap = DialogActive && _PreviewPixmap;

    // A shared whole-image copy is already RGBA.
    if (_byte1 == _WholeAllByte) {
        // Already converted.
    } else if (!_SOURCECMYKMODE && fromPixmap) {
        // An RGB preview with a pixmap goes through PreviewPixToByte.
        PreviewPixToByte(0);
    } else {
        // The suite is asked for only for CMYK and is released when this block ends.
        HostColorSpace colourSpace(_SOURCECMYKMODE);
        if (_SOURCECMYKMODE && fromPixmap) {
            const int32_t rows = previewPixmapCMYKToByte(colourSpace.suite(), inW, inH);
            // The pixmap covers at most its own width and the rows the conversion wrote.
            clearUncoveredSource(std::min(_sourceWidth, _PreviewPixmap->Width()), rows);
        } else if (fr->inData) {
            const auto* base = static_cast<const uint8_t*>(fr->inData);
            // HostRowToRGBA fails only when a batch buffer could not be had.
            const bool converted = forHostRows(inH, size_t(inW) * size_t(inH), layout, colourSpace.suite(), [&](int32_t y) {
                return HostRowToRGBA(base + size_t(y) * size_t(fr->inRowBytes), layout, colourSpace.suite(), inW,
                                     _byte1 + size_t(y) * sourceRowBytes);
            });
            // On failure the planes are given back, the engine is marked out of memory, and the
            // mask is not read.
            if (!converted) {
                disposeEnginePlanes();
                engineOutOfMemory();
                return;
            }
            clearUncoveredSource(inW, inH);
        } else {
            // With no input buffer, the whole source stays transparent.
            clearUncoveredSource(0, 0);
        }
    }
    SETPROGRESSOR(5, 100);
    // Only in the dialog.
    if (DialogActive) CropBackground();
    _haveMask = fr->haveMask;
    // The mask is the host's buffer and row stride, pointed to and not copied; without a mask,
    // both keep their earlier values.
    if (_haveMask) {
        _rowbytesmsk = fr->maskRowBytes;
        _bytemsk = static_cast<uint8_t*>(fr->maskData);
    }
    SETPROGRESSOR(10, 100);
}
