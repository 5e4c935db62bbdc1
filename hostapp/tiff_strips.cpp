#include "tiff_strips.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quillmark {

namespace {

// About 64 KiB of samples a strip: enough strips to share among the cores, few enough that the
// strip tables stay small.
constexpr size_t kStripBytes = size_t(1) << 16;

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

bool tiffStripsCanWrite(const Document& doc) {
    const bool rgb = doc.mode == plugInModeRGBColor && doc.depth == 8 &&
                     (doc.planes == 3 || (doc.planes == 4 && doc.hasTransparency));
    // Classic TIFF offsets are 32-bit; anything near that goes the long way.
    return rgb && doc.width > 0 && doc.height > 0 &&
           size_t(doc.width) * size_t(doc.height) * size_t(doc.planes) < (size_t(1) << 31);
}

size_t packBitsRow(const uint8_t* row, size_t n, uint8_t* out) {
    uint8_t* o = out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            *o++ = uint8_t(257 - run);  // -(run - 1) as a signed byte
            *o++ = row[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three (a run of two costs as much as its literal).
        const size_t start = i;
        while (i < n && i - start < 128 && !(i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2])) ++i;
        const size_t len = i - start;
        *o++ = uint8_t(len - 1);
        std::memcpy(o, row + start, len);
        o += len;
    }
    return size_t(o - out);
}

bool writeTiffStrips(const std::filesystem::path& path, const Document& doc, std::string& error) {
    const size_t rowBytes = size_t(doc.width) * size_t(doc.planes);
    const uint32_t rowsPerStrip =
        uint32_t(std::max<size_t>(1, std::min<size_t>(kStripBytes / rowBytes, size_t(doc.height))));
    const size_t strips = (size_t(doc.height) + rowsPerStrip - 1) / rowsPerStrip;

    // Each strip packed into room for its worst case, left uninitialised: only what packing
    // writes is ever touched.
    struct Strip {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    std::vector<Strip> packed;
    try {
        packed.resize(strips);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to write the image";
        return false;
    }
    bool enoughMemory = true;
#pragma omp parallel for schedule(dynamic, 4)
    for (size_t s = 0; s < strips; ++s) {
        const size_t y0 = s * rowsPerStrip, y1 = std::min(y0 + rowsPerStrip, size_t(doc.height));
        Strip& out = packed[s];
        out.bytes.reset(new (std::nothrow) uint8_t[(y1 - y0) * packBitsBound(rowBytes)]);
        if (!out.bytes) {
#pragma omp atomic write
            enoughMemory = false;
            continue;
        }
        for (size_t y = y0; y < y1; ++y)
            out.size +=
                packBitsRow(doc.bytes.data() + doc.sampleIndex(0, int32(y), 0), rowBytes, out.bytes.get() + out.size);
    }
    if (!enoughMemory) {
        error = "not enough memory to write the image";
        return false;
    }

    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) {
        error = "cannot open the file for writing";
        return false;
    }
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(doc.planes));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_PACKBITS));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (doc.hasTransparency) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // Whole dots per inch, as image editors show them.
    if (doc.dotsPerMeterX && doc.dotsPerMeterY) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(std::lround(doc.dotsPerMeterX * 0.0254)));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(std::lround(doc.dotsPerMeterY * 0.0254)));
    }
    if (!doc.iccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(doc.iccProfile.size()), doc.iccProfile.data());
    for (size_t s = 0; s < strips; ++s) {
        if (TIFFWriteRawStrip(t, uint32_t(s), packed[s].bytes.get(), tmsize_t(packed[s].size)) < 0) {
            error = "writing the TIFF image failed";
            return false;
        }
        packed[s].bytes.reset();
    }
    if (!TIFFWriteDirectory(t)) {
        error = "writing the TIFF image failed";
        return false;
    }
    return true;
}

}  // namespace quillmark
