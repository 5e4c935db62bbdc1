/*
 * Holds the row bookkeeping every sink shares and the dispatch to each format's reader. start()
 * checks the shape and lets the subclass's accept() take it before any row is counted; putRows()
 * hands rows to storeRows() and marks each in put_, so a row put twice counts once; readPicture()
 * then trusts that count over a reader's own Decoded status.
 */
#include "picture_reader.h"

#include <algorithm>
#include <cstring>

namespace quillmark::decode {

bool PictureSink::start(const PictureShape& shape) {
    // A second start() is refused, as are 16-bit or alpha Indexed pictures, since palette entries
    // are 8-bit RGB.
    if (started_ || shape.width == 0 || shape.height == 0 || shape.kind == Kind::None ||
        (shape.depth != 8 && shape.depth != 16) || (shape.kind == Kind::Indexed && shape.depth != 8) ||
        (shape.kind == Kind::Indexed && shape.alpha))
        return false;
    if (!accept(shape)) return false;
    shape_ = shape;
    started_ = true;
    put_.assign(shape.height, false);
    return true;
}

bool PictureSink::putRows(uint32_t y, uint32_t count, const uint8_t* rows) {
    // Written as count > height - y so y + count cannot wrap: height 48, y 40, count 9 gives 9 >
    // 8, refused.
    if (!started_ || y > shape_.height || count > shape_.height - y) return false;
    // Rows that storeRows() turns down stay unmarked, so they still count as missing.
    if (!storeRows(y, count, rows)) return false;
    for (uint32_t i = y; i < y + count; ++i) {
        if (!put_[i]) ++rowsPut_;
        put_[i] = true;
    }
    return true;
}

void PictureSink::setPalette(const std::array<uint8_t, 3>* entries, unsigned count) {
    palette_.assign(entries, entries + std::min(count, 256u));
}

void PictureSink::setTransparency(const uint8_t* table, unsigned count) {
    transparency_.assign(table, table + std::min(count, 256u));
}

uint32_t PictureSink::firstMissingRow() const {
    const auto missing = std::find(put_.begin(), put_.end(), false);
    // With every row put, find returns the end, giving height; before start() it is 0.
    return started_ ? uint32_t(missing - put_.begin()) : 0;
}

bool MemorySink::accept(const PictureShape& shape) {
    const size_t bytes = shape.rowBytes() * shape.height;
    // Dividing back catches a product that wrapped; height is never 0 here, since start() refused
    // it.
    if (bytes / shape.height != shape.rowBytes() || bytes > mostBytes) return false;
    pixels.assign(bytes, 0);
    return true;
}

bool MemorySink::storeRows(uint32_t y, uint32_t count, const uint8_t* rows) {
    const size_t rowBytes = shape().rowBytes();
    std::memcpy(pixels.data() + size_t(y) * rowBytes, rows, size_t(count) * rowBytes);
    return true;
}

ReadOutcome readPicture(ImageFormat format, const ByteSource& in, const ReadOptions& options, PictureSink& sink) {
    ReadOutcome outcome;
    switch (format) {
        case ImageFormat::Png: outcome = readPng(in, options, sink); break;
        case ImageFormat::Jpeg: outcome = readJpeg(in, options, sink); break;
        case ImageFormat::Tiff: outcome = readTiff(in, options, sink); break;
        case ImageFormat::Gif: outcome = readGif(in, options, sink); break;
        case ImageFormat::Bmp: outcome = readBmp(in, options, sink); break;
        case ImageFormat::Targa: outcome = readTarga(in, options, sink); break;
        default: return refused("not an image format quillmark reads");
    }
    // Row 16 (0-based) missing in a 48-row picture reads "row 17 of 48 was not decoded".
    if (outcome.status == Status::Decoded && !sink.whole()) {
        const uint32_t row = sink.firstMissingRow();
        return missingData("row " + std::to_string(row + 1) + " of " + std::to_string(sink.shape().height) +
                           " was not decoded");
    }
    return outcome;
}

}  // namespace quillmark::decode
