// quillmark-decode: decodes one picture with FreeImage inside the limits its caller gives and
// hands the pixels back in the caller's memfd (decode_protocol.h). Its caller has opened the
// picture (descriptor 3) and made the reply (descriptor 4); the program confines itself before it
// reads a byte of the picture, so that whatever the library does with a hostile file ends in this
// process: a signal, a limit reached, or a refusal with the library's message.
//
//   quillmark-decode document|rgba PNG|JPEG|TIFF|BMP|TARGA|GIF ADDRESS-SPACE CPU-SECONDS
#include <FreeImage.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "decode_protocol.h"
#include "sandbox.h"

namespace dp = quillmark::decodeprotocol;

namespace {

enum ExitCode { kReplied = 0, kUsage = 2, kNoSandbox = 3, kNoReply = 4 };

// The library's first message in this decode, and the format it named.
char gMessage[dp::kMessageBytes];
int gMessageFormat = FIF_UNKNOWN;
bool gMessageGiven = false;

void keepMessage(FREE_IMAGE_FORMAT format, const char* message) {
    if (gMessageGiven || !message) return;
    // FreeImage asks libtiff for EXIF tags that the system's libtiff does not list; those
    // messages say nothing about the file.
    if (std::strstr(message, "unknown tag")) return;
    gMessageGiven = true;
    gMessageFormat = format;
    std::snprintf(gMessage, sizeof gMessage, "%s", message);
}

// The picture, read with pread from descriptor 3; what the decoder asked of it is counted. Some
// decoders do not check their reads and fill the missing part of a cut file with whatever their
// buffers held; the reads tell.
struct Input {
    uint64_t size = 0;
    uint64_t at = 0;
    bool emptyRead = false;
    int shortReads = 0;
};

unsigned DLL_CALLCONV readInput(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* in = static_cast<Input*>(handle);
    const size_t wanted = size_t(size) * size_t(count);
    if (wanted == 0) return 0;
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = pread(dp::kInputFd, static_cast<char*>(buffer) + got, wanted - got, off_t(in->at + got));
        if (n <= 0) break;
        got += size_t(n);
    }
    in->at += got;
    if (got < wanted) {
        ++in->shortReads;
        if (got == 0) in->emptyRead = true;
    }
    return unsigned(got / size);
}

int DLL_CALLCONV seekInput(fi_handle handle, long offset, int origin) {
    auto* in = static_cast<Input*>(handle);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? int64_t(in->at) : int64_t(in->size);
    const int64_t to = base + offset;
    if (to < 0) return -1;
    in->at = uint64_t(to);
    return 0;
}

long DLL_CALLCONV tellInput(fi_handle handle) { return long(static_cast<Input*>(handle)->at); }

FREE_IMAGE_FORMAT formatNamed(std::string_view name) {
    if (name == "PNG") return FIF_PNG;
    if (name == "JPEG") return FIF_JPEG;
    if (name == "TIFF") return FIF_TIFF;
    if (name == "BMP") return FIF_BMP;
    if (name == "TARGA") return FIF_TARGA;
    if (name == "GIF") return FIF_GIF;
    return FIF_UNKNOWN;
}

bool number(const char* text, uint64_t& value) {
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

// The flags the host reads its inputs with: separated TIFFs stay CMYK, PNG samples as stored,
// JPEG with the accurate transform. Papers are read plainly.
int loadFlags(FREE_IMAGE_FORMAT fif, dp::Mode mode) {
    if (mode == dp::Mode::Rgba) return 0;
    switch (fif) {
        case FIF_TIFF: return TIFF_CMYK;
        case FIF_PNG: return PNG_IGNOREGAMMA;
        case FIF_JPEG: return JPEG_ACCURATE;
        default: return 0;
    }
}

// Run-length TARGA data is read through a cache whose last fill may come up short at the end of
// a whole file; only a decoder that comes back for more after that has met a cut.
bool targaRunLength() {
    uint8_t type = 0;
    return pread(dp::kInputFd, &type, 1, 2) == 1 && (type == 9 || type == 10 || type == 11);
}

// BMP and uncompressed TARGA decoders read exactly what the pixels need: any short read is a cut.
bool shortReadIsCut(FREE_IMAGE_FORMAT format) {
    return format == FIF_BMP || (format == FIF_TARGA && !targaRunLength());
}

// Brings the bitmap kinds the host does not keep to one it does: 1- and 4-bit images become
// 8-bit, 16-bit colour becomes 24-bit, an inverted grey ramp becomes a normal one.
FIBITMAP* normalised(FIBITMAP* dib) {
    if (FreeImage_GetImageType(dib) != FIT_BITMAP) return dib;
    const unsigned bpp = FreeImage_GetBPP(dib);
    FIBITMAP* to = dib;
    if (bpp == 1 || bpp == 4) to = FreeImage_ConvertTo8Bits(dib);
    else if (bpp == 16) to = FreeImage_ConvertTo24Bits(dib);
    if (to != dib) FreeImage_Unload(dib);
    if (to && FreeImage_GetBPP(to) == 8 && FreeImage_GetColorType(to) == FIC_MINISWHITE) {
        FIBITMAP* grey = FreeImage_ConvertToGreyscale(to);
        FreeImage_Unload(to);
        to = grey;
    }
    return to;
}

bool keptKind(FIBITMAP* dib) {
    const unsigned bpp = FreeImage_GetBPP(dib);
    switch (FreeImage_GetImageType(dib)) {
        case FIT_BITMAP: return bpp == 8 || bpp == 24 || bpp == 32;
        case FIT_UINT16: return bpp == 16;
        case FIT_RGB16: return bpp == 48;
        case FIT_RGBA16: return bpp == 64;
        default: return false;
    }
}

// The reply, written into descriptor 4 with pwrite: a shared mapping's first write to each fresh
// page costs a fault apiece, which on a virtual machine outweighs the copy many times over.
class ReplyArea {
public:
    bool open() {
        struct stat st{};
        if (fstat(dp::kReplyFd, &st) != 0 || uint64_t(st.st_size) < dp::kReplyPixelsAt) return false;
        size_ = uint64_t(st.st_size);
        reply_.magic = dp::kMagic;
        reply_.version = dp::kVersion;
        return true;
    }
    dp::Reply& reply() { return reply_; }
    // True when the pixels and a profile of `profile` bytes fit.
    bool fits(uint64_t pixelBytes, uint64_t profile) const {
        return pixelBytes <= size_ - dp::kReplyPixelsAt && profile <= size_ - dp::kReplyPixelsAt - pixelBytes;
    }
    // Writes `count` rows of `rowBytes`, the first at the pixels' start; `row(i)` gives row i.
    template <typename Row>
    bool writeRows(uint32_t count, size_t rowBytes, Row row) {
        uint64_t at = dp::kReplyPixelsAt;
        iovec rows[1024];
        for (uint32_t first = 0; first < count;) {
            const uint32_t n = std::min<uint32_t>(count - first, std::size(rows));
            for (uint32_t i = 0; i < n; ++i) rows[i] = {const_cast<uint8_t*>(row(first + i)), rowBytes};
            if (!writeAll(rows, int(n), at)) return false;
            at += uint64_t(n) * rowBytes;
            first += n;
        }
        return true;
    }
    bool write(const void* bytes, size_t n, uint64_t at) {
        iovec one{const_cast<void*>(bytes), n};
        return writeAll(&one, 1, at);
    }
    // The fields go last, so that a reply cut short is never whole.
    void finish(dp::Status status) {
        reply_.status = status;
        reply_.messageFormat = gMessageGiven ? gMessageFormat : FIF_UNKNOWN;
        if (gMessageGiven) std::memcpy(reply_.message, gMessage, sizeof reply_.message);
        write(&reply_, sizeof reply_, 0);
    }

private:
    static bool writeAll(iovec* v, int n, uint64_t at) {
        while (n > 0) {
            const ssize_t done = pwritev(dp::kReplyFd, v, n, off_t(at));
            if (done <= 0) return false;
            at += uint64_t(done);
            size_t left = size_t(done);
            for (; n > 0 && left >= v->iov_len; ++v, --n) left -= v->iov_len;
            if (n > 0) {
                v->iov_base = static_cast<char*>(v->iov_base) + left;
                v->iov_len -= left;
            }
        }
        return true;
    }

    uint64_t size_ = 0;
    dp::Reply reply_{};
};

// The bitmaps are freed before the reply is finished: the allocator checks the blocks around a
// block it frees, and a decoder that wrote past its buffer ends there (SIGABRT) rather than
// hands back what it made.
int finishAfterFreeing(ReplyArea& area, dp::Status status, FIBITMAP* dib, FIBITMAP* other = nullptr) {
    if (other) FreeImage_Unload(other);
    FreeImage_Unload(dib);
    area.finish(status);
    return kReplied;
}

int replyDocument(ReplyArea& area, FIBITMAP* dib) {
    dp::Reply& r = area.reply();
    r.imageType = FreeImage_GetImageType(dib);
    r.bpp = FreeImage_GetBPP(dib);
    r.width = FreeImage_GetWidth(dib);
    r.height = FreeImage_GetHeight(dib);
    if (!keptKind(dib)) return finishAfterFreeing(area, dp::Status::Unsupported, dib);
    const uint64_t rowBytes = uint64_t(r.width) * (r.bpp / 8);
    const uint64_t pixelBytes = rowBytes * r.height;
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    const uint64_t profile = icc && icc->data && icc->size > 0 ? uint64_t(icc->size) : 0;
    if (profile > dp::kMaxProfileBytes || !area.fits(pixelBytes, profile))
        return finishAfterFreeing(area, dp::Status::TooLarge, dib);
    r.colorType = FreeImage_GetColorType(dib);
    r.cmyk = icc && (icc->flags & FIICC_COLOR_IS_CMYK) ? 1 : 0;
    // FreeImage keeps the bottom row first.
    if (!area.writeRows(r.height, rowBytes, [&](uint32_t y) { return FreeImage_GetScanLine(dib, r.height - 1 - y); }))
        return finishAfterFreeing(area, dp::Status::TooLarge, dib);
    r.pixelBytes = pixelBytes;
    if (profile) {
        r.profileAt = dp::kReplyPixelsAt + pixelBytes;
        r.profileBytes = profile;
        if (!area.write(icc->data, profile, r.profileAt)) return finishAfterFreeing(area, dp::Status::TooLarge, dib);
    }
    if (r.imageType == FIT_BITMAP && r.bpp == 8) {
        const RGBQUAD* pal = FreeImage_GetPalette(dib);
        const unsigned n = FreeImage_GetColorsUsed(dib);
        for (unsigned i = 0; pal && i < n && i < 256; ++i) {
            r.palette[i][0] = pal[i].rgbRed;
            r.palette[i][1] = pal[i].rgbGreen;
            r.palette[i][2] = pal[i].rgbBlue;
            r.paletteCount = i + 1;
        }
        const unsigned t = FreeImage_GetTransparencyCount(dib);
        const BYTE* table = FreeImage_GetTransparencyTable(dib);
        if (table && t > 0) {
            r.transparencyCount = t < 256 ? t : 256;
            std::memcpy(r.transparency, table, r.transparencyCount);
        }
    }
    r.dotsPerMeterX = FreeImage_GetDotsPerMeterX(dib);
    r.dotsPerMeterY = FreeImage_GetDotsPerMeterY(dib);
    return finishAfterFreeing(area, dp::Status::Decoded, dib);
}

constexpr const char* kTruncatedImage = "The image file is incomplete";
constexpr const char* kUnreadableImage = "The image file cannot be read";
constexpr const char* kNoColourImage = "The image's pixel type cannot be shown as colour";

int replyRgba(ReplyArea& area, FIBITMAP* dib) {
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(dib);
    dp::Reply& r = area.reply();
    if (!rgba) {
        gMessageGiven = false;
        keepMessage(FIF_UNKNOWN, kNoColourImage);
        return finishAfterFreeing(area, dp::Status::Refused, dib);
    }
    r.imageType = FIT_BITMAP;
    r.bpp = 32;
    r.width = FreeImage_GetWidth(rgba);
    r.height = FreeImage_GetHeight(rgba);
    const uint64_t rowBytes = uint64_t(r.width) * 4;
    const uint64_t pixelBytes = rowBytes * r.height;
    if (!area.fits(pixelBytes, 0) || FreeImage_GetPitch(rgba) < rowBytes)
        return finishAfterFreeing(area, dp::Status::TooLarge, dib, rgba);
    // FreeImage keeps the bottom row first, each pixel in the platform's BGRA order: the rows are
    // turned into RGBA in place, then written.
    for (uint32_t y = 0; y < r.height; ++y) {
        BYTE* px = FreeImage_GetScanLine(rgba, y);
        for (uint32_t x = 0; x < r.width; ++x, px += 4) {
            const BYTE red = px[FI_RGBA_RED], green = px[FI_RGBA_GREEN], blue = px[FI_RGBA_BLUE], alpha = px[FI_RGBA_ALPHA];
            px[0] = red;
            px[1] = green;
            px[2] = blue;
            px[3] = alpha;
        }
    }
    if (!area.writeRows(r.height, rowBytes, [&](uint32_t y) { return FreeImage_GetScanLine(rgba, r.height - 1 - y); }))
        return finishAfterFreeing(area, dp::Status::TooLarge, dib, rgba);
    r.pixelBytes = pixelBytes;
    return finishAfterFreeing(area, dp::Status::Decoded, dib, rgba);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t addressSpace = 0, cpuSeconds = 0;
    if (argc != 5 || !number(argv[3], addressSpace) || !number(argv[4], cpuSeconds) || cpuSeconds == 0 ||
        cpuSeconds > 3600)
        return kUsage;
    const std::string_view modeName = argv[1];
    const dp::Mode mode = modeName == "rgba" ? dp::Mode::Rgba : dp::Mode::Document;
    const FREE_IMAGE_FORMAT fif = formatNamed(argv[2]);
    if ((modeName != "rgba" && modeName != "document") || fif == FIF_UNKNOWN) return kUsage;

    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(keepMessage);
    ReplyArea area;
    if (!area.open()) return kNoReply;
    Input input;
    struct stat st{};
    if (fstat(dp::kInputFd, &st) != 0) return kNoReply;
    input.size = uint64_t(st.st_size);
    if (!quillmark::enterSandbox(addressSpace, unsigned(cpuSeconds))) return kNoSandbox;

    FreeImageIO io{readInput, nullptr, seekInput, tellInput};
    FIBITMAP* dib = FreeImage_LoadFromHandle(fif, &io, &input, loadFlags(fif, mode));
    const bool cut = mode == dp::Mode::Rgba && (input.emptyRead || input.shortReads > 1 ||
                                                (input.shortReads == 1 && shortReadIsCut(fif)));
    if (dib && cut) {
        FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (mode == dp::Mode::Document && dib) dib = normalised(dib);
    if (!dib) {
        // Papers name what went wrong even when the library did not.
        if (mode == dp::Mode::Rgba && !gMessageGiven) keepMessage(fif, cut ? kTruncatedImage : kUnreadableImage);
        area.finish(dp::Status::Refused);
        return kReplied;
    }
    return mode == dp::Mode::Rgba ? replyRgba(area, dib) : replyDocument(area, dib);
}
