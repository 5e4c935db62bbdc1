// The host's image: what it reads from a file, hands to the plug-in and writes back. Samples are
// interleaved, rows top-down; 16-bit samples are kept in the host range 0..32768; CMYK samples
// follow the host convention 255 (32768) = no ink, 0 = full ink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sdk/filter_sdk.h"

namespace quillmark {

inline constexpr uint16 kHostSampleMax = 32768;

// 16-bit file samples (0..65535) to the host range and back, rounding to nearest. Host to file to
// host gives the same value back.
constexpr uint16 fileToHost16(uint16 v) { return uint16((uint32(v) * 32768u + 32767u) / 65535u); }
constexpr uint16 hostToFile16(uint16 v) {
    const uint32 h = v > kHostSampleMax ? kHostSampleMax : v;
    return uint16((h * 65535u + 16384u) / 32768u);
}

// Offers the whole 2 MiB pages inside a large block to the kernel as huge pages: a 12-megapixel
// picture on 4 KiB pages takes tens of thousands of page faults more.
void offerHugePages(void* p, size_t size);

// Sample storage that a resize leaves unwritten: a picture's first touch belongs to the loops that
// fill it, on every core, not to one thread zeroing it beforehand (on a 12-megapixel picture the
// kernel's page clearing alone costs tens of milliseconds on one thread).
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        T* p = std::allocator<T>::allocate(n);
        offerHugePages(p, n * sizeof(T));
        return p;
    }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using SampleBytes = std::vector<uint8_t, UnfilledAllocator<uint8_t>>;
using SampleWords = std::vector<uint16_t, UnfilledAllocator<uint16_t>>;

struct Document {
    int32 width = 0;
    int32 height = 0;
    int16 mode = plugInModeRGBColor;
    int16 planes = 0;  // samples per pixel, the transparency plane included
    int32 depth = 8;   // bits per sample: 8 or 16
    bool hasTransparency = false;  // the last plane is the transparency plane

    SampleBytes bytes;  // the samples when depth is 8
    SampleWords words;  // the samples when depth is 16

    // Carried from the file to the written file.
    std::vector<std::array<uint8_t, 3>> palette;  // indexed and grey images: R, G, B per entry
    std::vector<uint8_t> transparencyTable;       // palette entries' transparency, when the file has one
    std::vector<uint8_t> iccProfile;
    uint32 dotsPerMeterX = 0, dotsPerMeterY = 0;

    int32 bytesPerSample() const { return depth == 16 ? 2 : 1; }
    size_t sampleIndex(int32 x, int32 y, int32 plane) const {
        return (size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(plane);
    }
    uint16 sample(int32 x, int32 y, int32 plane) const {
        const size_t i = sampleIndex(x, y, plane);
        return depth == 16 ? words[i] : bytes[i];
    }
    void setSample(int32 x, int32 y, int32 plane, uint16 v) {
        const size_t i = sampleIndex(x, y, plane);
        if (depth == 16)
            words[i] = v;
        else
            bytes[i] = uint8_t(v);
    }
    bool isCmyk() const { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }
};

// A document of the given shape with every sample 0, zeroed on every core (throws std::bad_alloc
// when it cannot be held).
Document makeDocument(int32 width, int32 height, int16 mode, int16 planes, int32 depth, bool hasTransparency);

// A copy of the document, its samples copied on every core (throws std::bad_alloc).
Document duplicateDocument(const Document& original);

// "RGB", "CMYK", "grey", "indexed colour", ... for messages.
const char* modeName(int16 mode);

}  // namespace quillmark
