// GIF: the first image of the file, through giflib for the file's structure (screen, colour
// tables, extensions, the image descriptor and the data's sub-blocks) and our own LZW decoder for
// the pixels. giflib's line decoder makes up pixels for a code beyond its table without a word,
// and on the last row it goes on to drain the rest of the data, so that a file cut after its last
// pixel fails like one cut before it; ours counts every pixel its codes give and stops at the last.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

namespace quillmark::decode {

namespace {

struct Input {
    const ByteSource* in;
    uint64_t at = 0;
    bool ended = false;  // a read went past the file's end
};

int readInput(GifFileType* gif, GifByteType* into, int n) {
    auto* s = static_cast<Input*>(gif->UserData);
    const uint64_t left = s->in->size() - std::min(s->at, s->in->size());
    const size_t got = size_t(std::min<uint64_t>(uint64_t(std::max(n, 0)), left));
    if (got < size_t(n)) s->ended = true;
    if (got > 0 && !s->in->read(s->at, into, got)) return 0;
    s->at += got;
    return int(got);
}

struct CloseGif {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

constexpr int kMostCodes = 4096;  // LZW codes are at most 12 bits

// The codes of the image's data, least significant bit first across its sub-blocks.
class CodeStream {
public:
    explicit CodeStream(GifFileType* gif) : gif_(gif) {}

    // The first sub-block, and the LZW minimum code size giflib read before it; false when the
    // data cannot be read.
    bool open(int& minimumCodeSize) {
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_, &minimumCodeSize, &block) == GIF_ERROR) return false;
        take(block);
        return true;
    }

    // The next code of `width` bits; false at the data's end: the empty sub-block that ends it, or
    // the file's end (failed() then says which).
    bool next(int width, int& code) {
        while (bitCount_ < width) {
            if (at_ == size_) {
                GifByteType* block = nullptr;
                if (ended_ || DGifGetCodeNext(gif_, &block) == GIF_ERROR) {
                    failed_ = !ended_;
                    ended_ = true;
                    return false;
                }
                take(block);
                if (ended_) return false;
            }
            bits_ |= uint32_t(block_[at_++]) << bitCount_;
            bitCount_ += 8;
        }
        code = int(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        bitCount_ -= width;
        return true;
    }

    // The data ended by a failed read rather than by its empty sub-block.
    bool failed() const { return failed_; }

private:
    void take(const GifByteType* block) {
        if (block == nullptr) {
            ended_ = true;
            size_ = at_ = 0;
            return;
        }
        size_ = block[0];
        std::memcpy(block_.data(), block + 1, size_);
        at_ = 0;
    }

    GifFileType* gif_;
    std::array<uint8_t, 255> block_{};
    size_t size_ = 0, at_ = 0;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    bool ended_ = false, failed_ = false;
};

// Where the picture's rows go: one after the other in batches, or, interlaced, each in its place
// as its pass brings it.
class RowPlacer {
public:
    RowPlacer(PictureSink& sink, uint32_t width, uint32_t height, bool interlaced)
        : sink_(sink), width_(width), height_(height), interlaced_(interlaced) {
        batchRows_ = interlaced ? 1 : std::clamp<uint32_t>(uint32_t((size_t(1) << 18) / width), 1, 64);
        rows_.resize(size_t(batchRows_) * width);
    }

    // The picture row of the `n`th row the data holds.
    uint32_t pictureRow(uint32_t n) const {
        if (!interlaced_) return n;
        // Passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        static constexpr uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            const uint32_t rows = height_ > kStart[pass] ? (height_ - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
            if (n < rows) return kStart[pass] + n * kStep[pass];
            n -= rows;
        }
        return height_;
    }

    // `n` pixels in data order; false when the sink takes no more.
    bool put(const uint8_t* pixels, size_t n) {
        while (n > 0 && row_ < height_) {
            const size_t take = std::min<size_t>(n, width_ - x_);
            std::memcpy(rows_.data() + size_t(inBatch_) * width_ + x_, pixels, take);
            pixels += take;
            n -= take;
            x_ += uint32_t(take);
            if (x_ < width_) break;
            x_ = 0;
            ++row_;
            if (++inBatch_ == batchRows_ || row_ == height_) {
                const uint32_t first = pictureRow(row_ - inBatch_);
                if (!sink_.putRows(first, inBatch_, rows_.data())) return false;
                inBatch_ = 0;
            }
        }
        return true;
    }

    bool done() const { return row_ == height_; }
    // "pixel X of row Y of H" for the next pixel in data order.
    std::string where() const {
        return "pixel " + std::to_string(x_ + 1) + " of row " + std::to_string(pictureRow(row_) + 1) + " of " +
               std::to_string(height_);
    }

private:
    PictureSink& sink_;
    uint32_t width_, height_;
    bool interlaced_;
    uint32_t batchRows_ = 1, inBatch_ = 0;
    uint32_t row_ = 0, x_ = 0;  // the next pixel, in data order
    std::vector<uint8_t> rows_;
};

// Decodes the image's LZW data until every pixel has come; the rest of the data, and what follows
// it, is not read.
ReadOutcome decodePixels(CodeStream& codes, int minimumCodeSize, RowPlacer& rows) {
    if (minimumCodeSize < 1 || minimumCodeSize > 8)
        return corruptData("the LZW minimum code size is " + std::to_string(minimumCodeSize));
    const int clear = 1 << minimumCodeSize, end = clear + 1;
    // Each code's string: the code before its last pixel, that pixel, its first pixel, its length.
    std::vector<uint16_t> prefix(kMostCodes), length(kMostCodes);
    std::vector<uint8_t> suffix(kMostCodes), first(kMostCodes);
    for (int c = 0; c < clear; ++c) {
        suffix[size_t(c)] = first[size_t(c)] = uint8_t(c);
        length[size_t(c)] = 1;
    }
    std::array<uint8_t, kMostCodes> string{};
    int next = clear + 2, width = minimumCodeSize + 1, previous = -1;
    while (!rows.done()) {
        int code = 0;
        if (!codes.next(width, code))
            return missingData(
                std::string(codes.failed() ? "the file ends in the LZW data at " : "the LZW data ends at ") +
                rows.where());
        if (code == clear) {
            next = clear + 2;
            width = minimumCodeSize + 1;
            previous = -1;
            continue;
        }
        if (code == end) return missingData("the LZW data has its end code at " + rows.where());
        // A code names a string in the table, or the one about to be added from the string before
        // it; right after a clear code the table holds single pixels only.
        if (previous < 0 ? code > end : code > next)
            return corruptData("an LZW code beyond the table at " + rows.where());
        const int known = code == next ? previous : code;
        size_t n = length[size_t(known)];
        for (int c = known, i = int(n); i > 0; c = prefix[size_t(c)]) string[size_t(--i)] = suffix[size_t(c)];
        if (code == next) string[n++] = first[size_t(previous)];
        if (previous >= 0 && next < kMostCodes) {
            prefix[size_t(next)] = uint16_t(previous);
            suffix[size_t(next)] = string[0];
            first[size_t(next)] = first[size_t(previous)];
            length[size_t(next)] = uint16_t(length[size_t(previous)] + 1);
            if (++next == 1 << width && width < 12) ++width;
        }
        previous = code;
        if (!rows.put(string.data(), n)) return tooLarge();
    }
    return decoded();
}

}  // namespace

ReadOutcome readGif(const ByteSource& in, const ReadOptions&, PictureSink& sink) {
    Input input{&in};
    int error = 0;
    std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&input, readInput, &error));
    if (!gif) return refused("not a GIF file");
    const auto broken = [&](const char* where) {
        return input.ended ? missingData(std::string("the file ends in ") + where)
                           : corruptData(std::string("the GIF structure is damaged in ") + where);
    };
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return broken("the blocks before the image");
        if (record == TERMINATE_RECORD_TYPE) return refused("the GIF file holds no image");
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        // An extension: the graphic control block before the image names its transparent colour.
        int label = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &label, &block) == GIF_ERROR) return broken("an extension");
        GraphicsControlBlock control;
        if (label == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
        while (block)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return broken("an extension");
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return broken("the image descriptor");
    const GifImageDesc& image = gif->Image;
    if (image.Width <= 0 || image.Height <= 0) return refused("the GIF image has no pixels");
    const PictureShape shape{uint32_t(image.Width), uint32_t(image.Height), Kind::Indexed, 8, false};
    if (!sink.start(shape)) return tooLarge();

    // The image's own colour table, else the file's; without either, indices are greys, as the
    // format leaves the colours to the reader.
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
    std::vector<std::array<uint8_t, 3>> palette;
    if (map) {
        for (int i = 0; i < map->ColorCount && i < 256; ++i)
            palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    } else {
        for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    sink.setPalette(palette.data(), unsigned(palette.size()));
    if (transparent >= 0 && size_t(transparent) < palette.size()) {
        std::vector<uint8_t> table(palette.size(), 255);
        table[size_t(transparent)] = 0;
        sink.setTransparency(table.data(), unsigned(table.size()));
    }

    CodeStream codes(gif.get());
    int minimumCodeSize = 0;
    if (!codes.open(minimumCodeSize)) return broken("the image data");
    RowPlacer rows(sink, shape.width, shape.height, image.Interlace);
    return decodePixels(codes, minimumCodeSize, rows);
}

}  // namespace quillmark::decode
