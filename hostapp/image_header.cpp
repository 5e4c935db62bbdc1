#include "image_header.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillmark {

namespace {

uint32_t bigEndian(const uint8_t* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}

// The bytes a document keeps a pixel in, for FreeImage's kind of bitmap: 1- and 4-bit images
// become 8-bit, 16-bit colour becomes 24-bit.
uint32_t documentBytes(FREE_IMAGE_TYPE type, unsigned bpp) {
    switch (type) {
        case FIT_BITMAP: return bpp <= 8 ? 1 : bpp <= 24 ? 3 : 4;
        case FIT_UINT16: return 2;
        case FIT_RGB16: return 6;
        case FIT_RGBA16: return 8;
        // Kinds the host refuses once they are decoded; their size is checked all the same.
        default: return std::max(1u, bpp / 8);
    }
}

// GIF: the first image descriptor, which the reader decodes, after the screen descriptor, its
// colour table and any extensions. Every index takes one byte a pixel.
bool readGifHeader(const ByteSource& in, ImageHeader& header) {
    uint8_t screen[13];
    if (!in.read(0, screen, sizeof screen) || std::memcmp(screen, "GIF", 3) != 0) return false;
    uint64_t at = sizeof screen;
    if (screen[10] & 0x80) at += 3 * (uint64_t(2) << (screen[10] & 7));
    for (uint8_t block = 0; in.read(at, &block, 1);) {
        if (block == 0x2C) {
            uint8_t d[8];
            if (!in.read(at + 1, d, sizeof d)) return false;
            header.width = d[4] | d[5] << 8;
            header.height = d[6] | d[7] << 8;
            header.documentBytesPerPixel = 1;
            return true;
        }
        if (block != 0x21) return false;
        // An extension: its label, then sub-blocks of a length byte and that many bytes, up to an empty one.
        at += 2;
        for (uint8_t length = 1; length != 0; at += 1 + length)
            if (!in.read(at, &length, 1)) return false;
    }
    return false;
}

// The image size a JPEG 2000 codestream's SIZ segment declares. OpenJPEG decodes every component
// into 32-bit samples before FreeImage makes its bitmap.
bool readCodestreamHeader(const ByteSource& in, uint64_t at, ImageHeader& header) {
    // SOC, SIZ, its length and capabilities, the image and tile grids, the component count and
    // the first component's precision.
    uint8_t siz[43];
    if (!in.read(at, siz, sizeof siz) || bigEndian(siz, 4) != 0xFF4FFF51) return false;
    const uint32_t xsiz = bigEndian(siz + 8, 4), ysiz = bigEndian(siz + 12, 4);
    const uint32_t xo = bigEndian(siz + 16, 4), yo = bigEndian(siz + 20, 4);
    const uint32_t components = bigEndian(siz + 40, 2), precision = siz[42];
    if (xo >= xsiz || yo >= ysiz || components == 0) return false;
    header.width = xsiz - xo;
    header.height = ysiz - yo;
    header.documentBytesPerPixel = std::min<uint32_t>(components, 4) * ((precision & 0x7F) >= 8 ? 2 : 1);
    header.decoderBytesPerPixel = 4 * components;
    return true;
}

// JP2: the codestream box (jp2c) among the file's top-level boxes; its SIZ is what is decoded,
// whatever the image header box says.
bool readJp2Header(const ByteSource& in, ImageHeader& header) {
    uint64_t at = 0;
    for (int boxes = 0; boxes < 1024; ++boxes) {
        uint8_t box[16];
        if (!in.read(at, box, 8)) return false;
        uint64_t length = bigEndian(box, 4), start = 8;
        if (length == 1) {
            if (!in.read(at + 8, box + 8, 8)) return false;
            length = uint64_t(bigEndian(box + 8, 4)) << 32 | bigEndian(box + 12, 4);
            start = 16;
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0) return readCodestreamHeader(in, at + start, header);
        if (length < start) return false;  // 0: the last box, reaching the end of the file
        at += length;
    }
    return false;
}

}  // namespace

bool ByteSource::read(uint64_t offset, void* into, size_t n) const {
    if (!file_) {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        std::memcpy(into, bytes_.data() + offset, n);
        return true;
    }
    return fseeko(file_, off_t(offset), SEEK_SET) == 0 && std::fread(into, 1, n, file_) == n;
}

bool headerComesFirst(FREE_IMAGE_FORMAT fif) {
    return FreeImage_FIFSupportsNoPixels(fif) || fif == FIF_GIF || fif == FIF_J2K || fif == FIF_JP2 ||
           fif == FIF_KOALA;
}

bool readImageHeader(FREE_IMAGE_FORMAT fif, const ByteSource& bytes, const std::function<FIBITMAP*(int)>& loadHeader,
                     ImageHeader& header) {
    header = ImageHeader{};
    switch (fif) {
        case FIF_GIF: return readGifHeader(bytes, header);
        case FIF_J2K: return readCodestreamHeader(bytes, 0, header);
        case FIF_JP2: return readJp2Header(bytes, header);
        case FIF_KOALA:  // a Commodore 64 picture: always 320 x 200
            header = ImageHeader{320, 200, 3, 0};
            return true;
        default: break;
    }
    if (!FreeImage_FIFSupportsNoPixels(fif)) return false;
    const std::unique_ptr<FIBITMAP, decltype(&FreeImage_Unload)> dib(loadHeader(FIF_LOAD_NOPIXELS), FreeImage_Unload);
    if (!dib) return false;
    header.width = FreeImage_GetWidth(dib.get());
    header.height = FreeImage_GetHeight(dib.get());
    header.documentBytesPerPixel = documentBytes(FreeImage_GetImageType(dib.get()), FreeImage_GetBPP(dib.get()));
    return true;
}

}  // namespace quillmark
