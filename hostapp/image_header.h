// The size an image declares in its header, read before any of its pixels are decoded: through
// FreeImage's header-only loading where its reader has one, and by reading the header ourselves
// for GIF and JPEG 2000, whose readers have none.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

namespace quillmark {

struct ImageHeader {
    uint64_t width = 0, height = 0;
    // What the pixels cost: in the host's document, and in the decoder while it decodes (beside
    // the bitmap it hands over).
    uint32_t documentBytesPerPixel = 0;
    uint32_t decoderBytesPerPixel = 0;

    uint64_t pixels() const { return width * height; }
};

// Bytes of a file or of memory, read at an offset.
class ByteSource {
public:
    explicit ByteSource(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb")) {}
    explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}
    ~ByteSource() {
        if (file_) std::fclose(file_);
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // True when all `n` bytes at `offset` were read.
    bool read(uint64_t offset, void* into, size_t n) const;

private:
    std::FILE* file_ = nullptr;
    std::string_view bytes_;
};

// True when the size of images of this format can be read before their pixels.
bool headerComesFirst(FREE_IMAGE_FORMAT fif);

// Reads the header of an image of format `fif`: FreeImage's header-only load (`loadHeader` gets
// the load flags and returns the bitmap, which is freed here), or our own reading of `bytes`.
// False when the header cannot be read.
bool readImageHeader(FREE_IMAGE_FORMAT fif, const ByteSource& bytes, const std::function<FIBITMAP*(int)>& loadHeader,
                     ImageHeader& header);

}  // namespace quillmark
