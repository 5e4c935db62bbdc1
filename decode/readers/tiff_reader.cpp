// TIFF: the first directory's picture through libtiff, a batch of rows (or a row of tiles) at a
// time, handed over in the document's sample order. libtiff makes pixels from nothing where a file
// falls short: it fills in strip offsets and byte counts that are missing, guesses a byte count
// table that is not there, and lets a fax or JPEG strip that ends early pass with a warning. So the
// file's own table must give every strip or tile an offset and a byte count within the file, and
// every part must decode to its full rows without an error or a warning of damage.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// After the C library's stdio, which jpeglib.h needs; jerror.h after jpeglib.h's configuration.
#include <jpeglib.h>

#include <jerror.h>

#include "decode/picture_reader.h"
#include "decode/tiff_resolution.h"

namespace quillmark::decode {

namespace {

// --- the file, as libtiff reads it ---

struct Client {
    const ByteSource* in;
    uint64_t at = 0;
};

tmsize_t readBytes(thandle_t handle, void* into, tmsize_t n) {
    auto* c = static_cast<Client*>(handle);
    if (n <= 0 || c->at >= c->in->size()) return 0;
    const size_t take = size_t(std::min<uint64_t>(uint64_t(n), c->in->size() - c->at));
    if (!c->in->read(c->at, into, take)) return -1;
    c->at += take;
    return tmsize_t(take);
}
tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
    auto* c = static_cast<Client*>(handle);
    c->at = (whence == SEEK_CUR ? c->at : whence == SEEK_END ? c->in->size() : 0) + offset;
    return c->at;
}
int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<Client*>(handle)->in->size(); }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// --- what libtiff and its codecs say ---

enum class Damage { None, Missing, Corrupt };

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A codec's error: its data ended before the pixels did (zlib's error without a message is its
// want of more input), or it is wrong.
Damage errorDamage(std::string_view text) {
    const bool ended = has(text, "Not enough data") || has(text, "not terminated") || has(text, "Premature") ||
                       has(text, "ZLib error: ") || has(text, "Read error");
    return ended ? Damage::Missing : Damage::Corrupt;
}

// The warnings behind which a codec fills rows from nothing: the fax decoder's end of the data or
// of a row before its pixels, and its rows that run long; a PackBits run past the end of a row
// read on its own (in a strip read whole, the bytes it drops are extra).
Damage warningDamage(std::string_view text, bool byRow) {
    if (has(text, "Premature EOF") || has(text, "Premature EOL")) return Damage::Missing;
    if (has(text, "Line length mismatch")) return Damage::Corrupt;
    if (byRow && has(text, "to avoid buffer overrun")) return Damage::Corrupt;
    return Damage::None;
}

// Messages of one read; nothing reaches standard error. Warnings about the directory (unknown
// tags, values of the wrong type) are no damage: the table is checked on its own.
struct Messages {
    bool decoding = false;
    bool byRow = false;            // strips are read a row at a time
    Damage damage = Damage::None;  // the first error or warning of damage while decoding
};

int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* m = static_cast<Messages*>(user);
    if (m->decoding && m->damage == Damage::None) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        m->damage = errorDamage(text);
    }
    return 1;
}

int onWarning(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* m = static_cast<Messages*>(user);
    if (m->decoding && m->damage == Damage::None) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        m->damage = warningDamage(text, m->byRow);
    }
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// libtiff over `client` with its messages to `messages` (both outlive it); null when the first
// directory cannot be read.
Tiff openTiff(Client& client, Messages& messages) {
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &messages);
    return Tiff(TIFFClientOpenExt("TIFF", "rm", &client, readBytes, writeNothing, seekTo, closeNothing, sizeOf,
                                  mapNothing, unmapNothing, options.get()));
}

// --- the picture's shape ---

// How the file's samples become the document's.
struct Plan {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, compression = 1;
    uint16_t colours = 1;        // the colour samples of a pixel, before any extra ones
    bool alpha = false;          // the first extra sample is transparency...
    bool premultiplied = false;  // ...and the colours are multiplied by it
    bool inverted = false;       // grey that counts ink: 0 is white
    bool paletted = false;       // indices into `palette`
    bool cmykToRgb = false;      // a paper's CMYK, given as RGB
    bool jpegToRgb = false;      // JPEG's YCbCr, which libjpeg gives as RGB
    bool rgbaImage = false;      // other YCbCr, read through libtiff's RGBA reader
    PictureShape shape;
    std::vector<std::array<uint8_t, 3>> palette;

    // The samples of a pixel that are read: the colours and the transparency.
    uint16_t kept() const { return uint16_t(colours + (alpha ? 1 : 0)); }
    uint16_t planes() const { return planar == PLANARCONFIG_SEPARATE ? kept() : 1; }
};

std::string unsupportedSamples(const std::string& what) {
    return "the TIFF image has " + what + ", which quillmark does not read";
}

// The shape of the first directory's picture; Decoded when quillmark keeps it.
ReadOutcome planOf(TIFF* t, const ReadOptions& options, Plan& p) {
    uint16_t format = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK, extraCount = 0;
    uint16_t* extra = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height) ||
        p.width == 0 || p.height == 0)
        return refused("the TIFF image has no size");
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric)) return refused("the TIFF image has no colour kind");
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const std::string bits = std::to_string(p.bits) + "-bit";

    switch (p.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE: p.colours = 1; break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR: p.colours = 3; break;
        case PHOTOMETRIC_SEPARATED:
            if (inkSet != INKSET_CMYK || p.samples < 4)
                return unsupported(
                    "the TIFF image is printed with inks other than CMYK, which quillmark does not read");
            p.colours = 4;
            break;
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV: return unsupported(unsupportedSamples("LogLuv samples"));
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return unsupported(unsupportedSamples("CIE L*a*b* samples"));
        default: return unsupported(unsupportedSamples("samples of colour kind " + std::to_string(p.photometric)));
    }
    if (p.samples < p.colours)
        return refused("the TIFF image has " + std::to_string(p.samples) + " samples a pixel, fewer than its " +
                       std::to_string(p.colours) + " colours");
    if (format == SAMPLEFORMAT_IEEEFP) return unsupported(unsupportedSamples(bits + " floating-point samples"));
    if (format == SAMPLEFORMAT_INT) return unsupported(unsupportedSamples(bits + " signed samples"));
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        return unsupported(unsupportedSamples("complex samples"));
    const bool byteSamples = p.bits == 8 || p.bits == 16;
    const bool packedSamples = p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8;
    const bool grey = p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK;
    if (!(grey ? byteSamples || packedSamples : p.photometric == PHOTOMETRIC_PALETTE ? packedSamples : byteSamples))
        return unsupported(unsupportedSamples(bits + " samples"));
    if (!TIFFIsCODECConfigured(p.compression))
        return unsupported("the TIFF image is compressed in a way quillmark does not read (" +
                           std::to_string(p.compression) + ")");

    // The first extra sample is transparency; others are left out. An extra sample of no stated
    // meaning is taken as straight transparency, as the host always has.
    p.alpha = p.samples > p.colours;
    p.premultiplied = p.alpha && extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    p.inverted = p.photometric == PHOTOMETRIC_MINISWHITE;
    p.paletted = p.photometric == PHOTOMETRIC_PALETTE;
    const uint32_t depth = p.bits == 16 ? 16 : 8;

    if (p.photometric == PHOTOMETRIC_YCBCR) {
        if (p.bits != 8 || p.alpha || p.planar != PLANARCONFIG_CONTIG)
            return unsupported(unsupportedSamples("YCbCr samples of that kind"));
        p.jpegToRgb = p.compression == COMPRESSION_JPEG;
        p.rgbaImage = !p.jpegToRgb;
        if (p.rgbaImage && TIFFIsTiled(t)) return unsupported(unsupportedSamples("YCbCr samples in tiles"));
    }
    if (p.paletted) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return refused("the TIFF image has no palette");
        const unsigned entries = 1u << p.bits;
        // Entries are 16-bit, but some writers put 8-bit values in them, which are taken as they
        // are. Of 16-bit ones the high byte is kept: writers store a value v as v x 257 or as
        // v x 256, and both give v back.
        const auto narrowOnly = [](const uint16_t* c, unsigned n) {
            return std::all_of(c, c + n, [](uint16_t v) { return v < 256; });
        };
        const bool wide = !(narrowOnly(red, entries) && narrowOnly(green, entries) && narrowOnly(blue, entries));
        const auto narrow = [&](uint16_t v) { return uint8_t(wide ? v >> 8 : v); };
        for (unsigned i = 0; i < entries; ++i) p.palette.push_back({narrow(red[i]), narrow(green[i]), narrow(blue[i])});
    }

    if (grey) {
        p.shape = {p.width, p.height, Kind::Grey, depth, p.alpha};
    } else if (p.paletted) {
        // Indexed pictures have no transparency sample: a palette with one is RGB.
        p.shape = {p.width, p.height, p.alpha ? Kind::Rgb : Kind::Indexed, 8, p.alpha};
    } else if (p.photometric == PHOTOMETRIC_SEPARATED) {
        p.cmykToRgb = options.paper;
        if (p.alpha && !p.cmykToRgb)
            return unsupported("the TIFF image is CMYK with transparency, which quillmark does not read");
        p.shape = {p.width, p.height, p.cmykToRgb ? Kind::Rgb : Kind::Cmyk, depth, p.alpha};
    } else {
        p.shape = {p.width, p.height, Kind::Rgb, depth, p.alpha};
    }
    return decoded();
}

// --- the file's samples into the document's ---

// Rows of the file's samples: `planes` planes (one when a pixel's samples lie together), each
// of `rows` rows of `rowBytes`.
struct Batch {
    // Not cleared: every row is decoded into before it is put, and a file damaged from its start
    // touches no more of it than it decoded.
    std::unique_ptr<uint8_t[]> bytes;
    size_t rowBytes = 0;
    uint32_t rows = 0;
    uint16_t planes = 1;

    uint8_t* row(uint16_t plane, uint32_t r) { return bytes.get() + (size_t(plane) * rows + r) * rowBytes; }
    const uint8_t* row(uint16_t plane, uint32_t r) const { return bytes.get() + (size_t(plane) * rows + r) * rowBytes; }
};

// Sample `first`, `first + step`, ... of a row of `bits`-bit samples, `width` of them.
void unpackSamples(const uint8_t* row, size_t first, size_t step, unsigned bits, uint32_t width, uint16_t* into) {
    if (bits == 8) {
        for (uint32_t x = 0; x < width; ++x) into[x] = row[first + x * step];
    } else if (bits == 16) {
        const auto* words = reinterpret_cast<const uint16_t*>(row);
        for (uint32_t x = 0; x < width; ++x) into[x] = words[first + x * step];
    } else {
        const unsigned mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t bit = (first + x * step) * bits;
            into[x] = uint16_t((row[bit >> 3] >> (8 - bits - (bit & 7))) & mask);
        }
    }
}

class Converter {
public:
    explicit Converter(const Plan& plan) : p_(plan) {}

    // The file's rows are the document's as they are.
    bool direct(size_t fileRowBytes) const {
        return p_.planes() == 1 && (p_.bits == 8 || p_.bits == 16) && p_.samples == p_.shape.samples() &&
               !p_.inverted && !p_.premultiplied && !p_.cmykToRgb && !(p_.paletted && p_.alpha) &&
               fileRowBytes == p_.shape.rowBytes();
    }

    void convert(const Batch& batch, uint32_t rows, uint8_t* out) {
        lanes_.resize(size_t(p_.kept()) * p_.width);
        for (uint32_t r = 0; r < rows; ++r, out += p_.shape.rowBytes()) {
            for (uint16_t s = 0; s < p_.kept(); ++s) {
                const bool apart = p_.planes() > 1;
                unpackSamples(batch.row(apart ? s : 0, r), apart ? 0 : s, apart ? 1 : p_.samples, p_.bits, p_.width,
                              lanes_.data() + size_t(s) * p_.width);
            }
            if (p_.shape.depth == 16)
                compose(reinterpret_cast<uint16_t*>(out));
            else
                compose(out);
        }
    }

private:
    // One row of lanes into document samples of type T.
    template <typename T>
    void compose(T* out) const {
        const uint32_t width = p_.width, max = (1u << p_.bits) - 1;
        const uint32_t top = sizeof(T) == 2 ? 65535 : 255;
        // 1-, 2- and 4-bit grey widens to 8 bits: 0..max onto 0..255.
        const uint32_t widen = top / max;
        const uint16_t* alpha = p_.alpha ? lanes_.data() + size_t(p_.colours) * width : nullptr;
        const size_t n = p_.shape.samples();
        for (uint32_t x = 0; x < width; ++x, out += n) {
            const uint32_t a = alpha ? alpha[x] * widen : top;
            if (p_.paletted) {
                const uint16_t index = lanes_[x];
                if (p_.alpha) {
                    const auto& c = index < p_.palette.size() ? p_.palette[index] : std::array<uint8_t, 3>{};
                    out[0] = T(c[0]), out[1] = T(c[1]), out[2] = T(c[2]), out[3] = T(a);
                } else {
                    out[0] = T(index);
                }
                continue;
            }
            uint32_t c[4];
            for (uint16_t s = 0; s < p_.colours; ++s) {
                const uint32_t v = lanes_[size_t(s) * width + x];
                c[s] = (p_.inverted ? max - v : v) * widen;
            }
            if (p_.premultiplied) {
                for (uint16_t s = 0; s < p_.colours; ++s) c[s] = a ? std::min(top, (c[s] * top + a / 2) / a) : 0;
            }
            if (p_.cmykToRgb) {
                const uint32_t k = top - c[3];
                for (int s = 0; s < 3; ++s) c[s] = (top - c[s]) * k / top;
            }
            const size_t colours = n - (p_.alpha ? 1 : 0);
            for (size_t s = 0; s < colours; ++s) out[s] = T(c[s]);
            if (p_.alpha) out[colours] = T(a);
        }
    }

    const Plan& p_;
    std::vector<uint16_t> lanes_;
};

// --- JPEG strips and tiles ---

// libtiff's JPEG codec leaves libjpeg to pass on only the first warning of a strip. For a strip
// cut short that is "premature end of JPEG file", the same as for a whole strip without its end
// marker, and the warning that tells them apart (the data ended before the pixels did) never comes.
// So JPEG strips and tiles are decoded here with libjpeg itself, as libtiff would: YCbCr given as
// RGB, other samples as they are.
struct JpegErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
    Damage damage = Damage::None;
};

[[noreturn]] void jpegFailed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void jpegMessage(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level >= 0 || errors->damage != Damage::None) return;
    switch (errors->manager.msg_code) {
        case JWRN_HIT_MARKER: errors->damage = Damage::Missing; break;
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC: errors->damage = Damage::Corrupt; break;
        default: break;  // the end of the data without an end marker, bytes before a marker, ...
    }
}

class JpegDecoder {
public:
    JpegDecoder() {
        cinfo_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jpegFailed;
        errors_.manager.emit_message = jpegMessage;
        jpeg_create_decompress(&cinfo_);
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The tables that each part's data leaves out (TIFF's JPEGTables).
    bool tables(const uint8_t* data, size_t size) {
        if (setjmp(errors_.jump)) return false;
        jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
        return jpeg_read_header(&cinfo_, FALSE) == JPEG_HEADER_TABLES_ONLY;
    }

    // Starts on a part's data of `width` pixels of `components` samples; the rows it holds in
    // `rows`. Corrupt when its header does not say so.
    Damage start(const uint8_t* data, size_t size, uint32_t width, int components, bool ycbcr, uint32_t& rows) {
        errors_.damage = Damage::None;
        if (setjmp(errors_.jump)) {
            jpeg_abort_decompress(&cinfo_);
            return Damage::Corrupt;
        }
        jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK || cinfo_.image_width != width ||
            cinfo_.num_components != components || cinfo_.data_precision != 8) {
            jpeg_abort_decompress(&cinfo_);
            return Damage::Corrupt;
        }
        cinfo_.jpeg_color_space = ycbcr ? JCS_YCbCr : JCS_UNKNOWN;
        cinfo_.out_color_space = ycbcr ? JCS_RGB : JCS_UNKNOWN;
        jpeg_start_decompress(&cinfo_);
        rows = cinfo_.output_height;
        return errors_.damage;
    }

    // The next row.
    Damage row(uint8_t* into) {
        if (setjmp(errors_.jump)) {
            jpeg_abort_decompress(&cinfo_);
            return Damage::Corrupt;
        }
        JSAMPROW row = into;
        if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return Damage::Missing;
        return errors_.damage;
    }

    // The rest of the part is not needed: what follows its rows is no damage.
    void stop() { jpeg_abort_decompress(&cinfo_); }

private:
    jpeg_decompress_struct cinfo_{};
    JpegErrors errors_{};
};

// --- reading ---

const char* codingName(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return "plain";
        case COMPRESSION_LZW: return "LZW";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return "Deflate";
        case COMPRESSION_PACKBITS: return "PackBits";
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return "fax";
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: return "JPEG";
        default: return "coded";
    }
}

std::string partName(bool tiled, uint64_t index, uint64_t count) {
    return std::string(tiled ? "tile " : "strip ") + std::to_string(index + 1) + " of " + std::to_string(count);
}

// Plain data must hold every byte of its part: libtiff would take a shorter single strip's byte
// count for a mistake and read on past it.
std::string plainDataFault(TIFF* t, const Plan& p, const TiffDataTable& table, bool tiled, uint64_t parts) {
    const uint64_t rowsPerStrip = std::clamp<uint64_t>(table.rowsPerStrip, 1, p.height);
    const uint64_t stripsPerPlane = (p.height + rowsPerStrip - 1) / rowsPerStrip;
    for (uint64_t i = 0; i < parts; ++i) {
        const uint64_t rows = tiled ? 0 : std::min(rowsPerStrip, p.height - (i % stripsPerPlane) * rowsPerStrip);
        const uint64_t need = tiled ? TIFFTileSize64(t) : TIFFVStripSize64(t, uint32_t(rows));
        if (table.counts[i] >= need) continue;
        if (tiled)
            return partName(true, i, parts) + " holds " + std::to_string(table.counts[i]) + " of its " +
                   std::to_string(need) + " bytes";
        return partName(false, i, parts) + " holds " + std::to_string(table.counts[i] * rows / need) + " of its " +
               std::to_string(rows) + " rows";
    }
    return {};
}

// A batch holds about this many bytes of rows, at most 64 rows.
constexpr size_t kBatchBytes = size_t(1) << 20;
// Strips up to this size are decoded whole, in the codec's own unit (libdeflate for Deflate);
// larger ones row by row, so that a picture in one strip is never in memory whole.
constexpr uint64_t kWholeStripBytes = uint64_t(4) << 20;

class TiffReader {
public:
    TiffReader(const ByteSource& in, const ReadOptions& options, PictureSink& sink)
        : in_(in), options_(options), sink_(sink), client_{&in} {}

    ReadOutcome read() {
        if (!readTiffDataTable(in_, table_)) return refused("its first directory cannot be read");
        // A file cut short within its directory or the values that shape its pixels, or one
        // without its palette.
        if (table_.damaged()) return missingData(tiffDataFault(table_, 0, in_.size()));
        if (!(tiff_ = openTiff(client_, messages_))) return refused("its first directory cannot be read");
        TIFF* t = tiff_.get();
        if (ReadOutcome outcome = planOf(t, options_, plan_); outcome.status != Status::Decoded) return outcome;
        tiled_ = TIFFIsTiled(t);
        parts_ = tiled_ ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
        // libtiff splits the one plain strip of a picture into many; the file has the one.
        const bool split = !tiled_ && plan_.planar == PLANARCONFIG_CONTIG && table_.rowsPerStrip >= plan_.height;
        const uint64_t fileParts = split ? 1 : parts_;
        if (std::string fault = tiffDataFault(table_, fileParts, in_.size()); !fault.empty()) return missingData(fault);
        if (plan_.compression == COMPRESSION_NONE) {
            if (std::string fault = plainDataFault(t, plan_, table_, tiled_, fileParts); !fault.empty())
                return missingData(fault);
        }
        // Sizes of rows and tiles as RGB, which is what the JPEG decoder gives for YCbCr.
        if (plan_.jpegToRgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
        rowsPerStrip_ = std::clamp<uint32_t>(rowsPerStrip_, 1, plan_.height);
        messages_.decoding = true;
        if (plan_.rgbaImage) return readRgbaImage();
        if (tiled_) return readTiles();
        if (plan_.compression == COMPRESSION_JPEG) return readJpegStrips();
        if (TIFFStripSize64(t) <= kWholeStripBytes) return readWholeStrips();
        return readStripsByRow();
    }

private:
    // The first rows are decoded before the picture starts, so that a file that is damaged from
    // its start costs nothing of the picture's size.
    bool begin() {
        if (sink_.started()) return true;
        TIFF* t = tiff_.get();
        if (!sink_.start(plan_.shape)) return false;
        if (plan_.shape.kind == Kind::Indexed) sink_.setPalette(plan_.palette.data(), unsigned(plan_.palette.size()));
        uint32_t size = 0;
        void* profile = nullptr;
        if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &size, &profile) && profile && size >= 20) {
            // A profile only for the colours it describes: not a CMYK one on a paper's RGB.
            const auto* icc = static_cast<const uint8_t*>(profile);
            const Kind kind = plan_.shape.kind;
            const char* space = kind == Kind::Grey ? "GRAY" : kind == Kind::Cmyk ? "CMYK" : "RGB ";
            if (std::memcmp(icc + 16, space, 4) == 0) sink_.setProfile(icc, size);
        }
        if (uint32_t dpmX = 0, dpmY = 0; tiffDotsPerMetre(t, dpmX, dpmY)) sink_.setResolution(dpmX, dpmY);
        return true;
    }

    // Another handle on the file, for a plane of its own or a second reading; what libtiff says of
    // its directory is no damage, as it was not of the first.
    Tiff reopen(Client& client) {
        messages_.decoding = false;
        Tiff again = openTiff(client, messages_);
        messages_.decoding = true;
        return again;
    }

    // `rows` rows of the batch, from row `y`, into the picture.
    bool put(uint32_t y, const Batch& batch, uint32_t rows) {
        if (!begin()) return false;
        if (converter_.direct(batch.rowBytes)) return sink_.putRows(y, rows, batch.bytes.get());
        out_.resize(size_t(batch.rows) * plan_.shape.rowBytes());
        converter_.convert(batch, rows, out_.data());
        return sink_.putRows(y, rows, out_.data());
    }

    Batch batchOf(uint32_t rows, size_t rowBytes) const {
        Batch batch;
        batch.rowBytes = rowBytes;
        batch.planes = plan_.planes();
        batch.rows = rows;
        batch.bytes.reset(new uint8_t[rowBytes * batch.planes * rows]);
        return batch;
    }

    // Rows a batch read row by row holds.
    uint32_t batchRows(size_t fileRowBytes) const {
        const size_t rowBytes = std::max<size_t>({fileRowBytes * plan_.planes(), plan_.shape.rowBytes(), 1});
        return uint32_t(std::clamp<size_t>(kBatchBytes / rowBytes, 1, std::min<size_t>(64, plan_.height)));
    }

    // The damage found at `row` of `plane` in the strip that holds it.
    ReadOutcome stripDamage(uint32_t row, uint16_t plane, Damage damage) const {
        const uint32_t first = row / rowsPerStrip_ * rowsPerStrip_;
        const uint32_t rows = std::min(rowsPerStrip_, plan_.height - first);
        const std::string part = partName(false, TIFFComputeStrip(tiff_.get(), row, plane), parts_);
        if (damage == Damage::Corrupt)
            return corruptData(part + " has corrupt " + codingName(plan_.compression) + " data at row " +
                               std::to_string(row - first + 1) + " of its " + std::to_string(rows));
        return missingData(part + " decodes to " + std::to_string(row - first) + " of its " + std::to_string(rows) +
                           " rows");
    }

    // Rows [first, first + count) of `plane`, each into `into` + r x `step`, read one by one; the
    // rows read whole before a sign of damage.
    uint32_t scanRows(TIFF* t, uint16_t plane, uint32_t first, uint32_t count, uint8_t* into, size_t step) {
        for (uint32_t r = 0; r < count; ++r)
            if (TIFFReadScanline(t, into + r * step, first + r, plane) != 1 || messages_.damage != Damage::None)
                return r;
        return count;
    }

    // Strips of a common size, each decoded whole.
    ReadOutcome readWholeStrips() {
        TIFF* t = tiff_.get();
        const size_t rowBytes = size_t(TIFFScanlineSize64(t));
        // Short strips are put a few at a time.
        const uint32_t strips = std::max<uint32_t>(1, batchRows(rowBytes) / rowsPerStrip_);
        Batch batch = batchOf(std::min<uint32_t>(strips * rowsPerStrip_, plan_.height), rowBytes);
        for (uint32_t y = 0; y < plan_.height; y += batch.rows) {
            const uint32_t rows = std::min(batch.rows, plan_.height - y);
            for (uint32_t r = 0; r < rows; r += rowsPerStrip_)
                for (uint16_t p = 0; p < batch.planes; ++p)
                    if (ReadOutcome outcome =
                            readStrip(y + r, p, std::min(rowsPerStrip_, rows - r), batch.row(p, r), batch.rowBytes);
                        outcome.status != Status::Decoded)
                        return outcome;
            if (!put(y, batch, rows)) return tooLarge();
        }
        return decoded();
    }

    // The strip of `plane` from row `y` on, of `rows` rows, into `into`.
    ReadOutcome readStrip(uint32_t y, uint16_t plane, uint32_t rows, uint8_t* into, size_t rowBytes) {
        TIFF* t = tiff_.get();
        const tmsize_t size = tmsize_t(TIFFVStripSize64(t, rows));
        if (TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y, plane), into, size) == size &&
            messages_.damage == Damage::None)
            return decoded();
        // Read again row by row, which finds the row where it fails and tells data that ends early
        // from data that is wrong: libdeflate, which decodes whole strips, does not. A strip that
        // reads whole that way had only extra bytes.
        messages_.damage = Damage::None;
        Client client{&in_};
        const Tiff again = reopen(client);
        if (!again) return refused("its first directory cannot be read");
        const uint32_t whole = scanRows(again.get(), plane, y, rows, into, rowBytes);
        return whole < rows ? stripDamage(y + whole, plane, messages_.damage) : decoded();
    }

    // Large strips are read row by row, each plane through a handle of its own when the planes
    // lie apart, so that a strip of any size costs a batch of rows.
    ReadOutcome readStripsByRow() {
        TIFF* t = tiff_.get();
        messages_.byRow = true;
        Batch batch = batchOf(0, size_t(TIFFScanlineSize64(t)));
        batch = batchOf(batchRows(batch.rowBytes), batch.rowBytes);
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<Tiff> others;
        std::vector<TIFF*> handles{t};
        for (uint16_t p = 1; p < batch.planes; ++p) {
            clients.push_back(std::make_unique<Client>(Client{&in_}));
            others.push_back(reopen(*clients.back()));
            if (!others.back()) return refused("its first directory cannot be read");
            handles.push_back(others.back().get());
        }
        for (uint32_t y = 0; y < plan_.height; y += batch.rows) {
            const uint32_t rows = std::min(batch.rows, plan_.height - y);
            for (uint16_t p = 0; p < batch.planes; ++p) {
                const uint32_t whole = scanRows(handles[p], p, y, rows, batch.row(p, 0), batch.rowBytes);
                if (whole < rows) return stripDamage(y + whole, p, messages_.damage);
            }
            if (!put(y, batch, rows)) return tooLarge();
        }
        return decoded();
    }

    // A part's coded bytes, as the file's table places them.
    bool partData(uint64_t index, std::vector<uint8_t>& into) const {
        into.resize(size_t(table_.counts[index]));
        return in_.read(table_.offsets[index], into.data(), into.size());
    }

    // Decoders for JPEG parts, one a plane, with the file's tables.
    bool jpegDecoders(std::vector<std::unique_ptr<JpegDecoder>>& decoders) const {
        uint32_t size = 0;
        void* tables = nullptr;
        const bool haveTables = TIFFGetField(tiff_.get(), TIFFTAG_JPEGTABLES, &size, &tables) && tables && size > 0;
        for (uint16_t p = 0; p < plan_.planes(); ++p) {
            decoders.push_back(std::make_unique<JpegDecoder>());
            if (haveTables && !decoders.back()->tables(static_cast<const uint8_t*>(tables), size)) return false;
        }
        return true;
    }

    int jpegComponents() const { return plan_.planes() > 1 ? 1 : plan_.jpegToRgb ? 3 : plan_.samples; }

    ReadOutcome readJpegStrips() {
        TIFF* t = tiff_.get();
        std::vector<std::unique_ptr<JpegDecoder>> decoders;
        if (!jpegDecoders(decoders)) return corruptData("the JPEG tables are corrupt");
        Batch batch = batchOf(0, size_t(TIFFScanlineSize64(t)));
        batch = batchOf(batchRows(batch.rowBytes), batch.rowBytes);
        std::vector<std::vector<uint8_t>> data(batch.planes);
        std::vector<uint32_t> strip(batch.planes, UINT32_MAX), held(batch.planes, 0);
        for (uint32_t y = 0; y < plan_.height; y += batch.rows) {
            const uint32_t rows = std::min(batch.rows, plan_.height - y);
            for (uint16_t p = 0; p < batch.planes; ++p)
                for (uint32_t r = 0; r < rows; ++r) {
                    const uint32_t row = y + r, first = row / rowsPerStrip_ * rowsPerStrip_;
                    Damage damage = Damage::None;
                    if (const uint32_t s = TIFFComputeStrip(t, row, p); s != strip[p]) {
                        if (strip[p] != UINT32_MAX) decoders[p]->stop();
                        strip[p] = s;
                        damage = partData(s, data[p]) ? decoders[p]->start(data[p].data(), data[p].size(), plan_.width,
                                                                           jpegComponents(), plan_.jpegToRgb, held[p])
                                                      : Damage::Missing;
                    }
                    if (damage == Damage::None && row - first >= held[p]) damage = Damage::Missing;
                    if (damage == Damage::None) damage = decoders[p]->row(batch.row(p, r));
                    if (damage != Damage::None) return stripDamage(row, p, damage);
                }
            if (!put(y, batch, rows)) return tooLarge();
        }
        return decoded();
    }

    // Tiles are read a row of them at a time.
    ReadOutcome readTiles() {
        TIFF* t = tiff_.get();
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength);
        const uint64_t tileRowBytes = TIFFTileRowSize64(t), tileBytes = TIFFTileSize64(t);
        const uint16_t planeSamples = plan_.planes() > 1 ? 1 : plan_.jpegToRgb ? 3 : plan_.samples;
        if (tileWidth == 0 || tileLength == 0 || tileBytes == 0 ||
            uint64_t(tileWidth) * plan_.bits * planeSamples % 8 != 0)
            return unsupported("the TIFF image's tiles are not whole bytes wide, which quillmark does not read");
        const bool jpeg = plan_.compression == COMPRESSION_JPEG;
        std::vector<std::unique_ptr<JpegDecoder>> decoders;
        if (jpeg && !jpegDecoders(decoders)) return corruptData("the JPEG tables are corrupt");
        Batch batch = batchOf(std::min(tileLength, plan_.height), size_t(TIFFScanlineSize64(t)));
        const std::unique_ptr<uint8_t[]> tile(new uint8_t[tileBytes]);
        std::vector<uint8_t> data;
        for (uint32_t y = 0; y < plan_.height; y += tileLength) {
            const uint32_t rows = std::min(tileLength, plan_.height - y);
            for (uint32_t x = 0, column = 0; x < plan_.width; x += tileWidth, ++column)
                for (uint16_t p = 0; p < batch.planes; ++p) {
                    const uint32_t index = TIFFComputeTile(t, x, y, 0, p);
                    const Damage damage =
                        jpeg ? jpegTile(*decoders[p], index, tileWidth, tileLength, tileRowBytes, data, tile.get())
                             : codedTile(index, tileBytes, tile.get());
                    if (damage != Damage::None) {
                        const std::string part = partName(true, index, parts_);
                        if (damage == Damage::Corrupt)
                            return corruptData(part + " has corrupt " + codingName(plan_.compression) + " data");
                        return missingData(part + " decodes to less than its " + std::to_string(tileWidth) + " x " +
                                           std::to_string(tileLength) + " pixels");
                    }
                    const size_t at = size_t(column) * tileRowBytes;
                    const size_t n = std::min<size_t>(tileRowBytes, batch.rowBytes - at);
                    for (uint32_t r = 0; r < rows; ++r)
                        std::memcpy(batch.row(p, r) + at, tile.get() + r * tileRowBytes, n);
                }
            if (!put(y, batch, rows)) return tooLarge();
        }
        return decoded();
    }

    Damage codedTile(uint32_t index, uint64_t tileBytes, uint8_t* into) {
        TIFF* t = tiff_.get();
        const auto whole = [&] {
            return TIFFReadEncodedTile(t, index, into, tmsize_t(tileBytes)) == tmsize_t(tileBytes) &&
                   messages_.damage == Damage::None;
        };
        if (whole()) return Damage::None;
        // libdeflate does not tell data that ends early from data that is wrong; zlib does.
        if (plan_.compression != COMPRESSION_ADOBE_DEFLATE && plan_.compression != COMPRESSION_DEFLATE)
            return messages_.damage == Damage::None ? Damage::Missing : messages_.damage;
        messages_.damage = Damage::None;
        TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
        if (whole()) return Damage::None;
        return messages_.damage == Damage::None ? Damage::Missing : messages_.damage;
    }

    Damage jpegTile(JpegDecoder& decoder, uint32_t index, uint32_t width, uint32_t length, uint64_t rowBytes,
                    std::vector<uint8_t>& data, uint8_t* into) {
        uint32_t held = 0;
        if (!partData(index, data)) return Damage::Missing;
        Damage damage = decoder.start(data.data(), data.size(), width, jpegComponents(), plan_.jpegToRgb, held);
        for (uint32_t r = 0; r < length && damage == Damage::None; ++r)
            damage = r < held ? decoder.row(into + r * rowBytes) : Damage::Missing;
        decoder.stop();
        return damage;
    }

    // YCbCr other than JPEG's: libtiff's RGBA reader converts it, a strip at a time.
    ReadOutcome readRgbaImage() {
        TIFF* t = tiff_.get();
        char why[1024] = {};
        TIFFRGBAImage image{};
        if (!TIFFRGBAImageOK(t, why) || !TIFFRGBAImageBegin(&image, t, 1, why))
            return unsupported(unsupportedSamples("YCbCr samples of that kind"));
        image.req_orientation = ORIENTATION_TOPLEFT;
        Batch batch = batchOf(rowsPerStrip_, size_t(plan_.width) * 3);
        std::vector<uint32_t> raster(size_t(plan_.width) * batch.rows);
        ReadOutcome outcome;
        for (uint32_t y = 0; y < plan_.height && outcome.status == Status::Decoded; y += batch.rows) {
            const uint32_t rows = std::min(batch.rows, plan_.height - y);
            image.row_offset = int(y);
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster.data(), plan_.width, rows) || messages_.damage != Damage::None) {
                const std::string part = partName(false, TIFFComputeStrip(t, y, 0), parts_);
                outcome = messages_.damage == Damage::Corrupt
                              ? corruptData(part + " has corrupt " + codingName(plan_.compression) + " data")
                              : missingData(part + " decodes to fewer than its " + std::to_string(rows) + " rows");
                break;
            }
            uint8_t* out = batch.bytes.get();
            for (size_t i = 0; i < size_t(plan_.width) * rows; ++i, out += 3) {
                out[0] = uint8_t(TIFFGetR(raster[i]));
                out[1] = uint8_t(TIFFGetG(raster[i]));
                out[2] = uint8_t(TIFFGetB(raster[i]));
            }
            if (!put(y, batch, rows)) outcome = tooLarge();
        }
        TIFFRGBAImageEnd(&image);
        return outcome;
    }

    const ByteSource& in_;
    const ReadOptions& options_;
    PictureSink& sink_;
    Messages messages_;
    Client client_;
    TiffDataTable table_;
    Tiff tiff_;
    Plan plan_;
    Converter converter_{plan_};
    bool tiled_ = false;
    uint64_t parts_ = 0;
    uint32_t rowsPerStrip_ = 1;
    std::vector<uint8_t> out_;
};

}  // namespace

ReadOutcome readTiff(const ByteSource& in, const ReadOptions& options, PictureSink& sink) {
    try {
        return TiffReader(in, options, sink).read();
    } catch (const std::bad_alloc&) {
        // A strip, a row of tiles or a tile larger than the process may hold.
        return refused("the TIFF image's strips or tiles are too large to hold in memory");
    }
}

}  // namespace quillmark::decode
