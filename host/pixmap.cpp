/*
 * Implements the planar pixmap's memory and the compositing operations used to build an image from
 * layers. ABuffer holds zero-filled memory from the platform allocator. APixmap sizes one padded
 * plane from its bounds, depth and padding, and allocates all planes as one block on first demand
 * through Allocate, Data or MemoryDescription. The free functions check that the pixmaps agree in
 * size and depth, then allocate the destination. They address pixels in document coordinates
 * through PlaneAccess, which subtracts each pixmap's bounds origin before calling Sample or
 * SetSample. Colour fills convert an RGB colour through the host's colour services, reached via
 * gFilterRecord.
 */
#include "pixmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "../engine/platform/memory.h"
#include "../sdk/filter_utilities.h"

template <class T>
bool ABuffer<T>::Allocate(size_t count) {
    // Releasing first means a second Allocate replaces the earlier memory instead of leaking it.
    Deallocate();
    const size_t bytes = checkedBufferSize(count, sizeof(T));
    // A zero byte count leaves the buffer empty and reports failure.
    if (bytes == 0) return false;
    allocation_ = reinterpret_cast<T*>(NewPtrClear(bytes));
    if (!allocation_) return false;
    owned_ = true;
    data_ = allocation_;
    return true;
}

template <class T>
void ABuffer<T>::Deallocate() {
    if (owned_ && allocation_) DisposePtr(allocation_);
    allocation_ = nullptr;
    data_ = nullptr;
    owned_ = false;
}

template class ABuffer<unsigned char>;

// ---------------------------------------------------------------------------------------------

APixmap::APixmap(int16 imageMode, const VRect& bounds, int16 planes, int32 depth, int32 padding)
    : imageMode_(imageMode), bounds_(bounds), padding_(std::max(padding, 0)), planes_(0) {
    if (depth == 0) depth = 8;
    // A plane count that does not fit the field leaves the pixmap without planes, so it never
    // gets memory rather than getting the wrong amount.
    if (planes > 0 && planes <= std::numeric_limits<int8>::max()) planes_ = int8(planes);
    desc_.depth = depth;
    desc_.colBits = depth;
    // Inverted bounds count as zero width rather than a negative one.
    const int64 width = std::max<int64>(0, int64(bounds.right) - bounds.left);
    // Each row carries the border on both sides, e.g. width 100, padding 2, depth 8: (100 + 4) * 8
    // = 832 bits, which is 104 bytes.
    const int64 rowBits = (width + 2 * int64(padding_)) * depth;
    // Skips padding whole rows plus padding pixels, e.g. (832 + 8) * 2 = 1680 bits = 210 bytes,
    // which lands on the first inner pixel.
    const int64 bitOffset = (rowBits + depth) * padding_;
    // On overflow or a non-positive depth, rowBits stays at its zero initial value, so ChannelSize
    // gives 0 and no memory can be allocated.
    if (depth > 0 && rowBits <= std::numeric_limits<int32>::max() && bitOffset <= std::numeric_limits<int32>::max()) {
        desc_.rowBits = int32(rowBits);
        desc_.bitOffset = int32(bitOffset);
    }
}

APixmap::~APixmap() {
    // desc_ only borrows the buffer's memory, so its pointer is cleared before that memory goes.
    desc_.data = nullptr;
    buffer_.Deallocate();
}

size_t APixmap::ChannelSize() const {
    // Border rows above and below are included, e.g. height 50 with padding 2 gives 54 rows.
    const int64 height = std::max<int64>(0, int64(bounds_.bottom) - bounds_.top) + 2 * int64(padding_);
    // Rounded up so that rows of less than a byte still fit the plane.
    return (size_t(height) * size_t(desc_.rowBits) + 7) / 8;
}

void APixmap::Allocate() {
    // Memory is made once; later calls keep the existing samples.
    if (buffer_.Data()) return;
    // All planes share one block, plane p starting p * ChannelSize bytes in.
    buffer_.Allocate(checkedBufferSize(size_t(planes_), ChannelSize()));
}

unsigned char* APixmap::PlaneData(int plane) const {
    if (!buffer_.Data() || plane < 0 || plane >= planes_) return nullptr;
    // bitOffset / 8 skips the border, e.g. 210 bytes in the example above.
    return buffer_.Data() + size_t(plane) * ChannelSize() + size_t(desc_.bitOffset) / 8;
}

unsigned char* APixmap::Data() {
    Allocate();
    return PlaneData(0);
}

PixelMemoryDesc APixmap::MemoryDescription() {
    Allocate();
    // The pointer is the block start, border included; the host finds the first pixel through
    // bitOffset.
    desc_.data = buffer_.Data();
    return desc_;
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr uint32 kFull16 = 32768;  // the host's 16-bit white

bool wholeSamples(const APixmap* p) { return p->Depth() == 8 || p->Depth() == 16; }
uint32 fullScale(const APixmap* p) { return p->Depth() == 16 ? kFull16 : 255; }
// A sample from one full scale to another, to the nearest step.
uint32 rescale(uint32 v, uint32 from, uint32 to) { return from == to ? v : uint32((uint64_t(v) * to + from / 2) / from); }

bool sameRect(const VRect& a, const VRect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

VRect intersect(const VRect& a, const VRect& b) {
    return VRect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
}

// One plane of a pixmap, addressed by document coordinates; writable when made from a mutable one.
class PlaneAccess {
public:
    PlaneAccess(const APixmap* pix, int plane) : read_(pix), plane_(plane), left_(pix->Bounds().left), top_(pix->Bounds().top) {}
    // set may only be used on an access built from a mutable pixmap, since the const constructor
    // leaves write_ null.
    PlaneAccess(APixmap* pix, int plane) : PlaneAccess(static_cast<const APixmap*>(pix), plane) { write_ = pix; }
    uint32 get(int32 x, int32 y) const { return read_->Sample(plane_, x - left_, y - top_); }
    void set(int32 x, int32 y, uint32 v) const { write_->SetSample(plane_, x - left_, y - top_, v); }

private:
    const APixmap* read_;
    APixmap* write_ = nullptr;
    int plane_;
    int32 left_, top_;
};

// Raises plane 3 of `pix` to at least value(x, y) over the whole bounds.
template <class Value>
void raiseTransparency(APixmap* pix, Value value) {
    // Callers check for at least 4 planes and 8- or 16-bit samples before this runs.
    const PlaneAccess alpha(pix, 3);
    const VRect& b = pix->Bounds();
    for (int32 y = b.top; y < b.bottom; ++y)
        for (int32 x = b.left; x < b.right; ++x) alpha.set(x, y, std::max(alpha.get(x, y), value(x, y)));
}

}  // namespace

bool Copy(APixmap* dst, const APixmap* src) {
    // src must already hold pixels, while dst is allocated here if needed.
    if (!dst || !src || !src->HasMemory()) return false;
    if (dst->RowBits() != src->RowBits() || dst->Height() != src->Height() || dst->Width() != src->Width() ||
        dst->Planes() != src->Planes() || dst->ChannelSize() != src->ChannelSize())
        return false;
    dst->Allocate();
    if (!dst->HasMemory()) return false;
    // The layouts match, so one copy moves every plane including its border.
    std::memcpy(dst->Memory(), src->Memory(), size_t(dst->Planes()) * dst->ChannelSize());
    return true;
}

void JustFillWithMask(APixmap* pix, uint8 value) {
    if (!pix || pix->Planes() < 4 || !wholeSamples(pix)) return;
    pix->Allocate();
    if (!pix->HasMemory()) return;
    // The byte is brought to the pixmap's own scale, e.g. 128 on a 16-bit pixmap gives (128 *
    // 32768 + 127) / 255 = 16448.
    const uint32 v = rescale(value, 255, fullScale(pix));
    raiseTransparency(pix, [v](int32, int32) { return v; });
}

void MergeWithMask(APixmap* dst, APixmap* mask) {
    if (!dst || !mask || dst->Planes() < 4 || mask->Planes() < 1) return;
    // The mask is read at the same document positions, so it must cover exactly dst's bounds.
    if (!sameRect(dst->Bounds(), mask->Bounds()) || !wholeSamples(dst) || !wholeSamples(mask)) return;
    dst->Allocate();
    if (!dst->HasMemory() || !mask->HasMemory()) return;
    const PlaneAccess m(mask, 0);
    const uint32 from = fullScale(mask), to = fullScale(dst);
    raiseTransparency(dst, [&](int32 x, int32 y) { return rescale(m.get(x, y), from, to); });
}

bool CopyWithMask(APixmap* dst, const APixmap* src, const APixmap* mask, const VRect& rect) {
    if (!dst || !src || !mask) return false;
    // Only the rectangle's size is checked here; its position is trimmed by the intersection
    // below.
    if (rect.bottom - rect.top > dst->Height() || rect.right - rect.left > dst->Width()) return false;
    if (!sameRect(mask->Bounds(), src->Bounds()) || mask->Planes() < 1) return false;
    if (!wholeSamples(dst) || dst->Depth() != src->Depth() || !wholeSamples(mask)) return false;
    dst->Allocate();
    if (!dst->HasMemory() || !src->HasMemory() || !mask->HasMemory()) return false;

    // With no overlap, top >= bottom or left >= right, and the loops run zero times.
    const VRect area = intersect(intersect(rect, dst->Bounds()), src->Bounds());
    // Only the colour planes are blended; the transparency plane is left for MergeWithMask.
    const int planes = std::min({int(dst->Planes()), int(src->Planes()), 3});
    const PlaneAccess m(mask, 0);
    // The mask's own full scale is the divisor, so an 8-bit mask can drive 16-bit colour planes.
    const int64 full = fullScale(mask);
    for (int p = 0; p < planes; ++p) {
        const PlaneAccess d(dst, p), s(src, p);
        for (int32 y = area.top; y < area.bottom; ++y)
            for (int32 x = area.left; x < area.right; ++x) {
                // E.g. an 8-bit mask of 128 with d = 100 and s = 200 gives 100 + 100 * 128 / 255 =
                // 150, and with d = 200 and s = 100 it gives 200 - 50 = 150.
                const int64 dv = d.get(x, y);
                // Integer division truncates toward zero, also for a negative difference.
                d.set(x, y, uint32(dv + (int64(s.get(x, y)) - dv) * int64(m.get(x, y)) / full));
            }
    }
    return true;
}

bool FillWithColor(APixmap* pix, const _t_ADMRGBColor& colour) {
    if (!pix) return false;
    pix->Allocate();
    if (!pix->HasMemory()) return false;
    // When the colour cannot be brought into the pixmap's mode, the plain RGB values are used.
    int16 components[4] = {int16(colour.red >> 8), int16(colour.green >> 8), int16(colour.blue >> 8), 0};
    ConvertRgbColor(colour, components, pix->ImageMode());
    const size_t size = pix->ChannelSize();
    // Planes beyond the fourth keep their zero fill.
    for (int i = 0; i < std::min<int>(pix->Planes(), 4); ++i) {
        unsigned char* plane = pix->Memory() + size_t(i) * size;
        // Only the low byte of each converted component is used.
        const uint8 value = uint8(components[i] & 0xFF);
        if (pix->Depth() == 16) {
            const uint16 wide = uint16(rescale(value, 255, kFull16));
            // An odd trailing byte of the plane is left untouched.
            for (size_t k = 0; k + 1 < size; k += 2) std::memcpy(plane + k, &wide, sizeof wide);
        } else {
            // Every depth other than 16 takes this byte fill.
            std::memset(plane, value, size);
        }
    }
    return true;
}

bool ConvertRgbColor(const _t_ADMRGBColor& colour, int16 components[4], int16 mode) {
    // These modes have no colour space here, so the components stay as the caller set them.
    if (mode == plugInModeMultichannel || mode == plugInModeDuotone) return false;
    CSSetColor(components, int16(colour.red >> 8), int16(colour.green >> 8), int16(colour.blue >> 8), 0);
    return ConvertColor(components, plugInModeRGBColor, mode);
}

namespace {
// Any mode not listed here, RGB included, is treated as RGB space.
int16 colourSpaceOf(int16 mode) {
    switch (mode) {
        case plugInModeGrayScale: return plugIncolorServicesGraySpace;
        case plugInModeCMYKColor: return plugIncolorServicesCMYKSpace;
        case plugInModeHSLColor: return plugIncolorServicesHSLSpace;
        case plugInModeHSBColor: return plugIncolorServicesHSBSpace;
        case plugInModeLabColor: return plugIncolorServicesLabSpace;
        default: return plugIncolorServicesRGBSpace;
    }
}
}  // namespace

bool ConvertColor(int16 components[4], int16 fromMode, int16 toMode) {
    // Without the filter record there are no colour services, and the components are left
    // unchanged.
    if (!gFilterRecord) return false;
    return HostCSConvertColor(gFilterRecord->colorServices, colourSpaceOf(fromMode), colourSpaceOf(toMode),
                              components) == noErr;
}
