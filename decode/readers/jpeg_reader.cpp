// JPEG through libjpeg-turbo, with a source, an error manager and a count of our own.
//
// What is whole: a sequential file whose data reaches the last MCU, or a file of several scans
// whose scans code every coefficient of every component to its last bit, whatever follows the
// data (its end marker may be missing). Huffman-coded data that ends early shows where the decoder
// needs bits that are not there; arithmetic-coded data may end before its scan does (the decoder
// supplies zeros, which is how encoders end a flat scan), so such a file is whole only with its end
// marker. The scans a file holds are counted from their headers before any coefficient is decoded:
// a small file that cannot be whole is refused before the library allocates the picture's
// coefficients.

// After <cstdio>: the library's header needs FILE and size_t; its message codes need its
// configuration.
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

namespace quillmark::decode {

namespace {

constexpr size_t kChunk = size_t(64) << 10;
constexpr size_t kSlice = 511;
// Rows handed to the sink at once.
constexpr uint32_t kBatchRows = 16;
constexpr int kMostComponents = 4;

// The file's bytes through a window of kChunk bytes, for a walk over its markers.
class Window {
public:
    explicit Window(const ByteSource& in) : in_(in), buffer_(kChunk) {}

    // The `n` bytes at `at` (n <= kChunk), or null where the file ends before them.
    const uint8_t* bytes(uint64_t at, size_t n) {
        if (at < start_ || at + n > start_ + size_) {
            if (at > in_.size() || in_.size() - at < n) return nullptr;
            start_ = at;
            size_ = size_t(std::min<uint64_t>(kChunk, in_.size() - at));
            if (!in_.read(at, buffer_.data(), size_)) size_ = 0;
            if (size_ < n) return nullptr;
        }
        return buffer_.data() + (at - start_);
    }
    // The bytes in the window from `at` on, after bytes(at, ...).
    size_t left(uint64_t at) const { return size_t(start_ + size_ - at); }
    uint64_t size() const { return in_.size(); }

private:
    const ByteSource& in_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t size_ = 0;
};

bool isRestart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// The next marker from `at` on, as the library finds it after a scan's data or a segment: stuffed
// zeros, fill bytes, restart markers and bytes that are no marker are passed over. The file's size
// when there is none.
uint64_t nextMarker(Window& w, uint64_t at) {
    for (const uint8_t* p; (p = w.bytes(at, 2));) {
        const size_t n = w.left(at);
        const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, n - 1));
        if (!ff) {
            at += n - 1;  // the window's last byte may begin a marker
            continue;
        }
        const size_t i = size_t(ff - p);
        const uint8_t next = p[i + 1];
        if (next != 0 && next != 0xFF && !isRestart(next)) return at + i;
        at += i + (next == 0xFF ? 1 : 2);
    }
    return w.size();
}

// What the file's scans code: for each component and coefficient the lowest bit coded, -1 for
// none (the library's coef_bits at the end of its input, counted from the scan headers), and
// whether the end marker follows them.
struct Scans {
    int bits[kMostComponents][DCTSIZE2];
    int count = 0;
    bool ended = false;

    Scans() { std::fill(&bits[0][0], &bits[0][0] + kMostComponents * DCTSIZE2, -1); }

    void add(int component, bool progressive, int ss, int se, int ah, int al) {
        int* b = bits[component];
        if (!progressive) {
            std::fill(b, b + DCTSIZE2, 0);
            return;
        }
        if (ss > se || se >= DCTSIZE2) return;
        for (int k = ss; k <= se; ++k) {
            // A first scan codes the coefficient down to bit Al; a refinement adds bit Al to those
            // above it, and to nothing when they are not there.
            if (ah == 0 || (b[k] == ah && al == ah - 1)) b[k] = al;
        }
    }
};

// The scans from the first on, whose header the library has read (its data starts at `at`).
Scans scansFrom(const jpeg_decompress_struct& cinfo, const ByteSource& in, uint64_t at) {
    Scans scans;
    const bool progressive = cinfo.progressive_mode;
    scans.count = 1;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        scans.add(cinfo.cur_comp_info[i]->component_index, progressive, cinfo.Ss, cinfo.Se, cinfo.Ah, cinfo.Al);
    Window w(in);
    for (at = nextMarker(w, at);;) {
        const uint8_t* m = w.bytes(at, 2);
        if (!m) break;
        if (m[1] == 0xD9) {
            scans.ended = true;
            break;
        }
        if (m[1] == 0x01 || m[1] == 0xD8) {  // markers without a segment
            at = nextMarker(w, at + 2);
            continue;
        }
        const uint8_t* l = w.bytes(at + 2, 2);
        if (!l) break;
        const size_t length = size_t(l[0]) << 8 | l[1];
        const uint8_t* h = m[1] == 0xDA ? w.bytes(at + 2, length) : nullptr;
        // A scan header: its components, then Ss, Se, Ah and Al. One the library cannot take stops it.
        if (h && length >= 6 && h[2] >= 1 && h[2] <= kMostComponents && length == 6 + 2 * size_t(h[2])) {
            ++scans.count;
            const uint8_t* parameters = h + 3 + 2 * h[2];
            for (int i = 0; i < h[2]; ++i)
                for (int c = 0; c < cinfo.num_components; ++c)
                    if (cinfo.comp_info[c].component_id == h[3 + 2 * i])
                        scans.add(c, progressive, parameters[0], parameters[1], parameters[2] >> 4, parameters[2] & 15);
        }
        at = nextMarker(w, at + 2 + length);
    }
    return scans;
}

// The part of the picture the scans leave out, or empty when they code all of it.
std::string uncoveredPart(const Scans& scans, int components, bool progressive) {
    for (int c = 0; c < components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k) {
            const int bits = scans.bits[c][k];
            if (bits == 0) continue;
            const std::string after = "the scans end after scan " + std::to_string(scans.count);
            const std::string component = "component " + std::to_string(c + 1) + " of " + std::to_string(components);
            if (!progressive) return after + ": " + component + " has no scan";
            const char* which = k == 0 ? "DC" : "AC";
            if (bits < 0) return after + " of the progression: " + component + " has no " + which + " coefficients";
            return after + " of the progression: the " + which + " coefficients of " + component + " lack their " +
                   (bits == 1 ? "last bit" : "last " + std::to_string(bits) + " bits");
        }
    return {};
}

// Where the library stopped for damage in the coded data.
enum class Damage { None, Ends, BadHuffmanCode, BadArithmeticCode, BadRestart };

// One read: the library's decompression over the file, our source and error manager, and the
// sink. The library's errors and the damage it reports jump back to read(); everything that must
// outlive the jump lives here.
class JpegRead {
public:
    JpegRead(const ByteSource& in, const ReadOptions& options, PictureSink& sink)
        : in_(in), options_(options), sink_(sink), buffer_(kChunk) {
        cinfo_.err = jpeg_std_error(&errors_);
        errors_.error_exit = [](j_common_ptr c) { longjmp(self(c).jump_, 1); };
        errors_.emit_message = emitMessage;
        errors_.output_message = [](j_common_ptr) {};
        source_.init_source = [](j_decompress_ptr) {};
        source_.fill_input_buffer = [](j_decompress_ptr c) { return self(c).fill(); };
        source_.skip_input_data = [](j_decompress_ptr c, long n) { self(c).skip(n); };
        source_.resync_to_restart = jpeg_resync_to_restart;
        source_.term_source = [](j_decompress_ptr) {};
    }
    ~JpegRead() { jpeg_destroy_decompress(&cinfo_); }

    ReadOutcome read() {
        if (setjmp(jump_)) return failure();
        return decode();
    }

private:
    static JpegRead& self(j_common_ptr c) { return *static_cast<JpegRead*>(c->client_data); }
    static JpegRead& self(j_decompress_ptr c) { return *static_cast<JpegRead*>(c->client_data); }

    // Warnings: damage in the coded data stops the read where it shows; the rest (extraneous bytes,
    // unknown markers and revisions, a bad ICC marker) is no damage.
    static void emitMessage(j_common_ptr c, int level) {
        if (level >= 0) return;
        JpegRead& r = self(c);
        switch (c->err->msg_code) {
            case JWRN_HIT_MARKER: r.damage_ = Damage::Ends; break;
            case JWRN_HUFF_BAD_CODE: r.damage_ = Damage::BadHuffmanCode; break;
            case JWRN_ARITH_BAD_CODE: r.damage_ = Damage::BadArithmeticCode; break;
            // An end marker where a restart marker belongs: the data ends there.
            case JWRN_MUST_RESYNC:
                r.damage_ = c->err->msg_parm.i[0] == JPEG_EOI ? Damage::Ends : Damage::BadRestart;
                break;
            default: return;
        }
        longjmp(r.jump_, 1);
    }

    // The file in slices of a chunk read at once; at its end a made-up end marker, so that the
    // library stops, and a note that the file ended without one. The slices stay below what
    // libjpeg-turbo's fast Huffman decoder asks for (512 bytes a block of the MCU): that path takes
    // a code that no table holds for a zero, where the careful path reports it as corrupt data.
    boolean fill() {
        if (at_ < bufferAt_ || at_ >= bufferAt_ + buffered_) {
            bufferAt_ = at_;
            buffered_ = size_t(std::min<uint64_t>(kChunk, in_.size() - std::min(at_, in_.size())));
            if (buffered_ != 0 && !in_.read(at_, buffer_.data(), buffered_)) buffered_ = 0;
            if (buffered_ == 0) {
                static constexpr JOCTET kEnd[2] = {0xFF, JPEG_EOI};
                source_.next_input_byte = kEnd;
                source_.bytes_in_buffer = 2;
                sourceEnded_ = true;
                return TRUE;
            }
        }
        const size_t n = std::min(kSlice, size_t(bufferAt_ + buffered_ - at_));
        source_.next_input_byte = buffer_.data() + (at_ - bufferAt_);
        source_.bytes_in_buffer = n;
        at_ += n;
        return TRUE;
    }

    void skip(long n) {
        if (n <= 0) return;
        if (size_t(n) <= source_.bytes_in_buffer) {
            source_.next_input_byte += n;
            source_.bytes_in_buffer -= size_t(n);
            return;
        }
        at_ += uint64_t(n) - source_.bytes_in_buffer;
        source_.bytes_in_buffer = 0;
    }

    // The offset of the next byte the library reads.
    uint64_t position() const { return at_ - source_.bytes_in_buffer; }

    // Runs under read()'s jump: holds nothing that needs destroying while the library runs.
    ReadOutcome decode() {
        jpeg_create_decompress(&cinfo_);
        cinfo_.client_data = this;
        cinfo_.src = &source_;
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo_, TRUE);
        headerRead_ = true;

        const J_COLOR_SPACE space = cinfo_.jpeg_color_space;
        Kind kind = Kind::Rgb;
        if (cinfo_.num_components == 1 && space == JCS_GRAYSCALE) {
            kind = Kind::Grey;
        } else if (cinfo_.num_components == 3 && (space == JCS_YCbCr || space == JCS_RGB)) {
            cinfo_.out_color_space = JCS_RGB;
        } else if (cinfo_.num_components == 4 && (space == JCS_CMYK || space == JCS_YCCK)) {
            cinfo_.out_color_space = JCS_CMYK;
            cmyk_ = true;
        } else {
            return unsupported("the JPEG image has " + std::to_string(cinfo_.num_components) +
                               " colour components, which quillmark does not read");
        }
        // Documents as the host has always read them (the accurate transform, smooth upsampling),
        // papers with the fast transform and plain upsampling.
        if (options_.paper) {
            cinfo_.dct_method = JDCT_IFAST;
            cinfo_.do_fancy_upsampling = FALSE;
        } else {
            cinfo_.dct_method = JDCT_ISLOW;
            cinfo_.do_fancy_upsampling = TRUE;
        }

        multiScan_ = cinfo_.progressive_mode || cinfo_.comps_in_scan < cinfo_.num_components;
        if (multiScan_ || cinfo_.arith_code) {
            const Scans scans = scansFrom(cinfo_, in_, position());
            const std::string uncovered = uncoveredPart(scans, cinfo_.num_components, cinfo_.progressive_mode);
            if (!uncovered.empty()) return missingData(uncovered);
            if (cinfo_.arith_code && !scans.ended)
                return missingData("the arithmetic-coded data ends without its end marker");
        }

        // A file of several scans is taken in whole here.
        jpeg_start_decompress(&cinfo_);
        const PictureShape shape{cinfo_.output_width, cinfo_.output_height, kind, 8, false};
        const size_t decodedRowBytes = size_t(cinfo_.output_width) * size_t(cinfo_.output_components);
        decoded_.resize(decodedRowBytes * kBatchRows);
        if (cmyk_) rows_.resize(shape.rowBytes() * kBatchRows);
        for (uint32_t i = 0; i < kBatchRows; ++i) rowPointers_[i] = decoded_.data() + i * decodedRowBytes;
        while (cinfo_.output_scanline < shape.height) {
            const uint32_t y = cinfo_.output_scanline;
            const uint32_t count = std::min(kBatchRows, shape.height - y);
            for (uint32_t done = 0; done < count;) {
                const JDIMENSION got = jpeg_read_scanlines(&cinfo_, rowPointers_ + done, count - done);
                if (got == 0) return missingData(rowsPart("the image data ends"));  // a source never suspends
                done += got;
            }
            // The sink takes the picture with its first rows: data that ends in the first MCU row
            // costs no picture.
            if (y == 0) {
                if (!sink_.start(shape)) return tooLarge();
                giveProfile(kind);
                giveResolution();
            }
            if (cmyk_) toRgb(count);
            if (!sink_.putRows(y, count, cmyk_ ? rows_.data() : decoded_.data())) return tooLarge();
        }
        return decoded();
    }

    // CMYK as the host has always converted it: the library gives the samples as stored (Adobe's
    // files store them inverted, 255 for no ink), and each colour is scaled by the black.
    void toRgb(uint32_t count) {
        const size_t pixels = size_t(cinfo_.output_width) * count;
        const uint8_t* from = decoded_.data();
        uint8_t* to = rows_.data();
        for (size_t i = 0; i < pixels; ++i, from += 4, to += 3) {
            const unsigned k = from[3];
            to[0] = uint8_t(k * from[0] / 255);
            to[1] = uint8_t(k * from[1] / 255);
            to[2] = uint8_t(k * from[2] / 255);
        }
    }

    // The ICC profile, when its colour space is the pixels' (a CMYK file's pixels are RGB now, and
    // its profile no longer describes them).
    void giveProfile(Kind kind) {
        JOCTET* icc = nullptr;
        unsigned size = 0;
        if (!jpeg_read_icc_profile(&cinfo_, &icc, &size)) return;
        if (size >= 20 && std::memcmp(icc + 16, kind == Kind::Grey ? "GRAY" : "RGB ", 4) == 0)
            sink_.setProfile(icc, size);
        std::free(icc);
    }

    // JFIF's density in dots per metre, rounded as the host always has.
    void giveResolution() {
        if (!cinfo_.saw_JFIF_marker) return;
        if (cinfo_.density_unit == 1)
            sink_.setResolution(uint32_t(double(cinfo_.X_density) / 0.0254 + 0.5),
                                uint32_t(double(cinfo_.Y_density) / 0.0254 + 0.5));
        else if (cinfo_.density_unit == 2)
            sink_.setResolution(uint32_t(cinfo_.X_density) * 100, uint32_t(cinfo_.Y_density) * 100);
    }

    // "<what> in row R of H (MCU row M of T)", at the MCU row the library is taking in.
    std::string rowsPart(const std::string& what) const {
        const uint32_t rowsPerMcuRow = uint32_t(cinfo_.max_v_samp_factor) * DCTSIZE;
        const uint32_t mcuRows = std::max<uint32_t>(cinfo_.total_iMCU_rows, 1);
        const uint32_t mcuRow = std::min<uint32_t>(cinfo_.input_iMCU_row, mcuRows - 1);
        const uint32_t row = std::min<uint32_t>(mcuRow * rowsPerMcuRow + 1, cinfo_.image_height);
        return what + " in row " + std::to_string(row) + " of " + std::to_string(cinfo_.image_height) + " (MCU row " +
               std::to_string(mcuRow + 1) + " of " + std::to_string(mcuRows) + ")";
    }

    // After a jump: the damage the library reported, or its error.
    ReadOutcome failure() {
        const std::string scan = multiScan_ ? "scan " + std::to_string(cinfo_.input_scan_number) : "the image data";
        switch (damage_) {
            case Damage::Ends:
                return missingData(rowsPart(multiScan_ ? "the data of " + scan + " ends" : "the image data ends"));
            case Damage::BadHuffmanCode: return corruptData(rowsPart(scan + " holds a bad Huffman code"));
            case Damage::BadArithmeticCode: return corruptData(rowsPart(scan + " holds a bad arithmetic code"));
            case Damage::BadRestart:
                return corruptData(rowsPart((multiScan_ ? scan + " has" : "the image data has") +
                                            std::string(" a wrong restart marker")));
            case Damage::None: break;
        }
        const int code = errors_.msg_code;
        if (code == JERR_BAD_PRECISION)
            return unsupported("the JPEG image has " + std::to_string(errors_.msg_parm.i[0]) +
                               "-bit samples, which quillmark does not read");
        if (code == JERR_SOF_UNSUPPORTED) {
            const int marker = errors_.msg_parm.i[0];
            const bool lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
            return unsupported(std::string("the JPEG image is coded ") + (lossless ? "losslessly" : "hierarchically") +
                               ", which quillmark does not read");
        }
        if (sourceEnded_)
            return missingData(headerRead_ ? "the file ends in the markers after scan " +
                                                 std::to_string(std::max(cinfo_.input_scan_number, 1))
                                           : "the file ends before its image data");
        if (code == JERR_OUT_OF_MEMORY) return refused("the picture needs more memory than its header declares");
        char text[JMSG_LENGTH_MAX];
        errors_.format_message(reinterpret_cast<j_common_ptr>(&cinfo_), text);
        std::string message = text;
        if (!message.empty()) message[0] = char(std::tolower(static_cast<unsigned char>(message[0])));
        return refused(message);
    }

    const ByteSource& in_;
    const ReadOptions& options_;
    PictureSink& sink_;
    jpeg_decompress_struct cinfo_{};
    jpeg_error_mgr errors_{};
    jpeg_source_mgr source_{};
    std::jmp_buf jump_;
    bool headerRead_ = false;
    bool multiScan_ = false;
    bool cmyk_ = false;
    bool sourceEnded_ = false;
    Damage damage_ = Damage::None;
    uint64_t at_ = 0;             // the next byte to give the library
    std::vector<JOCTET> buffer_;  // the file's bytes from bufferAt_ on
    uint64_t bufferAt_ = 0;
    size_t buffered_ = 0;
    std::vector<JSAMPLE> decoded_;  // a batch of rows as the library gives them
    std::vector<uint8_t> rows_;     // the batch as RGB, for CMYK
    JSAMPROW rowPointers_[kBatchRows] = {};
};

}  // namespace

ReadOutcome readJpeg(const ByteSource& in, const ReadOptions& options, PictureSink& sink) {
    JpegRead reading(in, options, sink);
    return reading.read();
}

}  // namespace quillmark::decode
