// BMP and TARGA files written byte for byte by the tests, headers and all, so that every header
// size, depth and coding can be made, and damaged, at will.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace picturefiles {

inline void putLE(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// The bytes of `values`, each 0..255.
inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// BMP compressions.
enum BmpCompression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6
};

// A BMP file: its headers (of `info` bytes), masks, palette and pixel data as the test gives them.
struct BmpFile {
    uint32_t info = 40;
    int32_t width = 0, height = 0;  // a negative height for top-down rows
    uint16_t bits = 24;
    uint32_t compression = kRgb;
    std::vector<uint32_t> masks = {};  // in the header from 52 bytes on, after a 40-byte one
    uint32_t coloursUsed = 0;
    std::string palette = {};  // as stored: 4 bytes an entry (3 with a 12-byte header)
    std::string pixels = {};
    uint32_t dotsPerMeterX = 0, dotsPerMeterY = 0;
    std::string profile = {};  // embedded after the pixels (124-byte headers)
};

inline std::string bmpOf(const BmpFile& b) {
    std::string info;
    putLE(info, b.info, 4);
    if (b.info == 12) {
        putLE(info, uint32_t(b.width), 2);
        putLE(info, uint32_t(b.height), 2);
        putLE(info, 1, 2);
        putLE(info, b.bits, 2);
    } else {
        for (uint32_t v : {uint32_t(b.width), uint32_t(b.height)}) putLE(info, v, 4);
        putLE(info, 1, 2);
        putLE(info, b.bits, 2);
        for (uint32_t v :
             {b.compression, uint32_t(b.pixels.size()), b.dotsPerMeterX, b.dotsPerMeterY, b.coloursUsed, 0u})
            putLE(info, v, 4);
        if (b.info >= 52)
            for (uint32_t m : b.masks) putLE(info, m, 4);
        info.resize(b.info, '\0');
        if (b.info >= 124 && !b.profile.empty()) info.replace(56, 4, "DEBM");  // PROFILE_EMBEDDED
    }
    std::string masks;
    if (b.info == 40)
        for (uint32_t m : b.masks) putLE(masks, m, 4);
    const uint32_t pixelsAt = uint32_t(14 + info.size() + masks.size() + b.palette.size());
    if (!b.profile.empty()) {
        // The profile's offset counts from the information header's start.
        std::string at;
        putLE(at, uint32_t(info.size() + masks.size() + b.palette.size() + b.pixels.size()), 4);
        putLE(at, uint32_t(b.profile.size()), 4);
        info.replace(112, 8, at);
    }
    std::string file = "BM";
    putLE(file, uint32_t(pixelsAt + b.pixels.size() + b.profile.size()), 4);
    putLE(file, 0, 4);
    putLE(file, pixelsAt, 4);
    return file + info + masks + b.palette + b.pixels + b.profile;
}

// A TARGA file: its header, image ID, colour map and pixel data as the test gives them.
struct TargaFile {
    uint8_t type = 2;
    uint16_t width = 0, height = 0;
    uint8_t depth = 24;
    uint8_t descriptor = 0;  // alpha bits, right-to-left (0x10), top-down (0x20)
    std::string id = {};
    uint16_t mapFirst = 0;
    uint8_t mapDepth = 0;
    std::string map = {};  // as stored
    std::string pixels = {};
};

inline std::string targaOf(const TargaFile& t) {
    std::string f;
    f += char(t.id.size());
    f += char(t.map.empty() ? 0 : 1);
    f += char(t.type);
    putLE(f, t.mapFirst, 2);
    putLE(f, t.map.empty() ? 0 : uint32_t(t.map.size() / ((t.mapDepth + 7) / 8)), 2);
    f += char(t.mapDepth);
    putLE(f, 0, 4);  // origin
    putLE(f, t.width, 2);
    putLE(f, t.height, 2);
    f += char(t.depth);
    f += char(t.descriptor);
    return f + t.id + t.map + t.pixels;
}

}  // namespace picturefiles
