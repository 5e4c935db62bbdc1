#include "image_file.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "file_io.h"
#include "memory_budget.h"
#include "tiff_strips.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

std::string gLastImageMessage;

void keepImageMessage(FREE_IMAGE_FORMAT, const char* message) { gLastImageMessage = message ? message : ""; }

// FreeImage asks libtiff for EXIF tags that the system's libtiff does not list, and libtiff
// reports each as an internal error on standard error. Those lines say nothing about the file;
// other TIFF errors still reach the user.
void tiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (module && std::strcmp(module, "TIFFFieldWithTag") == 0 && std::strstr(text, "unknown tag")) return;
    std::fprintf(stderr, "quillmark: TIFF: %s\n", text);
}

void prepareImageLibrary() {
    FreeImage_SetOutputMessage(keepImageMessage);
    gLastImageMessage.clear();
    static bool tiffQuietened = false;
    if (tiffQuietened) return;
    tiffQuietened = true;
    using TiffHandler = void (*)(const char*, const char*, va_list);
    using SetHandler = TiffHandler (*)(TiffHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"))) set(tiffError);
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

int loadFlags(FREE_IMAGE_FORMAT fif) {
    switch (fif) {
        case FIF_TIFF: return TIFF_CMYK;  // separated images stay CMYK instead of being made RGB
        case FIF_PNG: return PNG_IGNOREGAMMA;
        case FIF_JPEG: return JPEG_ACCURATE;
        default: return 0;
    }
}

// Brings the bitmap kinds the host does not keep to one it does: 1- and 4-bit images become
// 8-bit, 16-bit colour becomes 24-bit, an inverted grey ramp becomes a normal one.
DibPtr normaliseBitmap(DibPtr dib) {
    if (FreeImage_GetImageType(dib.get()) != FIT_BITMAP) return dib;
    const unsigned bpp = FreeImage_GetBPP(dib.get());
    if (bpp == 1 || bpp == 4) dib.reset(FreeImage_ConvertTo8Bits(dib.get()));
    else if (bpp == 16) dib.reset(FreeImage_ConvertTo24Bits(dib.get()));
    if (dib && FreeImage_GetBPP(dib.get()) == 8 && FreeImage_GetColorType(dib.get()) == FIC_MINISWHITE)
        dib.reset(FreeImage_ConvertToGreyscale(dib.get()));
    return dib;
}

bool isCmykBitmap(FIBITMAP* dib) {
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    return icc && (icc->flags & FIICC_COLOR_IS_CMYK);
}

// The document shape of a loaded bitmap; false when the host keeps no such images.
bool shapeOf(FIBITMAP* dib, Document& doc, std::string& error) {
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const unsigned bpp = FreeImage_GetBPP(dib);
    auto set = [&](int16 mode, int16 planes, int32 depth, bool alpha) {
        doc = makeDocument(int32(FreeImage_GetWidth(dib)), int32(FreeImage_GetHeight(dib)), mode, planes, depth, alpha);
        return true;
    };
    if (type == FIT_BITMAP) {
        if (bpp == 8)
            return FreeImage_GetColorType(dib) == FIC_MINISBLACK ? set(plugInModeGrayScale, 1, 8, false)
                                                                 : set(plugInModeIndexedColor, 1, 8, false);
        if (bpp == 24) return set(plugInModeRGBColor, 3, 8, false);
        if (bpp == 32)
            return isCmykBitmap(dib) ? set(plugInModeCMYKColor, 4, 8, false) : set(plugInModeRGBColor, 4, 8, true);
    }
    if (type == FIT_UINT16) return set(plugInModeGray16, 1, 16, false);
    if (type == FIT_RGB16) return set(plugInModeRGB48, 3, 16, false);
    if (type == FIT_RGBA16)
        return isCmykBitmap(dib) ? set(plugInModeCMYK64, 4, 16, false) : set(plugInModeRGB48, 4, 16, true);
    error = "images with samples of this kind (" + std::to_string(bpp) + " bits per pixel, FreeImage type " +
            std::to_string(int(type)) + ") are not supported";
    return false;
}

// FreeImage keeps rows bottom-up; the document keeps them top-down.
BYTE* fileRow(FIBITMAP* dib, const Document& doc, int32 y) {
    return FreeImage_GetScanLine(dib, unsigned(doc.height - 1 - y));
}

// Rows are converted on all threads from this many samples on.
constexpr size_t kParallelSamples = size_t(1) << 18;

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

void readSamples(FIBITMAP* dib, Document& doc) {
    const bool cmyk = doc.isCmyk();
    const size_t width = size_t(doc.width), count = width * size_t(doc.planes);
#pragma omp parallel for schedule(static) if (count * size_t(doc.height) >= kParallelSamples)
    for (int32 y = 0; y < doc.height; ++y) {
        const BYTE* row = fileRow(dib, doc, y);
        if (doc.depth == 16) {
            // FIRGB16 and FIRGBA16 keep red, green, blue, alpha in that order; a CMYK bitmap keeps
            // C, M, Y, K there, as ink amounts.
            const auto* words = reinterpret_cast<const uint16_t*>(row);
            uint16_t* dst = doc.words.data() + doc.sampleIndex(0, y, 0);
            for (size_t i = 0; i < count; ++i) dst[i] = fileToHost16(cmyk ? uint16(65535 - words[i]) : words[i]);
            continue;
        }
        exchangeRow8(row, doc.bytes.data() + doc.sampleIndex(0, y, 0), width, doc.planes, cmyk);
    }
}

void readExtras(FIBITMAP* dib, Document& doc) {
    if (FreeImage_GetImageType(dib) == FIT_BITMAP && FreeImage_GetBPP(dib) == 8) {
        const RGBQUAD* pal = FreeImage_GetPalette(dib);
        const unsigned n = FreeImage_GetColorsUsed(dib);
        for (unsigned i = 0; pal && i < n && i < 256; ++i)
            doc.palette.push_back({pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue});
        const unsigned t = FreeImage_GetTransparencyCount(dib);
        const BYTE* table = FreeImage_GetTransparencyTable(dib);
        if (table && t > 0) doc.transparencyTable.assign(table, table + std::min(t, 256u));
    }
    if (const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib); icc && icc->data && icc->size > 0) {
        const auto* b = static_cast<const uint8_t*>(icc->data);
        doc.iccProfile.assign(b, b + icc->size);
    }
    doc.dotsPerMeterX = FreeImage_GetDotsPerMeterX(dib);
    doc.dotsPerMeterY = FreeImage_GetDotsPerMeterY(dib);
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
#pragma omp parallel for schedule(static) if (count * size_t(doc.height) >= kParallelSamples)
    for (int32 y = 0; y < doc.height; ++y) {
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
    if (!doc.iccProfile.empty())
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

namespace {

// The document of a loaded bitmap; `what` names the source in messages.
bool documentOfBitmap(DibPtr dib, FREE_IMAGE_FORMAT fif, bool byName, const std::string& what, Document& doc,
                      std::string& error) {
    if (dib) dib = normaliseBitmap(std::move(dib));
    if (!dib) {
        error = what + (byName ? ": not an image file quillmark can read" : ": cannot read the " +
                        formatName(fif) + " image, the file may be damaged") +
                (gLastImageMessage.empty() ? "" : " (" + gLastImageMessage + ")");
        return false;
    }
    if (FreeImage_GetWidth(dib.get()) == 0 || FreeImage_GetHeight(dib.get()) == 0) {
        error = what + ": the image is empty";
        return false;
    }
    try {
        Document loaded;
        if (!shapeOf(dib.get(), loaded, error)) {
            error = what + ": " + error;
            return false;
        }
        readSamples(dib.get(), loaded);
        readExtras(dib.get(), loaded);
        doc = std::move(loaded);
    } catch (const std::bad_alloc&) {
        error = what + ": the image is too large to hold in memory";
        return false;
    }
    return true;
}

struct MemoryDeleter {
    void operator()(FIMEMORY* m) const {
        if (m) FreeImage_CloseMemory(m);
    }
};
using MemoryPtr = std::unique_ptr<FIMEMORY, MemoryDeleter>;

bool readFileHeader(const fs::path& path, FREE_IMAGE_FORMAT fif, ImageHeader& header) {
    const auto loadHeader = [&](int flags) { return FreeImage_Load(fif, path.c_str(), loadFlags(fif) | flags); };
    return readImageHeader(fif, ByteSource(path), loadHeader, header);
}

}  // namespace

namespace {

bool readImage(const fs::path& path, Document& doc, std::string& error, bool stripsFirst) {
    if (!isReadableFile(path, error)) return false;
    prepareImageLibrary();
    // The contents name the format; formats without a signature (some TGA files) go by the name.
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    const bool byName = fif == FIF_UNKNOWN;
    if (byName) fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
        error = path.string() + ": not an image file quillmark can read";
        return false;
    }
    // The size the file declares is checked before a pixel is decoded: a few bytes can claim
    // a picture of many gigabytes.
    if (!headerComesFirst(fif)) {
        error = path.string() + ": quillmark cannot read the size of " + formatName(fif) +
                " images before decoding them, so it does not read them; convert the picture to PNG or TIFF";
        return false;
    }
    ImageHeader header;
    if (!readFileHeader(path, fif, header)) return documentOfBitmap(nullptr, fif, byName, path.string(), doc, error);
    MemoryBudget budget(availableMemory());
    const uint64_t need =
        pictureMemoryNeed(header.pixels(), header.documentBytesPerPixel, header.decoderBytesPerPixel);
    if (!acceptPictureSize(header.width, header.height, need, path.string() + ": the picture", budget, false, error))
        return false;
    if (stripsFirst && fif == FIF_TIFF && readTiffStrips(path, doc)) return true;
    return documentOfBitmap(DibPtr(FreeImage_Load(fif, path.c_str(), loadFlags(fif))), fif, byName, path.string(),
                            doc, error);
}

}  // namespace

bool readImageFile(const fs::path& path, Document& doc, std::string& error) {
    return readImage(path, doc, error, true);
}

bool readImageFileWithFreeImage(const fs::path& path, Document& doc, std::string& error) {
    return readImage(path, doc, error, false);
}

uint64_t declaredSampleBytes(const fs::path& path) {
    std::string error;
    if (!isReadableFile(path, error)) return 0;
    prepareImageLibrary();
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif) || !headerComesFirst(fif)) return 0;
    ImageHeader header;
    if (!readFileHeader(path, fif, header)) return 0;
    return header.pixels() * header.documentBytesPerPixel;
}

bool readImageMemory(const std::string& bytes, const std::string& what, const HeaderCheck& accept, Document& doc,
                     std::string& error) {
    prepareImageLibrary();
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        error = what + ": not an image quillmark can read";
        return false;
    }
    // FreeImage only reads from the memory it is given here.
    BYTE* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    MemoryPtr memory(FreeImage_OpenMemory(data, DWORD(bytes.size())));
    const FREE_IMAGE_FORMAT fif = memory ? FreeImage_GetFileTypeFromMemory(memory.get(), 0) : FIF_UNKNOWN;
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif) || !headerComesFirst(fif)) {
        error = what + ": not an image quillmark can read";
        return false;
    }
    // The size the image declares is checked before its pixels are made.
    ImageHeader header;
    const auto loadHeader = [&](int flags) {
        FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
        return FreeImage_LoadFromMemory(fif, memory.get(), loadFlags(fif) | flags);
    };
    if (!readImageHeader(fif, ByteSource(std::string_view(bytes)), loadHeader, header))
        return documentOfBitmap(nullptr, fif, false, what, doc, error);
    if (!accept(header, error)) return false;
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
    return documentOfBitmap(DibPtr(FreeImage_LoadFromMemory(fif, memory.get(), loadFlags(fif))), fif, false, what,
                            doc, error);
}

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

std::string whyCannotWrite(const fs::path& path, const Document& doc) {
    prepareImageLibrary();
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN)
        return "cannot tell the image format from the file name; use an extension such as .png, .jpg, .tif, "
               ".bmp or .tga";
    const std::string format = formatName(fif);
    const std::string cannotHold = "the " + format + " format cannot hold " + describeShape(doc) + " images";
    if (!FreeImage_FIFSupportsWriting(fif)) return "quillmark cannot write " + format + " files";
    if (doc.isCmyk() && fif != FIF_TIFF) return cannotHold + "; write a TIFF file (.tif) to keep it CMYK";
    // FreeImage accepts 32-bit pictures for JPEG but drops their transparency.
    if (doc.hasTransparency && fif == FIF_JPEG) return cannotHold;
    const FileShape shape = fileShapeOf(doc);
    const bool supported = shape.type == FIT_BITMAP ? FreeImage_FIFSupportsExportBPP(fif, int(shape.bpp))
                                                    : FreeImage_FIFSupportsExportType(fif, shape.type);
    if (!supported) return cannotHold;
    return whySizeDoesNotFit(fif, doc.width, doc.height, doc.planes * doc.bytesPerSample());
}

std::string whySizeDoesNotFit(FREE_IMAGE_FORMAT fif, int32 width, int32 height, int32 bytesPerPixel) {
    // The longest side each writer can store; beyond it one fails and another writes a wrong file.
    // PNG: libpng's own limit, which a program may raise but readers keep.
    static const std::pair<FREE_IMAGE_FORMAT, int32> kLimits[] = {
        {FIF_JPEG, 65500}, {FIF_JNG, 65500}, {FIF_GIF, 65535}, {FIF_TARGA, 65535},
        {FIF_WEBP, 16383}, {FIF_PSD, 300000}, {FIF_PNG, 1000000}, {FIF_ICO, 256},
    };
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    const std::string format = "the " + formatName(fif) + " format";
    for (const auto& [limited, side] : kLimits)
        if (limited == fif && (width > side || height > side))
            return format + " holds at most " + std::to_string(side) + " pixels a side, and the picture is " +
                   size + "; write a " + (fif == FIF_PNG ? "TIFF file (.tif)" : "PNG or TIFF file (.png, .tif)");
    if (fif == FIF_ICO && width != height) return format + " holds square pictures only, and the picture is " + size;
    // BMP keeps its sizes in 32 bits.
    const uint64_t bmpBytes = uint64_t((uint64_t(width) * uint64_t(bytesPerPixel) + 3) / 4 * 4) * uint64_t(height);
    if (fif == FIF_BMP && bmpBytes > UINT32_MAX - 1024 - 54)
        return format + " holds at most 4 GiB of pixels, and the picture of " + size +
               " takes more; write a TIFF file (.tif)";
    return {};
}

namespace {

// FreeImage's writer, into `file`; false with a reason in `why`.
bool saveWithFreeImage(FREE_IMAGE_FORMAT fif, const fs::path& file, const Document& doc, std::string& why) {
    DibPtr dib;
    try {
        dib = makeBitmap(doc);
    } catch (const std::bad_alloc&) {
    }
    if (!dib) {
        why = "not enough memory to write the image";
        return false;
    }
    if (FreeImage_Save(fif, dib.get(), file.c_str(), saveFlags(fif, doc))) return true;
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
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.c_str());
    fs::path temp;
    if (!makeTemporaryBeside(path, temp, error)) return false;
    prepareImageLibrary();
    std::string why;
    const bool written = fif == FIF_TIFF && tiffStripsCanWrite(doc) ? writeTiffStrips(temp, doc, why)
                                                                     : saveWithFreeImage(fif, temp, doc, why);
    if (!written) {
        error = path.string() + ": " + why;
        unlink(temp.c_str());
        return false;
    }
    return publishTemporary(temp, path, error);
}

}  // namespace quillmark
