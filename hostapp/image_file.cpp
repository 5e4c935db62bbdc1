#include "image_file.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "decode/decode_client.h"
#include "engine/platform/output_file.h"
#include "engine/render/parallel.h"
#include "file_io.h"
#include "memory_budget.h"
#include "tiff_strips.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

std::string gLastImageMessage;

void keepImageMessage(FREE_IMAGE_FORMAT, const char* message) { gLastImageMessage = message ? message : ""; }

// libtiff reports to handlers of the whole process, which print on standard error unless replaced.
// In this process it writes files for FreeImage: an error is kept as the writer's reason (which
// the run tells in its one line when the file itself did not fail), a warning says nothing the
// user needs. FreeImage asks libtiff for EXIF tags that the system's libtiff does not list, and
// libtiff reports each as an internal error: those say nothing about the file at all.
void keepTiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (module && std::strcmp(module, "TIFFFieldWithTag") == 0 && std::strstr(text, "unknown tag")) return;
    gLastImageMessage = text;
}

void ignoreTiffWarning(const char*, const char*, va_list) {}

void prepareImageLibrary() {
    FreeImage_SetOutputMessage(keepImageMessage);
    gLastImageMessage.clear();
    static bool tiffQuietened = false;
    if (tiffQuietened) return;
    tiffQuietened = true;
    using TiffHandler = void (*)(const char*, const char*, va_list);
    using SetHandler = TiffHandler (*)(TiffHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"))) set(keepTiffError);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler"))) set(ignoreTiffWarning);
}

std::string formatName(FREE_IMAGE_FORMAT fif) {
    const char* name = FreeImage_GetFormatFromFIF(fif);
    return name ? name : "this";
}

struct DibDeleter {
    void operator()(FIBITMAP* dib) const {
        if (dib) FreeImage_Unload(dib);
    }
};
using DibPtr = std::unique_ptr<FIBITMAP, DibDeleter>;

namespace dp = decodeprotocol;

// An opaque palette that is the grey ramp of its size (2, 16 or 256 entries), rising or falling:
// such a picture is grey, as the image library has always given it, and is kept as grey values.
bool greyRamp(const dp::Reply& r) {
    const uint32_t n = r.paletteCount;
    if (r.kind != dp::Kind::Indexed || r.transparencyCount != 0 || (n != 2 && n != 16 && n != 256)) return false;
    const auto rising = [&](uint32_t i) { return uint8_t(i * 255 / (n - 1)); };
    bool up = true, down = true;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = r.palette[i];
        if (e[0] != e[1] || e[1] != e[2]) return false;
        up = up && e[0] == rising(i);
        down = down && e[0] == rising(n - 1 - i);
    }
    return up || down;
}

// The document shape of a decoded picture.
Document documentOf(const dp::Reply& r) {
    if (greyRamp(r)) return makeDocument(int32(r.width), int32(r.height), plugInModeGrayScale, 1, 8, false);
    const bool alpha = r.alpha != 0;
    const auto planes = int16(dp::samplesOf(r.kind, alpha));
    const bool deep = r.depth == 16;
    switch (r.kind) {
        case dp::Kind::Grey:
            // Grey with transparency is kept as RGB with transparency.
            if (alpha) return makeDocument(int32(r.width), int32(r.height), deep ? plugInModeRGB48 : plugInModeRGBColor, 4, int32(r.depth), true);
            return makeDocument(int32(r.width), int32(r.height), deep ? plugInModeGray16 : plugInModeGrayScale, 1, int32(r.depth), false);
        case dp::Kind::Indexed: return makeDocument(int32(r.width), int32(r.height), plugInModeIndexedColor, 1, 8, false);
        case dp::Kind::Cmyk:
            return makeDocument(int32(r.width), int32(r.height), deep ? plugInModeCMYK64 : plugInModeCMYKColor, planes, int32(r.depth), alpha);
        default:
            return makeDocument(int32(r.width), int32(r.height), deep ? plugInModeRGB48 : plugInModeRGBColor, planes, int32(r.depth), alpha);
    }
}

// FreeImage keeps rows bottom-up; the document keeps them top-down.
BYTE* fileRow(FIBITMAP* dib, const Document& doc, int32 y) {
    return FreeImage_GetScanLine(dib, unsigned(doc.height - 1 - y));
}

// FreeImage keeps 8-bit colour pixels in its own channel order, which at most swaps red and blue,
// and CMYK as ink amounts: the exchange between a bitmap row and a document row is the same both
// ways.
static_assert(FI_RGBA_RED + FI_RGBA_BLUE == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_ALPHA == 3);
void exchangeRow8(const uint8_t* from, uint8_t* to, size_t width, int16 planes, bool cmyk) {
    const size_t count = width * size_t(planes);
    if (planes == 1) {
        std::memcpy(to, from, count);
    } else if (cmyk) {
        for (size_t i = 0; i < count; ++i) to[i] = uint8_t(255 - from[i]);
    } else if (planes == 3) {
        for (size_t x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = from[FI_RGBA_RED];
            to[1] = from[FI_RGBA_GREEN];
            to[2] = from[FI_RGBA_BLUE];
        }
    } else {
        for (size_t x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[FI_RGBA_RED];
            to[1] = from[FI_RGBA_GREEN];
            to[2] = from[FI_RGBA_BLUE];
            to[3] = from[FI_RGBA_ALPHA];
        }
    }
}

// The reply's rows into the document: 16-bit samples into the host range, CMYK from the file's ink
// amounts to the host's convention, grey with transparency widened to RGB with transparency.
void readSamples(const DecodedImage& image, Document& doc) {
    const dp::Reply& r = image.reply();
    const bool cmyk = doc.isCmyk();
    const bool greyAlpha = r.kind == dp::Kind::Grey && r.alpha;
    const bool rampToGrey = r.kind == dp::Kind::Indexed && doc.mode == plugInModeGrayScale;
    std::array<uint8_t, 256> grey{};
    for (uint32_t i = 0; i < r.paletteCount; ++i) grey[i] = r.palette[i][0];
    const size_t width = size_t(doc.width), count = width * size_t(doc.planes);
    parallelRows(doc.height, double(count), [&](int64_t y0, int64_t y1) {
        for (int32 y = int32(y0); y < int32(y1); ++y) {
            const uint8_t* row = image.row(uint32_t(y));
            if (doc.depth == 16) {
                const auto* words = reinterpret_cast<const uint16_t*>(row);
                uint16_t* dst = doc.words.data() + doc.sampleIndex(0, y, 0);
                if (greyAlpha) {
                    for (size_t x = 0; x < width; ++x, dst += 4) {
                        dst[0] = dst[1] = dst[2] = fileToHost16(words[2 * x]);
                        dst[3] = fileToHost16(words[2 * x + 1]);
                    }
                    continue;
                }
                for (size_t i = 0; i < count; ++i) dst[i] = fileToHost16(cmyk ? uint16(65535 - words[i]) : words[i]);
                continue;
            }
            uint8_t* dst = doc.bytes.data() + doc.sampleIndex(0, y, 0);
            if (greyAlpha) {
                for (size_t x = 0; x < width; ++x, dst += 4) {
                    dst[0] = dst[1] = dst[2] = row[2 * x];
                    dst[3] = row[2 * x + 1];
                }
            } else if (rampToGrey) {
                for (size_t i = 0; i < count; ++i) dst[i] = grey[row[i]];
            } else if (cmyk) {
                for (size_t i = 0; i < count; ++i) dst[i] = uint8_t(255 - row[i]);
            } else {
                std::memcpy(dst, row, count);
            }
        }
    });
}

void readExtras(const DecodedImage& image, Document& doc) {
    const dp::Reply& r = image.reply();
    // A grey picture's values are its greys: a palette it came with has been applied.
    for (uint32_t i = 0; doc.mode == plugInModeIndexedColor && i < r.paletteCount; ++i)
        doc.palette.push_back({r.palette[i][0], r.palette[i][1], r.palette[i][2]});
    doc.transparencyTable.assign(r.transparency, r.transparency + r.transparencyCount);
    if (const uint8_t* icc = image.profile()) doc.iccProfile.assign(icc, icc + r.profileBytes);
    doc.dotsPerMeterX = r.dotsPerMeterX;
    doc.dotsPerMeterY = r.dotsPerMeterY;
}

struct FileShape {
    FREE_IMAGE_TYPE type;
    unsigned bpp;
};

FileShape fileShapeOf(const Document& doc) {
    if (doc.depth == 16) {
        if (doc.planes == 1) return {FIT_UINT16, 16};
        if (doc.planes == 3) return {FIT_RGB16, 48};
        return {FIT_RGBA16, 64};
    }
    return {FIT_BITMAP, unsigned(8 * doc.planes)};
}

// The data colour space of the pixels FreeImage writes from the bitmap, as a profile's header spells
// it. FreeImage writes an 8-bit palette that is a grey ramp as grey, whatever the document's mode.
const char* writtenColourSpace(FIBITMAP* dib, const Document& doc) {
    if (doc.isCmyk()) return "CMYK";
    const FREE_IMAGE_COLOR_TYPE type = FreeImage_GetColorType(dib);
    return type == FIC_MINISBLACK || type == FIC_MINISWHITE ? "GRAY" : "RGB ";
}

DibPtr makeBitmap(const Document& doc) {
    const FileShape shape = fileShapeOf(doc);
    DibPtr dib(shape.type == FIT_BITMAP && shape.bpp >= 24
                   ? FreeImage_Allocate(doc.width, doc.height, int(shape.bpp), FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                        FI_RGBA_BLUE_MASK)
                   : FreeImage_AllocateT(shape.type, doc.width, doc.height, int(shape.bpp)));
    if (!dib) return dib;
    FIBITMAP* d = dib.get();
    if (shape.type == FIT_BITMAP && shape.bpp == 8) {
        RGBQUAD* pal = FreeImage_GetPalette(d);
        for (unsigned i = 0; i < 256; ++i) {
            const bool given = i < doc.palette.size();
            pal[i].rgbRed = given ? doc.palette[i][0] : BYTE(i);
            pal[i].rgbGreen = given ? doc.palette[i][1] : BYTE(i);
            pal[i].rgbBlue = given ? doc.palette[i][2] : BYTE(i);
            pal[i].rgbReserved = 0;
        }
        if (!doc.transparencyTable.empty())
            FreeImage_SetTransparencyTable(d, const_cast<BYTE*>(doc.transparencyTable.data()),
                                           int(doc.transparencyTable.size()));
    }
    const bool cmyk = doc.isCmyk();
    const size_t width = size_t(doc.width), count = width * size_t(doc.planes);
    parallelRows(doc.height, double(count), [&](int64_t y0, int64_t y1) {
        for (int32 y = int32(y0); y < int32(y1); ++y) {
            BYTE* row = fileRow(d, doc, y);
            if (doc.depth == 16) {
                const uint16_t* src = doc.words.data() + doc.sampleIndex(0, y, 0);
                auto* words = reinterpret_cast<uint16_t*>(row);
                for (size_t i = 0; i < count; ++i) {
                    const uint16 v = hostToFile16(src[i]);
                    words[i] = cmyk ? uint16(65535 - v) : v;
                }
                continue;
            }
            exchangeRow8(doc.bytes.data() + doc.sampleIndex(0, y, 0), row, width, doc.planes, cmyk);
        }
    });
    if (profileFits(doc.iccProfile, writtenColourSpace(d, doc)))
        FreeImage_CreateICCProfile(d, const_cast<uint8_t*>(doc.iccProfile.data()), long(doc.iccProfile.size()));
    if (cmyk) FreeImage_GetICCProfile(d)->flags |= FIICC_COLOR_IS_CMYK;
    if (doc.dotsPerMeterX) FreeImage_SetDotsPerMeterX(d, doc.dotsPerMeterX);
    if (doc.dotsPerMeterY) FreeImage_SetDotsPerMeterY(d, doc.dotsPerMeterY);
    return dib;
}

// Lossless formats are written for speed: TIFF with PackBits, whose runs cost less to write than
// the plain samples on an engraving's flat paper, PNG at zlib's fastest level.
int saveFlags(FREE_IMAGE_FORMAT fif, const Document& doc) {
    switch (fif) {
        case FIF_TIFF: return (doc.isCmyk() ? TIFF_CMYK : 0) | TIFF_PACKBITS;
        case FIF_PNG: return PNG_Z_BEST_SPEED;
        // Engraved lines are thin and sharp: high quality and no chroma subsampling.
        case FIF_JPEG: return 95 | JPEG_SUBSAMPLING_444;
        default: return 0;
    }
}

}  // namespace

std::string describeShape(const Document& doc) {
    std::string s = std::to_string(doc.depth) + "-bit " + modeName(doc.mode);
    if (doc.hasTransparency) s += " (with transparency)";
    return s;
}

bool profileFits(const std::vector<uint8_t>& p, const char* colourSpace) {
    const auto word = [&](size_t at) {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    const auto is = [&](size_t at, const char* four) { return std::memcmp(p.data() + at, four, 4) == 0; };
    // The 128-byte header and the count of tags, as long as the header says, of the pixels' colour space.
    if (p.size() < 132 || word(0) != p.size() || !is(36, "acsp") || !is(16, colourSpace)) return false;
    // An image's profile: a device class (no link, abstract or named-colour profile), its connection
    // space in XYZ or Lab under D50, a rendering intent the format defines. libpng refuses the PNG
    // file of any other, and the other formats' readers have no use for it.
    static const uint8_t kD50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    if (!(is(12, "scnr") || is(12, "mntr") || is(12, "prtr") || is(12, "spac")) ||
        !(is(20, "XYZ ") || is(20, "Lab ")) || word(64) > 3 || std::memcmp(p.data() + 68, kD50, sizeof kD50) != 0)
        return false;
    // Every tag starts on a word inside the profile and ends inside it.
    const size_t tags = word(128);
    if (tags > (p.size() - 132) / 12) return false;
    for (size_t i = 0; i < tags; ++i) {
        const uint32_t start = word(132 + 12 * i + 4), size = word(132 + 12 * i + 8);
        if (start % 4 != 0 || start > p.size() || size > p.size() - start) return false;
    }
    return true;
}

namespace {

std::string formatName(ImageFormat format) { return imageFormatName(format); }

std::string damaged(const std::string& what, ImageFormat format, const std::string& detail = {}) {
    return what + ": cannot read the " + formatName(format) + " image, the file may be damaged" +
           (detail.empty() ? "" : " (" + detail + ")");
}

std::string damagedHeader(const std::string& what, ImageFormat format) {
    return what + ": the file is damaged (its " + formatName(format) + " header cannot be read)";
}

// The decode program beside the host program.
std::string hostDecoder() {
    // The program's file by name: under valgrind /proc/self/exe is valgrind's own, while reading
    // the link gives the program.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return decoderProgram(ec ? std::string(".") : self.parent_path().string());
}

}  // namespace

std::string hostDecoderProgram() { return hostDecoder(); }

bool documentFromReply(const DecodedImage& image, ImageFormat format, const std::string& what, Document& doc,
                       std::string& error) {
    const dp::Reply& r = image.reply();
    const std::string message = image.message();
    if (r.status == dp::Status::Refused) {
        error = damaged(what, format, message);
        return false;
    }
    if (r.status == dp::Status::Unsupported) {
        error = what + ": " + (message.empty() ? "the picture's samples are of a kind quillmark does not read" : message);
        return false;
    }
    if (const char* damage = dp::damageName(r.status)) {
        error = what + ": the file is damaged (" + damage + ")" + (message.empty() ? "" : ": " + message);
        return false;
    }
    if (r.status != dp::Status::Decoded) {
        error = what + ": could not be read: the decoded picture is larger than its header declares";
        return false;
    }
    try {
        Document loaded = documentOf(r);
        readSamples(image, loaded);
        readExtras(image, loaded);
        doc = std::move(loaded);
    } catch (const std::bad_alloc&) {
        error = what + ": the image is too large to hold in memory";
        return false;
    }
    return true;
}

namespace {

// Whether the file's data can hold the picture its header declares at all, and its scans are few
// enough to read; false with why not.
bool dataCanHoldPicture(const ImageHeader& header, ImageFormat format, const std::string& what, std::string& error) {
    if (!header.holdsItsPicture()) {
        error = damaged(what, format) + ": it holds " + byteCount(header.dataBytes) +
                " of image data, too little for a picture of " + std::to_string(header.width) + " x " +
                std::to_string(header.height) + " pixels";
        return false;
    }
    if (header.hasTooManyScans()) {
        error = what + ": the JPEG image has more than " + std::to_string(kMostJpegScans) +
                " scans, which quillmark does not read (encoders write up to about 20)";
        return false;
    }
    return true;
}

// The pixels of the picture open at `fd`, whose header was read and accepted, decoded in the
// decode process; `what` names the source in messages.
bool decodeDocument(int fd, ImageFormat format, const ImageHeader& header, const std::string& what, Document& doc,
                    std::string& error) {
    if (!dataCanHoldPicture(header, format, what, error)) return false;
    DecodedImage image;
    std::string why;
    if (!decodeOutside(hostDecoder(), fd, format, dp::Mode::Document, decodeLimitsFor(header, dp::Mode::Document),
                       image, why)) {
        error = what + ": could not be read: " + why;
        return false;
    }
    return documentFromReply(image, format, what, doc, error);
}

std::string notReadable(const std::string& what) {
    return what + ": not an image file quillmark reads; it reads " + kReadableFormats + " files";
}

}  // namespace

namespace {

bool readImage(const fs::path& path, Document& doc, std::string& error, bool stripsFirst) {
    if (!isReadableFile(path, error)) return false;
    const FileDescriptor file(openPictureFile(path.c_str()));
    if (file.get() < 0) {
        error = path.string() + ": cannot open the file (" + std::strerror(errno) + ")";
        return false;
    }
    // The contents name the format; a TARGA file, which has no signature, goes by its name.
    const ByteSource bytes(file.get());
    const ImageFormat format = sniffImageFormat(bytes, path.filename().string());
    if (format == ImageFormat::Unknown) {
        error = notReadable(path.string());
        return false;
    }
    // The size the file declares is checked before a pixel is decoded: a few bytes can claim
    // a picture of many gigabytes.
    ImageHeader header;
    if (!readImageHeader(format, bytes, header)) {
        error = damagedHeader(path.string(), format);
        return false;
    }
    MemoryBudget budget(availableMemory());
    const uint64_t need =
        pictureMemoryNeed(header.pixels(), header.documentBytesPerPixel, header.decoderBytesPerPixel);
    if (!acceptPictureSize(header.width, header.height, need, path.string() + ": the picture", budget, false, error))
        return false;
    if (stripsFirst && format == ImageFormat::Tiff && header.holdsItsPicture() && readTiffStrips(path, doc))
        return true;
    return decodeDocument(file.get(), format, header, path.string(), doc, error);
}

}  // namespace

bool readImageFile(const fs::path& path, Document& doc, std::string& error) {
    return readImage(path, doc, error, true);
}

bool readImageFileInDecoder(const fs::path& path, Document& doc, std::string& error) {
    return readImage(path, doc, error, false);
}

uint64_t declaredSampleBytes(const fs::path& path) {
    std::string error;
    if (!isReadableFile(path, error)) return 0;
    const FileDescriptor file(openPictureFile(path.c_str()));
    if (file.get() < 0) return 0;
    const ByteSource bytes(file.get());
    ImageHeader header;
    if (!readImageHeader(sniffImageFormat(bytes, path.filename().string()), bytes, header)) return 0;
    // A file too small for the picture it claims is refused unread: nothing to prepare for.
    if (!header.holdsItsPicture()) return 0;
    return header.pixels() * header.documentBytesPerPixel;
}

bool acceptImageMemory(std::string bytes, const std::string& what, const HeaderCheck& accept, HeldImage& held,
                       std::string& error) {
    const ByteSource source{std::string_view(bytes)};
    const ImageFormat format = sniffImageFormat(source, {});
    if (format == ImageFormat::Unknown) {
        error = what + ": not an image quillmark reads; it reads PNG, JPEG, TIFF, BMP and GIF images";
        return false;
    }
    // The size the image declares is checked before its pixels are made.
    ImageHeader header;
    if (!readImageHeader(format, source, header)) {
        error = damagedHeader(what, format);
        return false;
    }
    if (!accept(header, error) || !dataCanHoldPicture(header, format, what, error)) return false;
    held = HeldImage{std::move(bytes), what, format, header};
    return true;
}

bool decodeImageMemory(const HeldImage& held, Document& doc, std::string& error) {
    const FileDescriptor memory(memoryFileOf(held.bytes));
    if (memory.get() < 0) {
        error = held.what + ": could not be read: " + std::strerror(errno);
        return false;
    }
    return decodeDocument(memory.get(), held.format, held.header, held.what, doc, error);
}

bool readImageMemory(const std::string& bytes, const std::string& what, const HeaderCheck& accept, Document& doc,
                     std::string& error) {
    HeldImage held;
    return acceptImageMemory(bytes, what, accept, held, error) && decodeImageMemory(held, doc, error);
}

namespace {

struct MemoryDeleter {
    void operator()(FIMEMORY* m) const {
        if (m) FreeImage_CloseMemory(m);
    }
};
using MemoryPtr = std::unique_ptr<FIMEMORY, MemoryDeleter>;

}  // namespace

bool encodePng(const Document& doc, int32 fitWithin, std::string& bytes, std::string& error) {
    prepareImageLibrary();
    DibPtr dib;
    try {
        dib = makeBitmap(doc);
    } catch (const std::bad_alloc&) {
    }
    if (dib && fitWithin > 0 && std::max(doc.width, doc.height) > fitWithin) {
        const double scale = double(fitWithin) / std::max(doc.width, doc.height);
        const int w = std::max(1, int(doc.width * scale + 0.5)), h = std::max(1, int(doc.height * scale + 0.5));
        dib.reset(FreeImage_Rescale(dib.get(), w, h, FILTER_BILINEAR));
    }
    MemoryPtr memory(FreeImage_OpenMemory());
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!dib || !memory || !FreeImage_SaveToMemory(FIF_PNG, dib.get(), memory.get(), saveFlags(FIF_PNG, doc)) ||
        !FreeImage_AcquireMemory(memory.get(), &data, &size)) {
        error = "cannot make the PNG image" + (gLastImageMessage.empty() ? "" : " (" + gLastImageMessage + ")");
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

namespace {

// The shapes of documents as a writer sees them. A palette with transparent entries (a grey or an
// indexed picture whose transparency table holds less than 255) is one of its own: many formats
// keep a palette but not its transparency.
enum WrittenShape : uint8_t {
    kGrey8,
    kIndexed8,
    kKeyed8,
    kRgb8,
    kRgba8,
    kGrey16,
    kRgb16,
    kRgba16,
    kCmyk8,
    kCmyk16,
    kShapeCount
};

bool hasTransparentEntries(const Document& doc) {
    return std::any_of(doc.transparencyTable.begin(), doc.transparencyTable.end(), [](uint8_t a) { return a < 255; });
}

// kShapeCount for a document of no shape the writers know.
WrittenShape writtenShape(const Document& doc) {
    const bool alpha = doc.hasTransparency;
    const int16 colourPlanes = alpha ? 4 : 3;
    if (doc.depth == 8) {
        if (doc.planes == 1 && !alpha && (doc.mode == plugInModeGrayScale || doc.mode == plugInModeIndexedColor))
            return hasTransparentEntries(doc) ? kKeyed8 : doc.mode == plugInModeGrayScale ? kGrey8 : kIndexed8;
        if (doc.mode == plugInModeRGBColor && doc.planes == colourPlanes) return alpha ? kRgba8 : kRgb8;
        if (doc.mode == plugInModeCMYKColor && doc.planes == 4 && !alpha) return kCmyk8;
    } else if (doc.depth == 16) {
        if (doc.mode == plugInModeGray16 && doc.planes == 1 && !alpha) return kGrey16;
        if (doc.mode == plugInModeRGB48 && doc.planes == colourPlanes) return alpha ? kRgba16 : kRgb16;
        if (doc.mode == plugInModeCMYK64 && doc.planes == 4 && !alpha) return kCmyk16;
    }
    return kShapeCount;
}

// How a format's writer takes a shape.
enum class Takes : uint8_t {
    No,
    AsIs,
    AsColours,      // an indexed picture as its colours: the format keeps no palette
    OneClearEntry,  // a palette whose one transparent entry is wholly so: GIF's transparent index
    ClearOrOpaque,  // a palette whose entries are each wholly transparent or opaque: an icon's mask
};

struct WrittenFormat {
    FREE_IMAGE_FORMAT fif;
    std::array<Takes, kShapeCount> takes;
    // What its files hold as quillmark writes them, for messages; null for a format whose writer
    // fails on every picture.
    const char* holds;
};

// Every format FreeImage writes, and how its writer here takes each shape: each shape was written
// and read back by other programs' readers, and a shape is taken only when they found its kind,
// samples and transparency as written. Lossy formats lose what their coding loses, nothing else.
const WrittenFormat* writtenFormat(FREE_IMAGE_FORMAT fif) {
    constexpr Takes N = Takes::No, Y = Takes::AsIs, C = Takes::AsColours, K1 = Takes::OneClearEntry,
                    K = Takes::ClearOrOpaque;
    static const WrittenFormat kFormats[] = {
        // Columns: 8-bit grey, indexed, palette with transparent entries, RGB, RGBA; 16-bit grey,
        // RGB, RGBA; 8-bit CMYK, 16-bit CMYK.
        {FIF_PNG, {Y, Y, Y, Y, Y, Y, Y, Y, N, N}, "grey, indexed colour and RGB images"},
        // FreeImage writes a palette's transparency as a second sample that it does not declare (no
        // ExtraSamples), which other readers refuse or misread.
        {FIF_TIFF, {Y, Y, N, Y, Y, Y, Y, Y, Y, Y}, "every image but those with transparent palette entries"},
        {FIF_JPEG, {Y, C, N, Y, N, N, N, N, N, N}, "8-bit grey and RGB images without transparency"},
        {FIF_JNG, {Y, C, N, Y, Y, N, N, N, N, N}, "8-bit grey, RGB and RGBA images"},
        {FIF_BMP, {Y, Y, N, Y, Y, N, N, N, N, N}, "8-bit grey, indexed colour, RGB and RGBA images"},
        {FIF_TARGA, {Y, Y, Y, Y, Y, N, N, N, N, N}, "8-bit grey, indexed colour, RGB and RGBA images"},
        {FIF_GIF, {Y, Y, K1, N, N, N, N, N, N, N}, "8-bit grey and indexed images, one clear entry at most"},
        {FIF_ICO, {Y, Y, K, Y, Y, N, N, N, N, N}, "8-bit grey, indexed and RGB(A) images, clear or opaque entries"},
        // The writer keeps no transparency.
        {FIF_XPM, {Y, Y, N, Y, N, N, N, N, N, N}, "8-bit grey, indexed colour and RGB images without transparency"},
        // FreeImage writes 8-bit grey and indexed pictures as indexed colour with the palette's length
        // byte-swapped, which no reader takes; the fourth channel of its flat documents is no
        // transparency to other readers.
        {FIF_PSD, {N, N, N, Y, N, Y, Y, N, N, N}, "8-bit RGB and 16-bit grey and RGB images without transparency"},
        // Its writer fails on a palette, and crashes on an 8-bit grey bitmap (WebP).
        {FIF_WEBP, {N, N, N, Y, Y, N, N, N, N, N}, "8-bit RGB and RGBA images"},
        {FIF_J2K, {Y, N, N, Y, Y, Y, Y, Y, N, N}, "grey, RGB and RGBA images without a palette"},
        // The same coding in its box: 8-bit colour comes out grey to other readers.
        {FIF_JP2, {Y, N, N, N, N, Y, Y, Y, N, N}, "grey images, and 16-bit RGB and RGBA ones"},
        // FreeImage picks P5 or P6 by the bitmap, whatever the name says, and would write an indexed
        // picture's indices as grey.
        {FIF_PGM, {Y, N, N, N, N, Y, N, N, N, N}, "grey images only"},
        {FIF_PGMRAW, {Y, N, N, N, N, Y, N, N, N, N}, "grey images only"},
        {FIF_PPM, {N, N, N, Y, N, N, Y, N, N, N}, "RGB images without transparency only"},
        {FIF_PPMRAW, {N, N, N, Y, N, N, Y, N, N, N}, "RGB images without transparency only"},
        // Never written: 1-bit and floating-point formats hold none of the documents' shapes, and the
        // JPEG-XR writer fails on every picture.
        {FIF_PBM, {}, "black-and-white images only (1 bit a pixel)"},
        {FIF_PBMRAW, {}, "black-and-white images only (1 bit a pixel)"},
        {FIF_WBMP, {}, "black-and-white images only (1 bit a pixel)"},
        {FIF_HDR, {}, "floating-point images only"},
        {FIF_EXR, {}, "floating-point images only"},
        {FIF_PFM, {}, "floating-point images only"},
        {FIF_JXR, {}, nullptr},
    };
    static_assert(Takes{} == Takes::No);
    for (const WrittenFormat& format : kFormats)
        if (format.fif == fif) return &format;
    return nullptr;
}

bool writesSomeShape(const WrittenFormat& format) {
    return std::any_of(format.takes.begin(), format.takes.end(), [](Takes t) { return t != Takes::No; });
}

bool takesDocument(const WrittenFormat& format, WrittenShape shape, const Document& doc) {
    if (shape == kShapeCount) return false;
    const auto& table = doc.transparencyTable;
    const auto wholly = [](uint8_t a) { return a == 0 || a == 255; };
    switch (format.takes[shape]) {
        case Takes::No: return false;
        case Takes::AsIs:
        case Takes::AsColours: return true;
        case Takes::OneClearEntry:
            return std::all_of(table.begin(), table.end(), wholly) && std::count(table.begin(), table.end(), 0) == 1;
        case Takes::ClearOrOpaque: return std::all_of(table.begin(), table.end(), wholly);
    }
    return false;
}

std::string whatToWriteInstead(WrittenShape shape) {
    if (shape == kCmyk8 || shape == kCmyk16) return "write a TIFF file (.tif) to keep it CMYK";
    if (shape == kKeyed8) return "write a PNG file (.png) to keep its transparency";
    return "write a PNG or TIFF file (.png, .tif)";
}

// The format the name's extension names. The extension alone: FreeImage would take a whole name
// without one ("png") for a format's name.
FREE_IMAGE_FORMAT formatOfName(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension.size() > 1 ? FreeImage_GetFIFFromFilename(extension.c_str()) : FIF_UNKNOWN;
}

}  // namespace

std::string whyCannotWriteFormat(const fs::path& path) {
    const std::string examples = "such as .png, .jpg, .tif, .bmp or .tga";
    const std::string extension = path.extension().string();
    if (extension.size() <= 1) return "the name has no extension to tell the image format; use one " + examples;
    const FREE_IMAGE_FORMAT fif = formatOfName(path);
    if (fif == FIF_UNKNOWN) return extension + " names no image format quillmark knows; use an extension " + examples;
    const WrittenFormat* format = writtenFormat(fif);
    if (format && writesSomeShape(*format)) return {};
    return "quillmark cannot write " + formatName(fif) + " files" +
           (format && format->holds ? std::string(": the format holds ") + format->holds : "") +
           "; write a PNG or TIFF file (.png, .tif)";
}

std::string whyCannotWrite(const fs::path& path, const Document& doc) {
    if (std::string why = whyCannotWriteFormat(path); !why.empty()) return why;
    const FREE_IMAGE_FORMAT fif = formatOfName(path);
    const WrittenFormat& format = *writtenFormat(fif);
    const WrittenShape shape = writtenShape(doc);
    if (!takesDocument(format, shape, doc)) {
        const char* entries = shape != kKeyed8                   ? ""
                              : format.takes[shape] == Takes::No ? " with transparent palette entries"
                                                                 : " with these transparent palette entries";
        return "the " + formatName(fif) + " format cannot hold " + describeShape(doc) + " images" + entries +
               ": it holds " + format.holds + "; " + whatToWriteInstead(shape);
    }
    return whySizeDoesNotFit(fif, doc.width, doc.height, doc.planes * doc.bytesPerSample());
}

std::string whySizeDoesNotFit(FREE_IMAGE_FORMAT fif, int32 width, int32 height, int32 bytesPerPixel) {
    // The longest side each writer can store; beyond it one fails and another writes a wrong file.
    // PNG: libpng's own limit, which a program may raise but readers keep.
    static const std::pair<FREE_IMAGE_FORMAT, int32> kLimits[] = {
        {FIF_JPEG, 65500}, {FIF_JNG, 65500}, {FIF_GIF, 65535}, {FIF_TARGA, 65535},
        {FIF_WEBP, 16383}, {FIF_PSD, 300000}, {FIF_PNG, 1000000}, {FIF_ICO, 256},
    };
    // The shortest: the JPEG 2000 writer halves the picture five times for its resolution levels,
    // and an icon is at least 16 pixels a side.
    static const std::pair<FREE_IMAGE_FORMAT, int32> kLeast[] = {{FIF_J2K, 32}, {FIF_JP2, 32}, {FIF_ICO, 16}};
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    const std::string format = "the " + formatName(fif) + " format";
    for (const auto& [limited, side] : kLimits)
        if (limited == fif && (width > side || height > side))
            return format + " holds at most " + std::to_string(side) + " pixels a side, and the picture is " +
                   size + "; write a " + (fif == FIF_PNG ? "TIFF file (.tif)" : "PNG or TIFF file (.png, .tif)");
    for (const auto& [limited, side] : kLeast)
        if (limited == fif && (width < side || height < side))
            return format + " holds at least " + std::to_string(side) + " pixels a side, and the picture is " + size +
                   "; write a PNG or TIFF file (.png, .tif)";
    if (fif == FIF_ICO && width != height) return format + " holds square pictures only, and the picture is " + size;
    // BMP keeps its sizes in 32 bits.
    const uint64_t bmpBytes = uint64_t((uint64_t(width) * uint64_t(bytesPerPixel) + 3) / 4 * 4) * uint64_t(height);
    if (fif == FIF_BMP && bmpBytes > UINT32_MAX - 1024 - 54)
        return format + " holds at most 4 GiB of pixels, and the picture of " + size +
               " takes more; write a TIFF file (.tif)";
    return {};
}

namespace {

// FreeImage's writers report few of their write errors: they write through these, and the file
// keeps the first error for its commit.
unsigned DLL_CALLCONV writeToOutput(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return static_cast<OutputFile*>(handle)->write(buffer, size_t(size) * count) ? count : 0;
}
unsigned DLL_CALLCONV readNothing(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV seekOutput(fi_handle handle, long offset, int origin) {
    auto* file = static_cast<OutputFile*>(handle);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? int64_t(file->tell()) : int64_t(file->size());
    if (base + offset < 0) return -1;
    return file->seek(uint64_t(base + offset)) ? 0 : -1;
}
long DLL_CALLCONV tellOutput(fi_handle handle) { return long(static_cast<OutputFile*>(handle)->tell()); }

// FreeImage's writer, into `file`; false with a reason in `why`.
bool saveWithFreeImage(FREE_IMAGE_FORMAT fif, OutputFile& file, const Document& doc, std::string& why) {
    DibPtr dib;
    try {
        dib = makeBitmap(doc);
    } catch (const std::bad_alloc&) {
    }
    if (!dib) {
        why = "not enough memory to write the image";
        return false;
    }
    FreeImageIO io{readNothing, writeToOutput, seekOutput, tellOutput};
    if (FreeImage_SaveToHandle(fif, dib.get(), &io, &file, saveFlags(fif, doc))) return true;
    why = "writing the " + formatName(fif) + " image failed" +
          (gLastImageMessage.empty() ? "" : " (" + gLastImageMessage + ")");
    return false;
}

}  // namespace

bool writeImageFile(const fs::path& path, const Document& doc, std::string& error) {
    if (std::string why = whyCannotWrite(path, doc); !why.empty()) {
        error = path.string() + ": " + why;
        return false;
    }
    const FREE_IMAGE_FORMAT fif = formatOfName(path);
    OutputFile file;
    if (!file.open(path, error)) return false;
    prepareImageLibrary();
    std::string why;
    const bool written = fif == FIF_TIFF && tiffStripsCanWrite(doc) ? writeTiffStrips(file, doc, why)
                                                                    : saveWithFreeImage(fif, file, doc, why);
    // A write that failed is what made the writer fail: the system's reason says more.
    if (!written && !file.failed()) {
        error = path.string() + ": " + why;
        return false;
    }
    return file.commit(error);
}

}  // namespace quillmark
