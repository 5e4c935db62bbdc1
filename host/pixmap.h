// The plug-in's planar image: a rectangle of document pixels kept plane after plane, with an
// optional border, described to the host by a PixelMemoryDesc so that channel reads land in it.
// Samples are 8 bits, or 16 bits in the host's range 0..32768 for a 16-bit document's layers.
#pragma once

#include <cstddef>
#include <cstring>

#include "../sdk/filter_sdk.h"

// Pixel memory from the platform's pointer allocator. A buffer that owns its memory disposes of it.
template <class T>
class ABuffer {
public:
    ABuffer() = default;
    ~ABuffer() { Deallocate(); }
    ABuffer(const ABuffer&) = delete;
    ABuffer& operator=(const ABuffer&) = delete;

    // Zero-filled room for `count` elements; false (and empty) when the allocator gives nothing.
    bool Allocate(size_t count);
    void Deallocate();
    T* Data() const { return data_; }

private:
    T* allocation_ = nullptr;
    bool owned_ = false;
    T* data_ = nullptr;
};

class APixmap {
public:
    // Allocates nothing. A depth of 0 is taken as 8.
    APixmap(int16 imageMode, const VRect& bounds, int16 planes, int32 depth, int32 padding = 0);
    ~APixmap();
    APixmap(const APixmap&) = delete;
    APixmap& operator=(const APixmap&) = delete;

    // Allocates the zero-filled pixel memory once; on failure the data pointer stays empty.
    void Allocate();
    // Bytes of one padded plane.
    size_t ChannelSize() const;
    int32 RowBits() const { return desc_.rowBits; }
    // The first pixel inside the border of plane 0 (allocating if needed); null without memory.
    unsigned char* Data();
    // The description for the host's channel reads: data points at the start of plane 0.
    PixelMemoryDesc MemoryDescription();

    int16 ImageMode() const { return imageMode_; }
    const VRect& Bounds() const { return bounds_; }
    int32 Width() const { return bounds_.right - bounds_.left; }
    int32 Height() const { return bounds_.bottom - bounds_.top; }
    int32 Padding() const { return padding_; }
    int32 Depth() const { return desc_.depth; }
    int8 Planes() const { return planes_; }
    bool HasMemory() const { return buffer_.Data() != nullptr; }
    // The start of the pixel memory (plane 0, border included), without allocating.
    unsigned char* Memory() const { return buffer_.Data(); }
    // The first pixel inside the border of plane p, without allocating; null without memory.
    unsigned char* PlaneData(int plane) const;
    // Bytes from one row of a plane to the next.
    size_t RowBytes() const { return size_t(desc_.rowBits) / 8; }
    // The sample of plane p at pixel (x, y), counted from the bounds' top left; 8- or 16-bit
    // pixmaps with memory only.
    uint32 Sample(int plane, int32 x, int32 y) const {
        const unsigned char* p = SampleAddress(plane, x, y);
        if (desc_.depth != 16) return *p;
        uint16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    void SetSample(int plane, int32 x, int32 y, uint32 value) {
        unsigned char* p = SampleAddress(plane, x, y);
        if (desc_.depth != 16) {
            *p = uint8(value);
            return;
        }
        const uint16 v = uint16(value);
        std::memcpy(p, &v, sizeof v);
    }

private:
    unsigned char* SampleAddress(int plane, int32 x, int32 y) const {
        return PlaneData(plane) + size_t(y) * RowBytes() + size_t(x) * (desc_.depth == 16 ? 2 : 1);
    }

    int16 imageMode_;
    PixelMemoryDesc desc_{};
    ABuffer<unsigned char> buffer_;
    VRect bounds_;
    int32 padding_;
    int8 planes_;
};

// Copies every plane of `src` into `dst`; false unless both have the same size, rows, plane count
// and plane size, and `src` holds pixels.
bool Copy(APixmap* dst, const APixmap* src);
// Raises the transparency plane (plane 3) of a pixmap of 4 or more planes to at least `value`
// (a byte value, scaled for 16-bit samples).
void JustFillWithMask(APixmap* pix, uint8 value);
// Raises the transparency plane of `dst` to at least the mask's plane 0; the mask must cover the
// same bounds as `dst`.
void MergeWithMask(APixmap* dst, APixmap* mask);
// Blends the colour planes of `src` over `dst` through the mask: d + (s - d) * m / full, over the
// document rectangle `rect` as far as every pixmap covers it.
bool CopyWithMask(APixmap* dst, const APixmap* src, const APixmap* mask, const VRect& rect);

struct _t_ADMRGBColor {
    uint16 red, green, blue;  // the 8-bit value in the high byte
};
// Fills every plane (border included) with the colour brought into the pixmap's image mode.
bool FillWithColor(APixmap* pix, const _t_ADMRGBColor& colour);
bool ConvertRgbColor(const _t_ADMRGBColor& colour, int16 components[4], int16 mode);
bool ConvertColor(int16 components[4], int16 fromMode, int16 toMode);
