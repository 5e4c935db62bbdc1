#include "texture.h"

#include "../platform/memory.h"
#include "engine_state.h"

TMyTexture::~TMyTexture() {
    DisposePtr(data);
    data = nullptr;
    width = height = 0;
}

bool TMyTexture::Construct(int32_t w, int32_t h, int32_t c) {
    if (data && width == w && height == h && channels == c) return false;
    DisposePtr(data);
    data = nullptr;
    width = w;
    height = h;
    channels = c;
    reserved = 0;
    if (w > 0 && h > 0 && c > 0) {
        const size_t bytes = checkedBufferSize(size_t(w), size_t(h), size_t(c));
        if (bytes) data = reinterpret_cast<uint8_t*>(NewPtr(bytes));
    }
    return true;
}

void DropPaperTexture() {
    delete surfTexture;
    surfTexture = nullptr;
}
