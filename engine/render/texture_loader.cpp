#include "texture_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "../platform/alerts.h"
#include "../platform/memory.h"
#include "engine_state.h"

char _WrappedName[128];

namespace {

// FreeImage is set up once for the life of the plug-in: its message handler points into this
// file, so it is withdrawn again before the plug-in's code can go away.
struct ImageLibrary {
    ImageLibrary() {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(FreeImageErrorHandler);
    }
    ~ImageLibrary() {
        FreeImage_SetOutputMessage(nullptr);
        FreeImage_DeInitialise();
    }
};
const ImageLibrary gImageLibrary;

// Messages the library has reported so far; a load that adds none failed without saying why.
unsigned gLibraryMessages = 0;

// Paper images are small; anything beyond these is refused before a buffer is sized from it.
constexpr unsigned kMaxImageSide = 65535;
constexpr size_t kMaxImagePixels = size_t(1) << 28;

constexpr const char* kTruncatedImage = "The image file is incomplete";
constexpr const char* kUnreadableImage = "The image file cannot be read";
constexpr const char* kTooLargeImage = "The image is too large";
constexpr const char* kNoColourImage = "The image's pixel type cannot be shown as colour";

// The file under a load, with what the decoder asked of it. Decoders that do not check their
// reads fill the missing part of a cut file with whatever their buffers held; the reads tell.
struct WatchedFile {
    FILE* fp = nullptr;
    bool emptyRead = false;  // a read found nothing left: the decoder wanted more than the file has
    int shortReads = 0;      // reads that found less than asked for
};

unsigned DLL_CALLCONV watchedRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* file = static_cast<WatchedFile*>(handle);
    const size_t wanted = size_t(size) * size_t(count);
    if (wanted == 0) return 0;
    const size_t got = std::fread(buffer, 1, wanted, file->fp);
    if (got < wanted) {
        ++file->shortReads;
        if (got == 0) file->emptyRead = true;
    }
    return unsigned(got / size);
}

int DLL_CALLCONV watchedSeek(fi_handle handle, long offset, int origin) {
    return std::fseek(static_cast<WatchedFile*>(handle)->fp, offset, origin);
}

long DLL_CALLCONV watchedTell(fi_handle handle) { return std::ftell(static_cast<WatchedFile*>(handle)->fp); }

// Run-length TARGA data is read through a cache whose last fill may come up short at the end of
// a whole file; only a decoder that comes back for more after that has met a cut.
bool targaRunLength(FILE* fp) {
    if (std::fseek(fp, 2, SEEK_SET) != 0) return false;
    const int type = std::fgetc(fp);
    return type == 9 || type == 10 || type == 11;
}

// BMP and uncompressed TARGA decoders read exactly what the pixels need: any short read is a cut.
bool shortReadIsCut(FREE_IMAGE_FORMAT format, FILE* fp) {
    return format == FIF_BMP || (format == FIF_TARGA && !targaRunLength(fp));
}

}  // namespace

void FreeImageErrorHandler(FREE_IMAGE_FORMAT format, const char* message) {
    ++gLibraryMessages;
    char text[512] = "";
    const char* name = format != FIF_UNKNOWN ? FreeImage_GetFormatFromFIF(format) : nullptr;
    if (name) std::snprintf(text, sizeof(text), "%s Format is unsupported\n", name);
    if (message) std::strncat(text, message, 255);
    DebugAlert(text);
}

void ReportUnopenableImage(const char* name) {
    char message[400];
    std::snprintf(message, sizeof message, "FreeImage_Load: failed to open file %s", name ? name : "");
    FreeImageErrorHandler(name ? FreeImage_GetFIFFromFilename(name) : FIF_UNKNOWN, message);
}

FIBITMAP* GenericLoader(const char* path, int flags) {
    if (!path || !*path) return nullptr;
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path);
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return nullptr;

    FreeImage_SetOutputMessage(FreeImageErrorHandler);
    WatchedFile file;
    file.fp = std::fopen(path, "rb");
    if (!file.fp) {
        FreeImage_OutputMessageProc(format, "FreeImage_Load: failed to open file %s", path);
        return nullptr;
    }
    FreeImageIO io{watchedRead, nullptr, watchedSeek, watchedTell};
    const unsigned messagesBefore = gLibraryMessages;
    FIBITMAP* dib = FreeImage_LoadFromHandle(format, &io, &file, flags);
    const bool cut = file.emptyRead || file.shortReads > 1 || (file.shortReads == 1 && shortReadIsCut(format, file.fp));
    std::fclose(file.fp);
    if (dib && !cut) return dib;
    if (dib) FreeImage_Unload(dib);
    if (gLibraryMessages == messagesBefore) FreeImage_OutputMessageProc(format, cut ? kTruncatedImage : kUnreadableImage);
    return nullptr;
}

bool RasterOneFreeImageAs32bit(uint8_t*& bytes, int32_t& width, int32_t& height, const char* path) {
    bytes = nullptr;
    if (!path || !*path) return false;
    FIBITMAP* dib = GenericLoader(path, 0);
    if (!dib) return false;
    FIBITMAP* dib32 = FreeImage_ConvertTo32Bits(dib);
    if (!dib32) {
        FreeImage_Unload(dib);
        FreeImage_OutputMessageProc(FIF_UNKNOWN, kNoColourImage);
        return false;
    }
    const unsigned w = FreeImage_GetWidth(dib32);
    const unsigned h = FreeImage_GetHeight(dib32);
    const unsigned pitch = FreeImage_GetPitch(dib32);
    const unsigned bpp = FreeImage_GetBPP(dib32);
    const BYTE* bits = FreeImage_GetBits(dib32);
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide || size_t(w) * h > kMaxImagePixels) {
        FreeImage_OutputMessageProc(FIF_UNKNOWN, kTooLargeImage);
    } else if (bits && bpp == 32 && pitch >= 4 * w) {
        bytes = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(w, h, 4)));
    }
    if (bytes) {
        // FreeImage keeps the bottom row first, each pixel in the platform's BGRA order.
        for (unsigned y = 0; y < h; ++y) {
            const BYTE* in = bits + size_t(y) * pitch;
            uint8_t* out = bytes + size_t(h - 1 - y) * w * 4;
            for (unsigned x = 0; x < w; ++x, in += 4, out += 4) {
                out[0] = in[FI_RGBA_RED];
                out[1] = in[FI_RGBA_GREEN];
                out[2] = in[FI_RGBA_BLUE];
                out[3] = in[FI_RGBA_ALPHA];
            }
        }
        width = int32_t(w);
        height = int32_t(h);
    }
    FreeImage_Unload(dib32);
    FreeImage_Unload(dib);
    return bytes != nullptr;
}

bool RasterImgAsTMyTexture32(TMyTexture*& tex, const char* path) {
    if (!path || !*path) return false;
    FreeImage_SetOutputMessage(FreeImageErrorHandler);
    uint8_t* rgba = nullptr;
    int32_t w = 0, h = 0;
    if (!RasterOneFreeImageAs32bit(rgba, w, h, path)) return false;
    auto* loaded = new (std::nothrow) TMyTexture;
    if (loaded) loaded->Construct(w, h, 4);
    if (!loaded || !loaded->data) {
        delete loaded;
        DisposePtr(rgba);
        return false;
    }
    const size_t pixels = size_t(w) * size_t(h);
    for (int c = 0; c < 4; ++c) {
        uint8_t* plane = loaded->channel(c);
        for (size_t i = 0; i < pixels; ++i) plane[i] = rgba[4 * i + c];
    }
    DisposePtr(rgba);
    delete tex;
    tex = loaded;
    return true;
}

bool RasterImgTill(TMyTexture*& tex, const char* path, int32_t startI, int32_t startJ, int32_t width,
                   int32_t height, float scale) {
    if (!path || !*path) return false;
    TMyTexture* loaded = nullptr;
    if (!RasterImgAsTMyTexture32(loaded, path)) return false;
    delete tex;
    tex = new (std::nothrow) TMyTexture;
    if (tex) tex->Construct(width, height, 4);
    float f = scale >= 100 ? 1 - (scale - 100) / 400 : 1 + (100 - scale) / 100;
    f = f * ScaleF;
    // The paper lies on the picture: pixel (x, y) of the texture is the picture's (startI + x, startJ + y).
    const bool tiled = Tilling(tex, loaded, f, f, 0, 0, startI, startJ);
    delete loaded;
    if (!tiled) {
        // A texture that holds no tiled paper must not be drawn from: without one the canvas
        // gets white paper, and the next render tries again.
        DebugAlert("Tilling Fail");
        delete tex;
        tex = nullptr;
        return false;
    }
    return true;
}

bool SaveBMP(const uint8_t* pixels, int32_t width, int32_t height, int32_t, const char* path) {
    if (!pixels || !path || !*path || width <= 0 || height <= 0) return false;
    const size_t rowSize = (size_t(width) * 24 + 31) / 32 * 4;
    const size_t pixelBytes = checkedBufferSize(rowSize, size_t(height));
    if (!pixelBytes || pixelBytes > 0xFFFFFFFFu - 54) return false;
    const size_t fileSize = pixelBytes + 54;
    auto* file = reinterpret_cast<uint8_t*>(NewPtrClear(fileSize));
    if (!file) return false;

    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(fileSize));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    const size_t rowBytes = size_t(width) * 3;
    for (size_t y = 0; y < size_t(height); ++y) std::memcpy(file + 54 + y * rowSize, pixels + y * rowBytes, rowBytes);

    // Readers must never see half a file: write beside it, then rename over it.
    char temporary[4096];
    if (std::snprintf(temporary, sizeof(temporary), "%s.%ld.tmp", path, long(getpid())) >= int(sizeof(temporary))) {
        DisposePtr(file);
        return false;
    }
    unlink(temporary);
    bool ok = false;
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        size_t done = 0;
        while (done < fileSize) {
            const ssize_t n = write(fd, file + done, fileSize - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        ok = done == fileSize;
        if (close(fd) != 0) ok = false;
        if (ok) ok = std::rename(temporary, path) == 0;
        if (!ok) unlink(temporary);
    }
    DisposePtr(file);
    return ok;
}

const char* WrapNoExtention(const char* name) {
    if (!name) return nullptr;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return name;
    size_t n = size_t(dot - name);
    if (n > sizeof(_WrappedName) - 1) {
        // Too long a stem is cut, but never inside a UTF-8 character.
        n = sizeof(_WrappedName) - 1;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(_WrappedName, name, n);
    _WrappedName[n] = '\0';
    return _WrappedName;
}
