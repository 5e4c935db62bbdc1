// PNG, through libpng's sequential reader: a row at a time into a small buffer, handed over in
// batches. An interlaced picture is decoded whole first (its passes revisit every row), within the
// bytes a pixel its header declares (image_header.cpp: the document's own).
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "decode/picture_reader.h"

namespace quillmark::decode {

namespace {

// libpng asks for a few bytes at a time (a chunk's header, its data in pieces of 8 KiB, its CRC):
// they are served from a buffer filled by larger reads.
constexpr size_t kReadAhead = size_t(256) << 10;
// Rows are handed over about this many bytes at a time.
constexpr size_t kBatchBytes = size_t(1) << 20;
constexpr size_t kMostBatchRows = 64;
// The screen gamma papers have always been read for (the image library's PNG loader's).
constexpr double kPaperScreenGamma = 2.2;
// Text and EXIF are not kept: they are skipped, not inflated.
constexpr png_byte kIgnoredChunks[] = "tEXt\0zTXt\0iTXt\0eXIf";

class PngReader {
public:
    PngReader(const ByteSource& in, const ReadOptions& options, PictureSink& sink)
        : in_(in), options_(options), sink_(sink) {}
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    ReadOutcome read();

private:
    // Runs `step`, a run of libpng calls; false when libpng stopped it with an error (message_).
    // Nothing with a destructor may live in `step`: libpng's errors leave it by longjmp.
    template <typename Step>
    bool guarded(Step&& step) {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        step();
        return true;
    }

    bool readInfo(PictureShape& shape);
    void describe();
    ReadOutcome readRows(const PictureShape& shape);
    ReadOutcome readInterlaced(const PictureShape& shape);
    ReadOutcome failureBeforeRows() const;
    ReadOutcome damageAt(uint32_t row, const std::string& pass) const;
    bool crcError() const { return std::strstr(message_, "CRC error") != nullptr; }

    bool take(uint8_t* into, size_t n);
    static void readData(png_structp png, png_bytep into, size_t n);
    static void error(png_structp png, png_const_charp message);
    static void warning(png_structp, png_const_charp) {}

    const ByteSource& in_;
    const ReadOptions& options_;
    PictureSink& sink_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;

    // What libpng has read of the file, and the buffer it is read from.
    uint64_t at_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferRoom_ = 0;
    uint64_t bufferAt_ = 0;
    size_t bufferBytes_ = 0;
    // Where the next chunk starts, and the name of the last one begun.
    uint64_t nextChunk_ = 8;
    char chunk_[4] = {};
    // Why libpng stopped: the file ended, or its message.
    bool ended_ = false;
    char message_[200] = {};
};

// Reads libpng's next `n` bytes. A chunk that the file's end cuts short is given as a shorter
// chunk that lacks its CRC: libpng then decodes every row whose data the file holds before it
// meets the end, so that the message names the row where the data really ends.
bool PngReader::take(uint8_t* into, size_t n) {
    const uint64_t size = in_.size(), start = at_;
    if (start > size || n > size - start) return false;
    for (size_t done = 0; done < n;) {
        if (at_ == bufferAt_ + bufferBytes_) {
            bufferAt_ = at_;
            bufferBytes_ = size_t(std::min<uint64_t>(bufferRoom_, size - at_));
            if (!in_.read(bufferAt_, buffer_.get(), bufferBytes_)) {
                bufferBytes_ = 0;
                return false;
            }
        }
        const size_t part = std::min<size_t>(n - done, bufferAt_ + bufferBytes_ - at_);
        std::memcpy(into + done, buffer_.get() + (at_ - bufferAt_), part);
        done += part;
        at_ += part;
    }
    if (start == nextChunk_ && n == 8) {  // a chunk's length and name
        const uint64_t length = bigEndian(into, 4), room = size - start - 8;
        nextChunk_ = start + 12 + length;
        std::memcpy(chunk_, into + 4, 4);
        if (length > room)
            for (int i = 0; i < 4; ++i) into[i] = uint8_t(room >> (24 - 8 * i));
    }
    return true;
}

void PngReader::readData(png_structp png, png_bytep into, size_t n) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (!self->take(into, n)) {
        self->ended_ = true;
        png_error(png, "the file ends");
    }
}

void PngReader::error(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(self->message_, sizeof self->message_, "%s", message);
    png_longjmp(png, 1);
}

ReadOutcome PngReader::read() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, error, warning);
    if (png_) info_ = png_create_info_struct(png_);
    bufferRoom_ = size_t(std::min<uint64_t>(kReadAhead, in_.size()));
    buffer_.reset(new (std::nothrow) uint8_t[bufferRoom_]);
    if (!png_ || !info_ || !buffer_) return refused("there is not enough memory to read the PNG image");
    PictureShape shape;
    if (!readInfo(shape)) return failureBeforeRows();
    if (png_get_rowbytes(png_, info_) != shape.rowBytes())
        return unsupported("the PNG image's rows are of a kind quillmark does not read");
    if (!sink_.start(shape)) return tooLarge();
    describe();
    return png_get_interlace_type(png_, info_) == PNG_INTERLACE_NONE ? readRows(shape) : readInterlaced(shape);
}

// The chunks up to the image data, and the picture's shape in the document's sample order:
// samples of fewer than 8 bits widened (grey scaled to 0..255, palette indexes as they are), a
// transparent colour (tRNS) as a transparency sample, 16-bit samples in the machine's order.
bool PngReader::readInfo(PictureShape& shape) {
    return guarded([&] {
        png_set_read_fn(png_, this, readData);
        // The host's header reading and the decode's limits bound the size, not libpng's defaults.
        png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        // A damaged ancillary chunk, or compressed data after the last row, is no damage.
        png_set_benign_errors(png_, 1);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, 4);
        png_read_info(png_, info_);

        const int depth = png_get_bit_depth(png_, info_), colour = png_get_color_type(png_, info_);
        shape.width = png_get_image_width(png_, info_);
        shape.height = png_get_image_height(png_, info_);
        shape.depth = depth == 16 ? 16 : 8;
        shape.kind = colour & PNG_COLOR_MASK_PALETTE ? Kind::Indexed
                     : colour & PNG_COLOR_MASK_COLOR ? Kind::Rgb
                                                     : Kind::Grey;
        shape.alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
        if (depth < 8) {
            if (shape.kind == Kind::Indexed)
                png_set_packing(png_);
            else
                png_set_expand_gray_1_2_4_to_8(png_);
        }
        const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        if (shape.kind != Kind::Indexed && transparency) {
            png_set_tRNS_to_alpha(png_);
            shape.alpha = true;
        }
        if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png_);
        // Papers as the image library read them: the file's gamma applied for the screen's, when
        // the file gives one; documents as stored. libpng corrects a palette only when it unpacks
        // the indexes, which the library's loader left undone for 1- and 4-bit palettes without a
        // transparency table (and 8-bit ones need not): their colours stay as stored.
        const bool packedPalette = shape.kind == Kind::Indexed && (depth == 1 || depth == 4) && !transparency;
        double fileGamma = 0;
        if (options_.paper && !packedPalette && png_get_gAMA(png_, info_, &fileGamma))
            png_set_gamma(png_, kPaperScreenGamma, fileGamma);
        if (png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
    });
}

// The palette and its transparency table, the colour profile (libpng leaves out a damaged one) and
// the resolution.
void PngReader::describe() {
    png_colorp entries = nullptr;
    int count = 0;
    if (sink_.shape().kind == Kind::Indexed && png_get_PLTE(png_, info_, &entries, &count) && count > 0) {
        std::array<std::array<uint8_t, 3>, PNG_MAX_PALETTE_LENGTH> palette{};
        count = std::min(count, PNG_MAX_PALETTE_LENGTH);
        for (int i = 0; i < count; ++i) palette[size_t(i)] = {entries[i].red, entries[i].green, entries[i].blue};
        sink_.setPalette(palette.data(), unsigned(count));
        png_bytep table = nullptr;
        int transparent = 0;
        if (png_get_tRNS(png_, info_, &table, &transparent, nullptr) && table && transparent > 0)
            sink_.setTransparency(table, unsigned(transparent));
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileBytes) && profile && profileBytes > 0)
        sink_.setProfile(profile, profileBytes);
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png_, info_, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) sink_.setResolution(x, y);
}

ReadOutcome PngReader::readRows(const PictureShape& shape) {
    const size_t rowBytes = shape.rowBytes();
    const auto batch = uint32_t(std::clamp<size_t>(kBatchBytes / rowBytes, 1, kMostBatchRows));
    const std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[batch * rowBytes]);
    if (!rows) return tooLarge();
    for (uint32_t y = 0; y < shape.height;) {
        const uint32_t count = std::min(batch, shape.height - y);
        if (!guarded([&] {
                for (uint32_t i = 0; i < count; ++i) png_read_row(png_, rows.get() + i * rowBytes, nullptr);
            })) {
            // libpng counts a row once it is decoded: what stops it after the last row (the file's
            // end, a damaged chunk after the image data) is no damage, but a failed CRC of the
            // image data is.
            const uint32_t done = png_get_current_row_number(png_);
            if (done < shape.height || crcError()) return damageAt(done, "");
            return sink_.putRows(y, shape.height - y, rows.get()) ? decoded() : tooLarge();
        }
        if (!sink_.putRows(y, count, rows.get())) return tooLarge();
        y += count;
    }
    return decoded();
}

ReadOutcome PngReader::readInterlaced(const PictureShape& shape) {
    const size_t rowBytes = shape.rowBytes();
    const std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[rowBytes * shape.height]);
    if (!picture) return tooLarge();
    constexpr int kPasses = 7;
    if (!guarded([&] {
            for (int pass = 0; pass < kPasses; ++pass)
                for (uint32_t y = 0; y < shape.height; ++y) png_read_row(png_, picture.get() + y * rowBytes, nullptr);
        })) {
        const int pass = png_get_current_pass_number(png_);
        if (pass < kPasses || crcError())
            return damageAt(png_get_current_row_number(png_),
                            " in interlace pass " + std::to_string(std::min(pass, kPasses - 1) + 1) + " of 7");
    }
    return sink_.putRows(0, shape.height, picture.get()) ? decoded() : tooLarge();
}

// libpng's message without the chunk's name it starts with ("IDAT: CRC error").
std::string plainMessage(const char* message) {
    std::string text = message;
    if (text.size() > 6 && text.compare(4, 2, ": ") == 0) text.erase(0, 6);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// The image data stopped at `row` (0-based, the first not decoded) of `pass`.
ReadOutcome PngReader::damageAt(uint32_t row, const std::string& pass) const {
    const uint32_t height = sink_.shape().height;
    const std::string where =
        "row " + std::to_string(std::min(row, height - 1) + 1) + " of " + std::to_string(height) + pass;
    if (ended_ || std::strstr(message_, "Not enough image data")) return missingData("the image data ends at " + where);
    if (crcError()) return corruptData("the image data fails its CRC check at " + where);
    return corruptData("the image data is corrupt at " + where + " (" + plainMessage(message_) + ")");
}

ReadOutcome PngReader::failureBeforeRows() const {
    if (ended_) return missingData("the file ends before its image data");
    if (std::memcmp(chunk_, "IEND", 4) == 0) return missingData("the file has no image data");
    if (crcError()) return corruptData("the " + std::string(chunk_, 4) + " chunk fails its CRC check");
    return refused(plainMessage(message_));
}

}  // namespace

ReadOutcome readPng(const ByteSource& in, const ReadOptions& options, PictureSink& sink) {
    return PngReader(in, options, sink).read();
}

}  // namespace quillmark::decode
