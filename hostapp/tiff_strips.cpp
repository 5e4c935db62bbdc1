#include "tiff_strips.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "decode/image_header.h"
#include "decode/tiff_resolution.h"
#include "engine/render/parallel.h"
#include "image_file.h"

namespace quillmark {

namespace {

// About 64 KiB of samples a strip: enough strips to share among the cores, few enough that the
// strip tables stay small.
constexpr size_t kStripBytes = size_t(1) << 16;
// A reading thread's scratch for a packed strip up to this size is kept for its next one.
constexpr size_t kKeptScratch = size_t(1) << 20;

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

struct FileCloser {
    int fd = -1;
    ~FileCloser() {
        if (fd >= 0) close(fd);
    }
};

// All `n` bytes at `offset`, or false.
bool readFully(int fd, uint8_t* into, size_t n, uint64_t offset) {
    while (n > 0) {
        const ssize_t got = pread(fd, into, n, off_t(offset));
        if (got <= 0) return false;
        into += got, n -= size_t(got), offset += uint64_t(got);
    }
    return true;
}

// PackBits of one strip into `rows` rows of `rowBytes` each. Only the regular form is taken: every
// row packed on its own and the strip's bytes used up exactly; anything else is left to FreeImage,
// so that its reading of an odd file stays the one the user gets.
bool unpackStrip(const uint8_t* in, size_t size, uint8_t* out, size_t rows, size_t rowBytes) {
    const uint8_t* const end = in + size;
    for (size_t r = 0; r < rows; ++r) {
        size_t left = rowBytes;
        while (left > 0) {
            if (in == end) return false;
            const int n = int8_t(*in++);
            if (n == -128) continue;  // no operation
            if (n < 0) {
                const size_t run = size_t(1 - n);
                if (run > left || in == end) return false;
                std::memset(out, *in++, run);
                out += run, left -= run;
            } else {
                const size_t len = size_t(n) + 1;
                if (len > left || size_t(end - in) < len) return false;
                std::memcpy(out, in, len);
                out += len, in += len, left -= len;
            }
        }
    }
    return in == end;
}

// Silences libtiff for the files this reader declines: FreeImage reads them again and reports.
int quietly(TIFF*, void* declined, const char*, const char*, va_list) {
    *static_cast<bool*>(declined) = true;
    return 1;
}

// A TIFF open for its tags with libtiff kept quiet: any message it has marks the file as one this
// reader leaves alone.
class QuietTiff {
public:
    explicit QuietTiff(const std::filesystem::path& path) : options_(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree) {
        if (!options_) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options_.get(), quietly, &declined_);
        TIFFOpenOptionsSetWarningHandlerExtR(options_.get(), quietly, &declined_);
        tif_.reset(TIFFOpenExt(path.c_str(), "rm", options_.get()));  // no mapping: tags only
    }
    QuietTiff(const QuietTiff&) = delete;
    QuietTiff& operator=(const QuietTiff&) = delete;
    TIFF* get() const { return declined_ ? nullptr : tif_.get(); }

private:
    bool declined_ = false;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options_;
    std::unique_ptr<TIFF, TiffCloser> tif_;
};

// Where a regular file's samples lie; the tables are the open TIFF's own.
struct StripLayout {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t planes = 0;
    bool alpha = false, packed = false;
    size_t strips = 0;
    const uint64_t* offsets = nullptr;
    const uint64_t* counts = nullptr;
    uint32_t dotsPerMeterX = 0, dotsPerMeterY = 0;
};

// The layout of a TIFF this reader takes; false for any other.
bool regularLayout(TIFF* t, StripLayout& layout) {
    uint16_t bits = 0, photometric = 0, planar = 0, compression = 0, fill = 0, format = 0;
    uint16_t extraCount = 0, orientation = ORIENTATION_TOPLEFT;
    uint16_t* extra = nullptr;
    TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);
    StripLayout& l = layout;
    if (TIFFIsTiled(t) || !TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height) || !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.planes) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip) ||
        !TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        return false;
    l.alpha = l.planes == 4 && extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
    l.packed = compression == COMPRESSION_PACKBITS;
    if (photometric != PHOTOMETRIC_RGB || bits != 8 || !(l.planes == 3 ? extraCount == 0 : l.alpha) ||
        planar != PLANARCONFIG_CONTIG || !(compression == COMPRESSION_NONE || l.packed) ||
        fill != FILLORDER_MSB2LSB || format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT ||
        l.width == 0 || l.height == 0 || l.width > uint32_t(INT32_MAX) || l.height > uint32_t(INT32_MAX) ||
        l.rowsPerStrip == 0)
        return false;
    l.strips = (size_t(l.height) + l.rowsPerStrip - 1) / l.rowsPerStrip;
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFNumberOfStrips(t) != l.strips || !TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return false;
    l.offsets = offsets, l.counts = counts;
    // The file's own table must give every strip an offset and a byte count within the file:
    // libtiff fills in what is missing and guesses a table that is not there. One plain strip it
    // splits into many, whose table it makes itself.
    const ByteSource file(TIFFFileno(t));
    TiffDataTable table;
    if (!readTiffDataTable(file, table) || table.damaged() ||
        !tiffDataFault(table, table.rowsPerStrip >= l.height ? 1 : l.strips, file.size()).empty())
        return false;
    // Every strip must lie in the file, with the bytes its rows need (PackBits holds at most 128
    // bytes in two), before the document is made for them: a cut file goes to the decode process,
    // which says it is damaged.
    const uint64_t fileSize = file.size(), rowBytes = uint64_t(l.width) * l.planes;
    for (size_t s = 0; s < l.strips; ++s) {
        const uint64_t rows = std::min<uint64_t>(l.rowsPerStrip, l.height - uint64_t(s) * l.rowsPerStrip);
        const uint64_t least = l.packed ? rows * rowBytes / 64 : rows * rowBytes;
        if (l.counts[s] < least || l.offsets[s] > fileSize || l.counts[s] > fileSize - l.offsets[s]) return false;
    }
    // A colour profile only of RGB colours, which the decode process carries alone.
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc &&
        (iccSize < 20 || std::memcmp(static_cast<const uint8_t*>(icc) + 16, "RGB ", 4) != 0))
        return false;
    // The resolution as the decode process reads it, or none.
    if (uint32_t x = 0, y = 0; tiffDotsPerMetre(t, x, y)) {
        l.dotsPerMeterX = x;
        l.dotsPerMeterY = y;
    }
    return true;
}

}  // namespace

bool tiffStripsCanRead(const std::filesystem::path& path) {
    QuietTiff tiff(path);
    StripLayout layout;
    // A message while the tags were read declines the file as well.
    return tiff.get() && regularLayout(tiff.get(), layout) && tiff.get();
}

bool readTiffStrips(const std::filesystem::path& path, Document& doc) {
    QuietTiff tiff(path);
    StripLayout l;
    if (!tiff.get() || !regularLayout(tiff.get(), l)) return false;
    Document read;
    try {
        // Zeroed first, in whole huge pages on every core: the strips are smaller than a page, and
        // threads filling one page's strips would wait on each other's first touch of it.
        read = makeDocument(int32(l.width), int32(l.height), plugInModeRGBColor, int16(l.planes), 8, l.alpha);
        uint32_t iccSize = 0;
        void* icc = nullptr;
        if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
            read.iccProfile.assign(static_cast<const uint8_t*>(icc), static_cast<const uint8_t*>(icc) + iccSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    read.dotsPerMeterX = l.dotsPerMeterX;
    read.dotsPerMeterY = l.dotsPerMeterY;
    if (!tiff.get()) return false;

    const size_t rowBytes = size_t(l.width) * l.planes;
    FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    std::atomic<bool> regular{true};
    parallelBands(int64_t(l.strips), renderThreads(), [&](int64_t strip) {
        const size_t s = size_t(strip);
        const size_t y0 = s * l.rowsPerStrip, rows = std::min<size_t>(l.rowsPerStrip, l.height - y0);
        const size_t need = rows * rowBytes;
        uint8_t* into = read.bytes.data() + y0 * rowBytes;
        bool ok = false;
        if (!l.packed) {
            ok = l.counts[s] >= need && readFully(file.fd, into, need, l.offsets[s]);
        } else if (l.counts[s] <= 2 * need + rows) {  // beyond any regular packing
            thread_local std::vector<uint8_t> tScratch;
            try {
                tScratch.resize(size_t(l.counts[s]));
                ok = readFully(file.fd, tScratch.data(), tScratch.size(), l.offsets[s]) &&
                     unpackStrip(tScratch.data(), tScratch.size(), into, rows, rowBytes);
            } catch (const std::bad_alloc&) {}
            if (tScratch.capacity() > kKeptScratch) std::vector<uint8_t>().swap(tScratch);
        }
        if (!ok) regular = false;
    });
    if (!regular) return false;
    doc = std::move(read);
    return true;
}

bool tiffStripsCanWrite(const Document& doc) {
    const bool rgb = doc.mode == plugInModeRGBColor && doc.depth == 8 &&
                     (doc.planes == 3 || (doc.planes == 4 && doc.hasTransparency));
    // Classic TIFF offsets are 32-bit; anything near that goes the long way.
    return rgb && doc.width > 0 && doc.height > 0 &&
           size_t(doc.width) * size_t(doc.height) * size_t(doc.planes) < (size_t(1) << 31);
}

size_t packBitsRow(const uint8_t* row, size_t n, uint8_t* out) {
    uint8_t* o = out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            *o++ = uint8_t(257 - run);  // -(run - 1) as a signed byte
            *o++ = row[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three (a run of two costs as much as its literal).
        const size_t start = i;
        while (i < n && i - start < 128 && !(i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2])) ++i;
        const size_t len = i - start;
        *o++ = uint8_t(len - 1);
        std::memcpy(o, row + start, len);
        o += len;
    }
    return size_t(o - out);
}

namespace {

// libtiff writes through these into the output file, which keeps the first write error.
tmsize_t tiffReadNothing(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t tiffWrite(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<OutputFile*>(handle)->write(data, size_t(size)) ? size : -1;
}
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<OutputFile*>(handle);
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->tell() : file->size();
    return file->seek(base + offset) ? file->tell() : toff_t(-1);
}
int tiffCloseNothing(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<OutputFile*>(handle)->size(); }
int tiffMapNothing(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmapNothing(thandle_t, void*, toff_t) {}

// libtiff's messages while it writes are kept, never printed: the first error is the writer's
// reason when the file itself did not fail (a failed write is told by the file, with the system's
// reason), and warnings say nothing the user needs.
int keepFirstError(TIFF*, void* kept, const char*, const char* format, va_list args) {
    auto& text = *static_cast<std::string*>(kept);
    if (text.empty()) {
        char line[256];
        std::vsnprintf(line, sizeof line, format, args);
        text = line;
    }
    return 1;
}
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool writeTiffStrips(OutputFile& file, const Document& doc, std::string& error) {
    const size_t rowBytes = size_t(doc.width) * size_t(doc.planes);
    const uint32_t rowsPerStrip =
        uint32_t(std::max<size_t>(1, std::min<size_t>(kStripBytes / rowBytes, size_t(doc.height))));
    const size_t strips = (size_t(doc.height) + rowsPerStrip - 1) / rowsPerStrip;

    // Each strip packed into room for its worst case, left uninitialised: only what packing
    // writes is ever touched.
    struct Strip {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    std::vector<Strip> packed;
    try {
        packed.resize(strips);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to write the image";
        return false;
    }
    std::atomic<bool> enoughMemory{true};
    parallelBands(int64_t(strips), renderThreads(), [&](int64_t strip) {
        const size_t s = size_t(strip);
        const size_t y0 = s * rowsPerStrip, y1 = std::min(y0 + rowsPerStrip, size_t(doc.height));
        Strip& out = packed[s];
        out.bytes.reset(new (std::nothrow) uint8_t[(y1 - y0) * packBitsBound(rowBytes)]);
        if (!out.bytes) {
            enoughMemory = false;
            return;
        }
        for (size_t y = y0; y < y1; ++y)
            out.size +=
                packBitsRow(doc.bytes.data() + doc.sampleIndex(0, int32(y), 0), rowBytes, out.bytes.get() + out.size);
    });
    if (!enoughMemory) {
        error = "not enough memory to write the image";
        return false;
    }

    std::string libraryError;  // outlives the TIFF, whose handlers keep into it until it is closed
    const auto failed = [&] {
        error = "writing the TIFF image failed" + (libraryError.empty() ? "" : " (" + libraryError + ")");
        return false;
    };
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
    if (!options) {
        error = "not enough memory to write the image";
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepFirstError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(file.place().path.c_str(), "wm", &file, tiffReadNothing,
                                                            tiffWrite, tiffSeek, tiffCloseNothing, tiffSize,
                                                            tiffMapNothing, tiffUnmapNothing, options.get()));
    if (!tif) return failed();
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(doc.planes));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_PACKBITS));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (doc.hasTransparency) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // Whole dots per inch, as image editors show them.
    if (doc.dotsPerMeterX && doc.dotsPerMeterY) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(std::lround(doc.dotsPerMeterX * 0.0254)));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(std::lround(doc.dotsPerMeterY * 0.0254)));
    }
    if (profileFits(doc.iccProfile, "RGB "))
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(doc.iccProfile.size()), doc.iccProfile.data());
    for (size_t s = 0; s < strips; ++s) {
        if (TIFFWriteRawStrip(t, uint32_t(s), packed[s].bytes.get(), tmsize_t(packed[s].size)) < 0) return failed();
        packed[s].bytes.reset();
    }
    if (!TIFFWriteDirectory(t)) return failed();
    return true;
}

}  // namespace quillmark
