// Planar 8-bit images of one to five channels; the cached paper texture is one.
#pragma once

#include <cstddef>
#include <cstdint>

class TMyTexture {
public:
    TMyTexture() = default;
    ~TMyTexture();
    TMyTexture(const TMyTexture&) = delete;
    TMyTexture& operator=(const TMyTexture&) = delete;

    // Makes room for width x height x channels bytes (content undefined). Returns false and keeps
    // the buffer when the texture already has that shape and data. A failed allocation leaves
    // data empty; callers check it.
    bool Construct(int32_t width, int32_t height, int32_t channels);

    uint8_t* channel(int c) { return data + size_t(c) * size_t(width) * size_t(height); }
    const uint8_t* channel(int c) const { return data + size_t(c) * size_t(width) * size_t(height); }

    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    uint8_t flags[4] = {0, 0, 0, 0};  // flag 0: filled by a successful tiling
    uint8_t* data = nullptr;          // planar: channel c at c * width * height, rows top-down
    int32_t reserved = 0;
};

// Fills every channel of dst from src, repeating src endlessly in both directions: destination
// pixel (x, y) samples src bilinearly at ((firstX + x) * scaleX + offsetX, (firstY + y) * scaleY +
// offsetY); a destination that is a part of a larger picture gives its first pixel's position
// there. False when the two textures do not match (channel count 1..5, both at least 1 x 1 with
// data).
bool Tilling(TMyTexture* dst, const TMyTexture* src, float scaleX, float scaleY, float offsetX, float offsetY,
             int32_t firstX = 0, int32_t firstY = 0);

// Drops the cached paper texture (the next paper fill reloads it).
void DropPaperTexture();
