#include "memory_budget.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "decode/image_header.h"

namespace quillmark {

namespace {

// Measured on the filter's usual road: its RGBA copy of the picture and its canvas (8 bytes), the
// supersampled pattern plane (9), the ink layer (3), the pattern and intensity planes (2) and its
// work (3). Its heavier effects (double edges, interference, emboss) take up to 20 more.
constexpr uint64_t kFilterBytesPerPixel = 25;
// The program, the plug-in and their libraries and tables.
constexpr uint64_t kProgramBytes = uint64_t(64) << 20;

}  // namespace

uint64_t memAvailableOf(const std::string& meminfo) {
    std::istringstream lines(meminfo);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        // "MemAvailable:   23520188 kB"; anything else tells nothing.
        const char* p = line.c_str() + 13;
        const char* end = line.c_str() + line.size();
        while (p < end && *p == ' ') ++p;
        uint64_t kib = 0;
        const auto [rest, ec] = std::from_chars(p, end, kib);
        if (ec != std::errc() || std::string_view(rest, size_t(end - rest)) != " kB" || kib > UINT64_MAX / 1024)
            return 0;
        return kib * 1024;
    }
    return 0;
}

uint64_t availableMemory() {
    const char* given = std::getenv(kMemInfoVariable);
    std::ifstream file(given && *given ? given : "/proc/meminfo");
    std::ostringstream text;
    text << file.rdbuf();
    return memAvailableOf(text.str());
}

uint64_t pictureMemoryNeed(uint64_t pixels, uint32_t documentBytesPerPixel, uint32_t decoderBytesPerPixel) {
    const uint64_t run = 2 * uint64_t(documentBytesPerPixel) + kFilterBytesPerPixel;
    const uint64_t read = uint64_t(decoderBytesPerPixel) + documentBytesPerPixel;
    return saturatingAdd(saturatingMul(pixels, std::max(run, read)), kProgramBytes);
}

bool MemoryBudget::fits(uint64_t bytes, bool keep) {
    if (!known()) return true;
    if (taken_ > available_ || bytes > available_ - taken_) return false;
    if (keep) taken_ += bytes;
    return true;
}

std::string byteCount(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double v = double(bytes);
    int unit = -1;
    while (v >= 1024 && unit < 5) v /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, v < 10 ? "%.1f %s" : "%.0f %s", v, kUnits[unit]);
    return text;
}

bool acceptPictureSize(uint64_t width, uint64_t height, uint64_t need, const std::string& what, MemoryBudget& budget,
                       bool keep, std::string& error) {
    const std::string size = what + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        error = size + "; quillmark takes at most " + std::to_string(kMaxPictureSide) + " pixels a side";
        return false;
    }
    const uint64_t left = budget.remaining();
    if (budget.fits(need, keep)) return true;
    error = size + " and needs about " + byteCount(need) + " of memory; " + byteCount(left) + " are available";
    return false;
}

}  // namespace quillmark
