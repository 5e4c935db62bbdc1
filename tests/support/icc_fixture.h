// Small ICC profiles made by the tests: a well-formed header of the data colour space asked for and
// one tag holding the bytes given, so that profiles tell apart by their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace iccfixture {

// Bytes that do not compress: libpng reads no iCCP chunk shorter than 92 bytes.
inline std::vector<uint8_t> noise(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

// `space` is a data colour space as the header spells it: "RGB ", "GRAY", "CMYK".
inline std::vector<uint8_t> profile(const char* space, const std::vector<uint8_t>& payload = noise(200)) {
    std::vector<uint8_t> p(144 + (payload.size() + 3) / 4 * 4, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    const auto text = [&](size_t at, const char* four) { std::memcpy(p.data() + at, four, 4); };
    put(0, uint32_t(p.size()));
    put(8, 0x02100000);  // version 2.1
    text(12, "mntr");
    text(16, space);
    text(20, "XYZ ");
    text(36, "acsp");
    put(68, 0xF6D6), put(72, 0x10000), put(76, 0xD32D);  // the D50 illuminant
    put(128, 1);
    text(132, "cprt"), put(136, 144), put(140, uint32_t(payload.size()));
    if (!payload.empty()) std::memcpy(p.data() + 144, payload.data(), payload.size());
    return p;
}

}  // namespace iccfixture
