// Small image files whose headers claim a huge picture, as a hostile user would hand them over,
// and a stated amount of available memory for the runs of a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "env_guard.h"
#include "hostapp/memory_budget.h"

namespace hostile {

inline void putBE(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
inline void putLE(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

inline uint32_t crc32(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

inline void pngChunk(std::string& png, const std::string& type, const std::string& data) {
    putBE(png, uint32_t(data.size()), 4);
    png += type + data;
    putBE(png, crc32(type + data), 4);
}

// An 8-bit RGB PNG header and a few bytes of (stored, empty) image data.
inline std::string pngClaiming(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n", ihdr;
    putBE(ihdr, width, 4);
    putBE(ihdr, height, 4);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    pngChunk(png, "IHDR", ihdr);
    pngChunk(png, "IDAT", std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
    pngChunk(png, "IEND", "");
    return png;
}

// A GIF whose first image descriptor, after a two-colour global table and a comment, declares
// width x height on a screen of its own size.
inline std::string gifClaiming(uint16_t screenWidth, uint16_t screenHeight, uint16_t width, uint16_t height) {
    std::string gif = "GIF89a";
    putLE(gif, screenWidth, 2);
    putLE(gif, screenHeight, 2);
    gif += std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
    gif += std::string("\x21\xfe\x05hello\x00", 9);
    gif += ',';
    putLE(gif, 0, 4);
    putLE(gif, width, 2);
    putLE(gif, height, 2);
    gif += std::string("\x00\x02\x02\x4c\x01\x00;", 7);
    return gif;
}

// A little-endian TIFF's header and its one directory of nine entries (tag, type, count, value).
inline std::string tiffDirectory(const uint32_t (&entries)[9][4]) {
    std::string tif = "II*";
    tif += '\0';
    putLE(tif, 8, 4);
    putLE(tif, uint32_t(std::size(entries)), 2);
    for (const auto& e : entries) {
        putLE(tif, e[0], 2);
        putLE(tif, e[1], 2);
        putLE(tif, e[2], 4);
        putLE(tif, e[3], 4);
    }
    putLE(tif, 0, 4);
    return tif;
}

// A little-endian 8-bit RGB TIFF in one uncompressed strip of three bytes.
inline std::string tiffClaiming(uint32_t width, uint32_t height) {
    const uint32_t entries[][4] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},  {259, 3, 1, 1},
                                   {262, 3, 1, 2},     {273, 4, 1, 200},    {277, 3, 1, 3},  {278, 4, 1, height},
                                   {279, 4, 1, 3}};
    std::string tif = tiffDirectory(entries);
    tif.resize(200, '\0');
    return tif + "\x10\x20\x30";
}

// --- damaged files: headers that hold, data that does not cover the picture ---

// A GIF of width x height whose LZW data is `bytes` zero bytes (9-bit codes of colour 0, a pixel
// each), in full sub-blocks, and its trailer.
inline std::string gifOfZeros(uint16_t width, uint16_t height, size_t bytes) {
    std::string gif = "GIF89a";
    putLE(gif, width, 2);
    putLE(gif, height, 2);
    gif += std::string("\xf7\x00\x00", 3) + std::string(3 * 256, '\0');
    gif += ',';
    putLE(gif, 0, 4);
    putLE(gif, width, 2);
    putLE(gif, height, 2);
    gif += std::string("\x00\x08", 2);
    for (size_t left = bytes; left > 0;) {
        const size_t n = left < 255 ? left : 255;
        gif += char(n) + std::string(n, '\0');
        left -= n;
    }
    return gif + std::string("\x00;", 2);
}

// A BMP's file header and 40-byte information header: width x height at `bits` a pixel with
// `compression`, the pixels at `pixelsAt` of a file of `fileSize` bytes; the rest of the
// information header 0.
inline std::string bmpHeader(uint32_t width, uint32_t height, uint16_t bits, uint32_t compression, uint32_t pixelsAt,
                             uint32_t fileSize) {
    std::string bmp = "BM";
    putLE(bmp, fileSize, 4);
    putLE(bmp, 0, 4);
    putLE(bmp, pixelsAt, 4);
    putLE(bmp, 40, 4);
    putLE(bmp, width, 4);
    putLE(bmp, height, 4);
    putLE(bmp, 1, 2);
    putLE(bmp, bits, 2);
    putLE(bmp, compression, 4);
    return bmp + std::string(20, '\0');
}

// An 8-bit run-length BMP of width x height whose data ends at once (an end-of-bitmap code).
inline std::string bmpEndingAtOnce(uint32_t width, uint32_t height) {
    const uint32_t rle8 = 1;
    return bmpHeader(width, height, 8, rle8, 54 + 1024, 54 + 1024 + 2) + std::string(1024, '\0') +
           std::string("\x00\x01", 2);
}

// A little-endian TIFF of width x height in one strip of `strip` with `compression`, 8-bit RGB
// (`bits` 8) or bilevel (`bits` 1).
inline std::string tiffStrip(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression,
                             const std::string& strip) {
    const bool rgb = bits == 8;
    const uint32_t entries[][4] = {{256, 4, 1, width},       {257, 4, 1, height},  {258, 3, 1, bits},
                                   {259, 3, 1, compression}, {262, 3, 1, rgb ? 2u : 0u},
                                   {273, 4, 1, 8 + 2 + 9 * 12 + 4},                 {277, 3, 1, rgb ? 3u : 1u},
                                   {278, 4, 1, height},      {279, 4, 1, uint32_t(strip.size())}};
    return tiffDirectory(entries) + strip;
}

// LZW data of nothing but clear codes (9 bits each, first bit first), `bytes` long.
inline std::string lzwClearCodes(size_t bytes) {
    std::string data(bytes, '\0');
    for (size_t bit = 0; bit + 9 <= 8 * bytes; bit += 9)
        data[bit / 8] |= char(0x80 >> (bit % 8));  // 256 is a one and eight zeros
    return data;
}

// A progressive arithmetic-coded JPEG of width x height whose `scans` scans are all empty.
inline std::string emptyScansJpeg(uint16_t width, uint16_t height, int scans) {
    std::string j = "\xFF\xD8";
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    j += std::string("\xFF\xCA\x00\x11\x08", 5);
    putBE(j, height, 2);
    putBE(j, width, 2);
    j += std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    for (int s = 0; s < scans; ++s) j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
    return j + "\xFF\xD9";
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// States the machine's available memory (or meminfo text without it) for as long as it lives,
// for this process and the programs it starts.
class StatedMemory {
public:
    StatedMemory(const std::filesystem::path& file, const std::string& meminfo)
        : guard_(quillmark::kMemInfoVariable, file.c_str()) {
        writeFile(file, meminfo);
    }
    // meminfo text stating `bytes` (in whole KiB) available.
    static std::string kib(uint64_t bytes) {
        return "MemTotal: 99999999 kB\nMemAvailable: " + std::to_string(bytes / 1024) + " kB\n";
    }

private:
    qmtest::EnvGuard guard_;
};

}  // namespace hostile
