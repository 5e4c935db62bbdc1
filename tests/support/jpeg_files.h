// JPEG files made by libjpeg's own compressor for the tests: baseline, progressive, arithmetic,
// grey, colour or CMYK, with restart markers, one scan a component, a density or a colour profile.
#pragma once

#include <cstdio>  // the JPEG library's header needs FILE

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "icc_fixture.h"

namespace jpegfiles {

// How a fixture is coded.
struct Coding {
    int components = 3;                  // 1 grey, 3 RGB, 4 CMYK (as stored), 2 unknown
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // the file's colour space; libjpeg's default when unknown
    int hSample = 0, vSample = 0;        // the first component's sampling; the default when 0
    bool progressive = false;
    bool arithmetic = false;
    bool scanPerComponent = false;  // sequential, one scan a component
    int restartRows = 0;            // a restart marker every so many MCU rows
    int restartBlocks = 0;          // ... or every so many MCUs
    int quality = 75;
    const char* profileSpace = nullptr;  // an ICC profile for a device of this colour space
    int densityUnit = 0, xDensity = 1, yDensity = 1;
};

using Pattern = std::function<int(int x, int y, int c)>;

inline int noise(int x, int y, int c) { return int((uint32_t(x * 7919 + y * 104729 + c * 31337) * 2654435761u) >> 24); }

// A JPEG of width x height, sample c of pixel (x, y) given by `pixel`.
inline std::string encoded(int width, int height, const Coding& k, const Pattern& pixel = noise) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = k.components;
    c.in_color_space = k.components == 1   ? JCS_GRAYSCALE
                       : k.components == 3 ? JCS_RGB
                       : k.components == 4 ? JCS_CMYK
                                           : JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    if (k.stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, k.stored);
    jpeg_set_quality(&c, k.quality, TRUE);
    if (k.hSample) {
        c.comp_info[0].h_samp_factor = k.hSample;
        c.comp_info[0].v_samp_factor = k.vSample;
    }
    c.arith_code = k.arithmetic ? TRUE : FALSE;
    c.restart_in_rows = k.restartRows;
    c.restart_interval = JDIMENSION(k.restartBlocks);
    if (k.progressive) jpeg_simple_progression(&c);
    std::vector<jpeg_scan_info> scans;
    if (k.scanPerComponent) {
        for (int i = 0; i < c.num_components; ++i) scans.push_back({1, {i}, 0, 63, 0, 0});
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }
    c.density_unit = UINT8(k.densityUnit);
    c.X_density = UINT16(k.xDensity);
    c.Y_density = UINT16(k.yDensity);
    jpeg_start_compress(&c, TRUE);
    if (k.profileSpace) {
        const std::vector<uint8_t> profile = iccfixture::profile(k.profileSpace);
        jpeg_write_icc_profile(&c, profile.data(), unsigned(profile.size()));
    }
    std::vector<JSAMPLE> row(size_t(width) * size_t(k.components));
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < k.components; ++i) row[size_t(x * k.components + i)] = JSAMPLE(pixel(x, y, i));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

}  // namespace jpegfiles
