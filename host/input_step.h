// The engine's input step: sizes the engine to the region to render and fills its RGBA source
// from the host. Also the conversions between the host's pixel rows (RGB or CMYK, 8 or 16 bits)
// and RGBA bytes that the input step, the whole-image fetch and the write-back share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "../engine/render/engine_state.h"
#include "../engine/render/parallel.h"
#include "../engine/render/samples.h"
#include "../sdk/filter_sdk.h"

class APixmap;

extern APixmap* _PreviewPixmap;  // the target layer at filter-rectangle size; preview input, dialog frees
extern APixmap* _Background;     // visible layers beneath the target, merged; same

// Sizes the engine to the host's out rectangle, (re)creates the engine buffers and fills _byte1.
// When a buffer the render needs cannot be had, the buffers are left empty and the render is
// marked out of memory.
void AdvancedState();
// Preview road: the source from the target layer's pixmap, and the background under the region.
void PreviewPixToByte(int toHost);
void CropBackground();
bool InitializeUnderlied();
bool InitializeUnderSource(ReadChannelDesc* channels);
// The fixed CMYK-to-RGB formula used when the host offers no colour-space suite.
void CMYKtoRGB(int c, int m, int y, int k, uint8_t* r, uint8_t* g, uint8_t* b);

// The fixed conversion of host CMYK samples (255 = no ink) to RGB, for hosts without a
// colour-space suite: ink amounts c = trunc((255 - C) / 1.5), likewise m and y, and
// k = trunc((255 - K) / 2.55), in double precision; then CMYKtoRGB.
void HostCMYKToRGB(int C, int M, int Y, int K, uint8_t* r, uint8_t* g, uint8_t* b);
// Its inverse: the host samples that HostCMYKToRGB maps back to (r, g, b) as closely as it can.
void HostRGBToCMYK(int r, int g, int b, uint8_t* C, uint8_t* M, uint8_t* Y, uint8_t* K);

// The host's colour-space suite for one operation: acquired on construction (when wanted),
// released on destruction. suite() is null when the host offers none.
class HostColorSpace {
public:
    explicit HostColorSpace(bool wanted = true);
    ~HostColorSpace();
    HostColorSpace(const HostColorSpace&) = delete;
    HostColorSpace& operator=(const HostColorSpace&) = delete;
    const PSColorSpaceSuite1* suite() const { return suite_; }

private:
    const PSColorSpaceSuite1* suite_ = nullptr;
};

// How to read a row of host pixels: interleaved samples of `depth` bits, `planes` a pixel.
struct HostPixelLayout {
    int32_t planes = 3;
    bool deep = false;  // 16-bit samples
    bool cmyk = false;  // C, M, Y, K (+ transparency) in place of R, G, B (+ transparency)
};

// Runs row(y) for y = 0 .. rows - 1, on all threads for a large enough picture unless a suite
// of the host takes part (the host's services are called from the host's thread only). False
// when a row reported false; the other rows are still done.
template <class RowFn>
bool forHostRows(int32_t rows, size_t pixels, const HostPixelLayout& layout, const PSColorSpaceSuite1* suite, RowFn row) {
    bool ok = true;
    if ((layout.cmyk && suite) || rows <= 0) {
        for (int32_t y = 0; y < rows; ++y) ok = row(y) && ok;
        return ok;
    }
    std::atomic<bool> failed{false};
    parallelRows(rows, double(pixels) / double(rows), [&](int64_t y0, int64_t y1) {
        bool good = true;
        for (int64_t y = y0; y < y1; ++y) good = row(int32_t(y)) && good;
        if (!good) failed = true;
    });
    return !failed;
}

// Converts `count` host pixels to RGBA bytes. Colour arrays go to the suite at most 32767 at a
// time; without a suite (or when it reports an error) the fixed formula converts. The
// transparency plane gives A (or 255 without one); `invertAlphaByFormula` makes the formula road
// take 255 - transparency, as the whole-image copy does. False when no work memory was had.
bool HostRowToRGBA(const void* row, const HostPixelLayout& layout, const PSColorSpaceSuite1* suite, int32_t count,
                   uint8_t* rgba, bool invertAlphaByFormula = false);
// Writes `count` RGBA pixels into a host row. Without a transparency plane the colour is composed
// over black by its alpha; CMYK rows take the conversion of that colour. False when no work
// memory was had.
bool RGBAToHostRow(const uint8_t* rgba, const HostPixelLayout& layout, const PSColorSpaceSuite1* suite, int32_t count,
                   void* row);
