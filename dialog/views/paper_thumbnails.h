// The paper strip's thumbnails: the small RGB bitmap they pass through, the three ways one is
// drawn ("None", "Solid", a paper image) and the cache of paper thumbnails in Papers/Thumb/.
#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>

inline constexpr int32_t DefThumbBmpWidth = 61;
inline constexpr int32_t DefThumbBmpHeight = 61;
inline constexpr int32_t kThumbCaptionRows = 10;  // the caption band at the bottom of a thumbnail

// A small RGB bitmap. Its 8-bit buffer holds three bytes a pixel, rows packed, the bottom row
// first; the bytes are B, G, R when the strip drew it and R, G, B when read from a file.
class TBmpColor {
public:
    TBmpColor() = default;
    ~TBmpColor();
    TBmpColor(const TBmpColor&) = delete;
    TBmpColor& operator=(const TBmpColor&) = delete;

    // Reads a BMP file of exactly wantWidth x wantHeight pixels. Nothing in the file is trusted:
    // only an information header of 40 bytes, no compression, 8 or 24 bits a pixel, a positive
    // (bottom-up) size equal to the one wanted and a file long enough for its rows are read.
    // Anything else leaves the bitmap empty. True when pixels were read.
    bool Construct(const char* path, int32_t wantWidth = DefThumbBmpWidth, int32_t wantHeight = DefThumbBmpHeight);
    // Sizes the bitmap and gives it a zeroed 8-bit buffer; false (and empty) when out of memory.
    bool Allocate(int32_t w, int32_t h);
    void FreeData();

    size_t rowBytes() const { return size_t(width) * 3; }

    uint16_t* data16 = nullptr;  // R, G, B of each pixel as 8-bit value x 256 (files only)
    uint8_t* data8 = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// One cell's picture.
struct TThumbCont {
    // Makes the image from the bitmap: bytes R, G, B when rgb is set, else B, G, R. A bitmap
    // without pixels leaves no image.
    void hBmpToImage(const TBmpColor& bitmap, bool rgb);

    QImage image;  // RGB, top row first; null when there is none
    QRect bounds;
    int32_t width = 0;
    int32_t height = 0;
};

// The three renderers: each makes a 61 x 61 bitmap (B, G, R, bottom row first) with a caption.
bool DrawNoEffect(TBmpColor& bitmap);
bool DrawSolid(TBmpColor& bitmap, uint32_t color);  // color 0x00BBGGRR
// Loads Papers/<name> and shows the centre of it at one to two image pixels a thumbnail pixel.
// False when the image cannot be had.
bool RasterFreeImage(TBmpColor& bitmap, const char* name);

// The cache file of a paper: Papers/Thumb/<name>.bmp; empty when name is empty, is not a bare
// file name, or the path does not fit.
void GenerateThumbName(const char* name, char* path, size_t capacity);

// True for the list's fixed entries, which are drawn, never cached.
bool IsNoneEntry(const char* name);
bool IsSolidEntry(const char* name);

// A paper's thumbnail: from its cache file when that is a readable 61 x 61 bitmap at least as new
// as the paper, else drawn from the paper and written to the cache (whole, or not at all).
// "None" and "Solid" are drawn. False when the paper image cannot be had.
bool MakeThumbnail(const char* name, uint32_t solidColor, TThumbCont& thumb);
