// quillmark-decode: decodes one picture with FreeImage inside the limits its caller gives and
// hands the pixels back in the caller's memfd (decode_protocol.h). Its caller has opened the
// picture (descriptor 3) and made the reply (descriptor 4); the program confines itself before it
// reads a byte of the picture, so that whatever the library does with a hostile file ends in this
// process: a signal, a limit reached, or a refusal with the library's message.
//
//   quillmark-decode document|rgba PNG|JPEG|TIFF|BMP|TARGA|GIF ADDRESS-SPACE CPU-SECONDS PARENT-PID
//
// A file that holds less than its picture is a refusal too, and the decode stops at the first sign
// of it rather than fill the rest of the picture from nothing: the libraries' own warnings that
// pixel data is missing or corrupt, reads past the file's end, and, for the codings whose decoder
// says nothing (GIF's LZW, run-length BMP, the end of arithmetic-coded JPEG data), our own count of
// what the data covers.
#include <FreeImage.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

// After <cstdio>: the JPEG library's headers need FILE and size_t, and its message codes its
// configuration.
#include <jpeglib.h>

#include <jerror.h>
#include <tiffio.h>
#include <zlib.h>

#include "coded_data.h"
#include "decode_protocol.h"
#include "image_header.h"
#include "sandbox.h"

namespace dp = quillmark::decodeprotocol;
using quillmark::ByteSource;
using quillmark::ImageFormat;
using quillmark::ImageHeader;

namespace {

enum ExitCode { kReplied = 0, kUsage = 2, kNoSandbox = 3, kNoReply = 4 };

// The library's first message in this decode, and the format it named.
char gMessage[dp::kMessageBytes];
int gMessageFormat = FIF_UNKNOWN;
bool gMessageGiven = false;

dp::Status damageNamedBy(std::string_view text);
[[noreturn]] void stopForDamage(dp::Status damage, const char* words);

void keepMessage(FREE_IMAGE_FORMAT format, const char* message) {
    if (!message) return;
    // libpng's reports come through FreeImage's; JPEG's and TIFF's are read at their source.
    if (format == FIF_PNG) {
        const dp::Status damage = damageNamedBy(message);
        if (damage != dp::Status::Decoded) stopForDamage(damage, message);
    }
    if (gMessageGiven) return;
    // FreeImage asks libtiff for EXIF tags that the system's libtiff does not list; those
    // messages say nothing about the file.
    if (std::strstr(message, "unknown tag")) return;
    gMessageGiven = true;
    gMessageFormat = format;
    std::snprintf(gMessage, sizeof gMessage, "%s", message);
}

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

// The PNG, GIF, BMP and uncompressed TARGA decoders read exactly what they need: any short read is
// a cut.
bool shortReadIsCut(FREE_IMAGE_FORMAT format) {
    return format == FIF_PNG || format == FIF_GIF || format == FIF_BMP || (format == FIF_TARGA && !targaRunLength());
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

// The picture, read with pread from descriptor 3; what the decoder asked of it is counted. Some
// decoders do not check their reads and fill the missing part of a cut file with whatever their
// buffers held; the reads tell.
struct Input {
    uint64_t size = 0;
    uint64_t at = 0;
    bool emptyRead = false;
    int shortReads = 0;
};

ReplyArea gArea;
Input gInput;
FREE_IMAGE_FORMAT gFormat = FIF_UNKNOWN;

constexpr const char* kDataEndsEarly = "The image data ends before the picture does";
constexpr const char* kReadPastTheEnd = "The decoder read past the end of the file";

// Ends the decode at the first sign that the file holds less than its picture, before the decoder
// fills the rest from nothing (and the caller engraves that): the reply says which, with the
// library's words when it gave some.
[[noreturn]] void stopForDamage(dp::Status damage, const char* words) {
    std::snprintf(gMessage, sizeof gMessage, "%s", words);
    gMessageGiven = true;
    gMessageFormat = gFormat;
    gArea.finish(damage);
    _exit(kReplied);
}

// Whether the reads so far show a decoder that wanted more than the file holds. A JPEG's decoder
// meets the end of a file that lacks only its end marker while it reads ahead, and says so itself
// when data is missing; TIFF directories may point past the end of a whole file (to metadata),
// and its decoder reports a strip or tile that is cut.
bool readPastTheEnd(const Input& in) {
    if (gFormat == FIF_TIFF || gFormat == FIF_JPEG) return false;
    return in.emptyRead || in.shortReads > 1 || (in.shortReads == 1 && shortReadIsCut(gFormat));
}

unsigned DLL_CALLCONV readInput(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* in = static_cast<Input*>(handle);
    const size_t wanted = size_t(size) * size_t(count);
    if (wanted == 0) return 0;
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = pread(dp::kInputFd, static_cast<char*>(buffer) + got, wanted - got, off_t(in->at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    in->at += got;
    if (got < wanted) {
        ++in->shortReads;
        if (got == 0) in->emptyRead = true;
        if (readPastTheEnd(*in)) stopForDamage(dp::Status::MissingData, kReadPastTheEnd);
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

// What the libraries say when pixel data is missing or corrupt; anything else they report (extra
// bytes before a marker, unknown tags, a damaged ancillary chunk) is no damage of the picture.
dp::Status damageNamedBy(std::string_view text) {
    static constexpr std::string_view kMissing[] = {
        "Not enough data",                  // libtiff: a strip or tile decoded short (LZW, Deflate, PackBits, ...)
        "Read error", "Read Error",         // libtiff, FreeImage's PNG reader: cut by the file's end
        "not terminated with EOI code",     // libtiff: LZW data that ends before the strip does
        "Seek error at",                    // libtiff: a strip or tile beyond the file's end
        "Premature EOF", "Premature EOL",   // libtiff: fax data that ends early
        "Premature end of JPEG",            // libjpeg, libtiff's JPEG codecs
        "premature end of data segment",    // libjpeg: the entropy-coded data ends early
        "Not enough image data",            // libpng: the image data ends before the last row
    };
    static constexpr std::string_view kCorrupt[] = {
        "Corrupted LZW table", "cannot be read due to previous error",  // libtiff's LZW
        "Decoding error at",                                           // libtiff's Deflate and others
        "Bad code word",                                               // libtiff's fax codes
        "Invalid data for scanline",
        "bad Huffman code", "bad arithmetic code", "instead of RST",   // libjpeg's entropy-coded data
        "IDAT: ",                                                      // libpng: the image data's stream
    };
    for (std::string_view m : kMissing)
        if (text.find(m) != std::string_view::npos) return dp::Status::MissingData;
    for (std::string_view c : kCorrupt)
        if (text.find(c) != std::string_view::npos) return dp::Status::CorruptData;
    return dp::Status::Decoded;
}

// libtiff's reports: damage ends the decode; the rest go where FreeImage sends them.
TIFFErrorHandler gTiffError = nullptr;
TIFFErrorHandler gTiffWarning = nullptr;

void tiffReport(TIFFErrorHandler passOn, const char* module, const char* format, va_list args) {
    char text[256];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    const dp::Status damage = damageNamedBy(text);
    if (damage != dp::Status::Decoded) stopForDamage(damage, text);
    if (passOn) passOn(module, format, args);
}
void tiffError(const char* module, const char* format, va_list args) { tiffReport(gTiffError, module, format, args); }
void tiffWarning(const char* module, const char* format, va_list args) {
    tiffReport(gTiffWarning, module, format, args);
}

// --- JPEG: the library's warnings and the arithmetic decoder's state ---
//
// The program is linked with the JPEG library's calls wrapped (--wrap): every error manager made
// gets our warning hook, and every decompression our progress hook. Only the picture's own
// decompression counts: FreeImage also decodes an EXIF thumbnail from the picture's markers, in a
// decompression made while the picture's is alive, and a damaged thumbnail is no damage of the
// picture.
j_common_ptr gPictureJpeg = nullptr;
void (*gLibraryEmit)(j_common_ptr, int) = nullptr;
jpeg_progress_mgr gJpegProgress{};

// Arithmetic-coded data may end before its scan does: a marker inside the data is legal, and the
// decoder supplies zeros for the rest, which is how an encoder ends a scan whose last part is flat.
// A file whose data ends with more of the picture left than this many pixels for every byte of the
// file is taken as ending early (a Huffman-coded file needs a byte for every 512 at the least).
constexpr uint64_t kPixelsPerFileByte = 4096;

void emitJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo == gPictureJpeg) {
        dp::Status damage = dp::Status::Decoded;
        switch (cinfo->err->msg_code) {
            // The file's end alone is no damage: a file that lacks only its end marker meets it while
            // the decoder reads ahead. Data that is missing shows when the decoder needs it.
            case JWRN_HIT_MARKER: damage = dp::Status::MissingData; break;
            case JWRN_HUFF_BAD_CODE:
            case JWRN_ARITH_BAD_CODE:
            case JWRN_MUST_RESYNC: damage = dp::Status::CorruptData; break;
            default: break;
        }
        if (damage != dp::Status::Decoded) {
            char text[JMSG_LENGTH_MAX];
            cinfo->err->format_message(cinfo, text);
            stopForDamage(damage, text);
        }
    }
    gLibraryEmit(cinfo, level);
}

void watchJpegProgress(j_common_ptr common) {
    if (common != gPictureJpeg || !common->is_decompressor) return;
    const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    const int marker = cinfo->unread_marker;
    if (!cinfo->arith_code || marker == 0 || (marker >= 0xD0 && marker <= 0xD7)) return;
    if (cinfo->input_iMCU_row + 1 >= cinfo->total_iMCU_rows) return;
    const uint64_t rowPixels = uint64_t(cinfo->image_width) * uint64_t(cinfo->max_v_samp_factor) * DCTSIZE;
    const uint64_t left = uint64_t(cinfo->total_iMCU_rows - cinfo->input_iMCU_row) * rowPixels;
    if (left / kPixelsPerFileByte > gInput.size)
        stopForDamage(dp::Status::MissingData, kDataEndsEarly);
}

}  // namespace

extern "C" {
jpeg_error_mgr* __real_jpeg_std_error(jpeg_error_mgr* err);
boolean __real_jpeg_start_decompress(j_decompress_ptr cinfo);
void __real_jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t size);
void __real_jpeg_destroy(j_common_ptr cinfo);
void __real_jpeg_destroy_decompress(j_decompress_ptr cinfo);

jpeg_error_mgr* __wrap_jpeg_std_error(jpeg_error_mgr* err) {
    __real_jpeg_std_error(err);
    gLibraryEmit = err->emit_message;
    err->emit_message = emitJpegMessage;
    return err;
}

boolean __wrap_jpeg_start_decompress(j_decompress_ptr cinfo) {
    if (!cinfo->progress) {
        gJpegProgress.progress_monitor = watchJpegProgress;
        cinfo->progress = &gJpegProgress;
    }
    return __real_jpeg_start_decompress(cinfo);
}

void __wrap_jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t size) {
    __real_jpeg_CreateDecompress(cinfo, version, size);
    if (!gPictureJpeg) gPictureJpeg = reinterpret_cast<j_common_ptr>(cinfo);
}

void __wrap_jpeg_destroy(j_common_ptr cinfo) {
    if (cinfo == gPictureJpeg) gPictureJpeg = nullptr;
    __real_jpeg_destroy(cinfo);
}

void __wrap_jpeg_destroy_decompress(j_decompress_ptr cinfo) {
    if (reinterpret_cast<j_common_ptr>(cinfo) == gPictureJpeg) gPictureJpeg = nullptr;
    __real_jpeg_destroy_decompress(cinfo);
}
}

namespace {

// A sequential JPEG whose file holds less than a byte for every 64 pixels of its picture (a
// photograph holds several bits a pixel) is run through the JPEG library once by itself first, at an
// eighth of its size: every coefficient is still decoded, but nothing is kept beyond a row. Data
// that ends early then ends the decode at the cost of what the file holds, before FreeImage makes
// and clears the picture's whole bitmap. (A progressive file's scans are all taken in before any
// bitmap is made, and its coefficients are cleared only as its scans reach them.)
constexpr uint64_t kPixelsPerByteToReadFirst = 64;

jmp_buf gFirstReading;

void readSmallJpegFirst() {
    const ByteSource in(dp::kInputFd);
    ImageHeader header;
    if (!quillmark::readImageHeader(ImageFormat::Jpeg, in, header) || header.scans != 0 || gInput.size == 0 ||
        header.pixels() / kPixelsPerByteToReadFirst <= gInput.size)
        return;
    void* map = mmap(nullptr, size_t(gInput.size), PROT_READ, MAP_PRIVATE, dp::kInputFd, 0);
    if (map == MAP_FAILED) return;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    // A file the library cannot read is left to FreeImage, which says why.
    errors.error_exit = [](j_common_ptr) { longjmp(gFirstReading, 1); };
    std::vector<JSAMPLE> row;
    if (setjmp(gFirstReading) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(map), static_cast<unsigned long>(gInput.size));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.scale_num = 1;
        cinfo.scale_denom = 8;
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_destroy_decompress(&cinfo);
    munmap(map, size_t(gInput.size));
}

// A TIFF whose file holds less than a byte for every 64 pixels is likewise read through libtiff once
// by itself first, a row (or a tile) at a time: FreeImage makes and clears the bitmap, and a buffer
// for the whole of a one-strip picture, before libtiff finds that the data ends early.
constexpr uint64_t kMostTileBytesToReadFirst = uint64_t(64) << 20;

struct TiffSource {
    uint64_t at = 0;
};
tmsize_t readTiffSource(thandle_t handle, void* into, tmsize_t n) {
    auto* source = static_cast<TiffSource*>(handle);
    const ssize_t got = pread(dp::kInputFd, into, size_t(n), off_t(source->at));
    if (got > 0) source->at += uint64_t(got);
    return got;
}
tmsize_t writeTiffSource(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekTiffSource(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->at : gInput.size;
    source->at = base + offset;
    return source->at;
}
int closeTiffSource(thandle_t) { return 0; }
toff_t sizeOfTiffSource(thandle_t) { return gInput.size; }

void readSmallTiffFirst() {
    const ByteSource in(dp::kInputFd);
    ImageHeader header;
    if (!quillmark::readImageHeader(ImageFormat::Tiff, in, header) ||
        header.pixels() / kPixelsPerByteToReadFirst <= gInput.size)
        return;
    TiffSource source;
    TIFF* tif = TIFFClientOpen("picture", "rm", &source, readTiffSource, writeTiffSource, seekTiffSource,
                               closeTiffSource, sizeOfTiffSource, nullptr, nullptr);
    if (!tif) return;
    // What libtiff cannot read is left to FreeImage, which says why; damage ends the decode here.
    if (TIFFIsTiled(tif)) {
        const tmsize_t tileBytes = TIFFTileSize(tif);
        if (tileBytes > 0 && uint64_t(tileBytes) <= kMostTileBytesToReadFirst) {
            std::vector<uint8_t> tile{};
            tile.resize(size_t(tileBytes));
            for (uint32_t t = 0, tiles = TIFFNumberOfTiles(tif); t < tiles; ++t)
                if (TIFFReadEncodedTile(tif, t, tile.data(), tileBytes) < 0) break;
        }
    } else {
        uint32_t height = 0;
        uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        const tmsize_t rowBytes = TIFFScanlineSize(tif);
        if (rowBytes > 0) {
            std::vector<uint8_t> row{};
            row.resize(size_t(rowBytes));
            const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
            bool readable = true;
            for (uint16_t plane = 0; plane < planes && readable; ++plane)
                for (uint32_t y = 0; y < height && readable; ++y)
                    readable = TIFFReadScanline(tif, row.data(), y, plane) >= 0;
        }
    }
    TIFFClose(tif);
}

// A PNG whose file holds less than a byte for every 64 pixels has its image data inflated once by
// itself first, counting the bytes it gives without keeping them, before FreeImage makes and clears
// the bitmap that libpng would then find no rows for. (Interlaced pictures are left to libpng.)
void readSmallPngFirst() {
    const ByteSource in(dp::kInputFd);
    uint8_t ihdr[8 + 8 + 13];
    if (!in.read(8, ihdr, sizeof ihdr) || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return;
    const uint64_t width = quillmark::bigEndian(ihdr + 8, 4), height = quillmark::bigEndian(ihdr + 12, 4);
    const unsigned depth = ihdr[16], colour = ihdr[17], interlace = ihdr[20];
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (interlace != 0 || width == 0 || height == 0 || width * height / kPixelsPerByteToReadFirst <= gInput.size)
        return;
    const uint64_t rows = height * (1 + (width * channels * depth + 7) / 8);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    uint8_t chunk[8], data[1 << 16], out[1 << 16];
    uint64_t given = 0;
    int status = Z_OK;
    for (uint64_t at = 8 + 8 + 13 + 4; status == Z_OK && given < rows && in.read(at, chunk, sizeof chunk);) {
        const uint64_t length = quillmark::bigEndian(chunk, 4);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
            for (uint64_t done = 0; done < length && status == Z_OK && given < rows;) {
                const size_t n = size_t(std::min<uint64_t>(sizeof data, length - done));
                if (!in.read(at + 8 + done, data, n)) break;
                done += n;
                z.next_in = data;
                z.avail_in = uInt(n);
                while (z.avail_in > 0 && status == Z_OK && given < rows) {
                    z.next_out = out;
                    z.avail_out = sizeof out;
                    status = inflate(&z, Z_NO_FLUSH);
                    given += sizeof out - z.avail_out;
                    if (status == Z_BUF_ERROR) {  // no progress without more input
                        status = Z_OK;
                        break;
                    }
                }
            }
        }
        at += 12 + length;
    }
    inflateEnd(&z);
    if (given >= rows) return;
    if (status != Z_OK && status != Z_STREAM_END) stopForDamage(dp::Status::CorruptData, "IDAT: invalid data");
    stopForDamage(dp::Status::MissingData, "Not enough image data");
}

// GIF's and run-length BMP's decoders leave what their data lacks blank without a word: what the
// codes cover is counted before FreeImage makes the bitmap.
bool codedDataCoversPicture(FREE_IMAGE_FORMAT fif) {
    const ByteSource in(dp::kInputFd);
    if (fif == FIF_GIF) {
        ImageHeader header;
        return quillmark::readImageHeader(ImageFormat::Gif, in, header) &&
               quillmark::gifCodedPixels(in, header.pixels()) >= header.pixels();
    }
    uint8_t h[54];
    if (fif != FIF_BMP || !in.read(0, h, sizeof h)) return true;
    const auto le = [&](int at, int n) { return quillmark::littleEndian(h + at, n); };
    const uint64_t infoSize = le(14, 4), bits = le(28, 2), compression = le(30, 4);
    const auto height = int32_t(uint32_t(le(22, 4)));
    const bool runLength = infoSize >= 40 && ((compression == 1 && bits == 8) || (compression == 2 && bits == 4));
    if (!runLength || height <= 0) return true;
    return quillmark::bmpRunsReachLastRow(in, le(10, 4), uint64_t(height), compression == 2);
}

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
    uint64_t addressSpace = 0, cpuSeconds = 0, parent = 0;
    if (argc != 6 || !number(argv[3], addressSpace) || !number(argv[4], cpuSeconds) || cpuSeconds == 0 ||
        cpuSeconds > 3600 || !number(argv[5], parent) || parent == 0 || parent > uint64_t(INT32_MAX))
        return kUsage;
    const std::string_view modeName = argv[1];
    const dp::Mode mode = modeName == "rgba" ? dp::Mode::Rgba : dp::Mode::Document;
    const FREE_IMAGE_FORMAT fif = formatNamed(argv[2]);
    if ((modeName != "rgba" && modeName != "document") || fif == FIF_UNKNOWN) return kUsage;

    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(keepMessage);
    gTiffError = TIFFSetErrorHandler(tiffError);
    gTiffWarning = TIFFSetWarningHandler(tiffWarning);
    gFormat = fif;
    if (!gArea.open()) return kNoReply;
    struct stat st{};
    if (fstat(dp::kInputFd, &st) != 0) return kNoReply;
    gInput.size = uint64_t(st.st_size);
    if (!quillmark::enterSandbox(addressSpace, unsigned(cpuSeconds), pid_t(parent))) return kNoSandbox;

    if (!codedDataCoversPicture(fif)) stopForDamage(dp::Status::MissingData, kDataEndsEarly);
    if (fif == FIF_JPEG) readSmallJpegFirst();
    if (fif == FIF_TIFF) readSmallTiffFirst();
    if (fif == FIF_PNG) readSmallPngFirst();
    FreeImageIO io{readInput, nullptr, seekInput, tellInput};
    FIBITMAP* dib = FreeImage_LoadFromHandle(fif, &io, &gInput, loadFlags(fif, mode));
    if (mode == dp::Mode::Document && dib) dib = normalised(dib);
    if (!dib) {
        // Papers name what went wrong even when the library did not.
        if (mode == dp::Mode::Rgba && !gMessageGiven) keepMessage(fif, kUnreadableImage);
        gArea.finish(dp::Status::Refused);
        return kReplied;
    }
    return mode == dp::Mode::Rgba ? replyRgba(gArea, dib) : replyDocument(gArea, dib);
}
