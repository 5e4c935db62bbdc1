// The decode program's readers: one a format, each over the format's own library (libpng,
// libjpeg-turbo, libtiff, giflib) or our own code (BMP, TARGA), each handing over the rows it
// decoded as it decodes them. A reader accepts a picture only when every pixel came from the
// file's coded data: it says which part is missing or corrupt otherwise, and stops there, so that
// a damaged file costs the rows it had. What is extra or unknown (metadata, trailing bytes,
// ancillary chunks, unknown tags) is no damage.
//
// The pixels arrive in the document's sample order (decode_protocol.h, Kind): no bitmap of the
// library's own in between, no flipped copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode_protocol.h"
#include "image_header.h"

namespace quillmark::decode {

using decodeprotocol::Kind;
using decodeprotocol::Status;

struct PictureShape {
    uint32_t width = 0, height = 0;
    Kind kind = Kind::None;
    uint32_t depth = 8;  // bits per sample: 8 or 16 (Indexed: 8)
    bool alpha = false;  // a transparency sample follows the colour samples

    uint32_t samples() const { return decodeprotocol::samplesOf(kind, alpha); }
    size_t pixelBytes() const { return size_t(samples()) * (depth / 8); }
    size_t rowBytes() const { return size_t(width) * pixelBytes(); }
};

// What a reader made of the file: Decoded, or why not with a message for the user, which names
// the part of the file that is missing or corrupt for MissingData and CorruptData ("strip 3 of 8
// has no data", "the image data ends at row 17 of 48") and what is not read for Refused and
// Unsupported ("64-bit floating-point samples").
struct ReadOutcome {
    Status status = Status::Decoded;
    std::string message;
};
inline ReadOutcome decoded() { return {}; }
inline ReadOutcome refused(std::string why) { return {Status::Refused, std::move(why)}; }
inline ReadOutcome unsupported(std::string why) { return {Status::Unsupported, std::move(why)}; }
inline ReadOutcome missingData(std::string part) { return {Status::MissingData, std::move(part)}; }
inline ReadOutcome corruptData(std::string part) { return {Status::CorruptData, std::move(part)}; }
inline ReadOutcome tooLarge() { return {Status::TooLarge, "the picture is larger than its header declares"}; }

// How the picture is read.
struct ReadOptions {
    // As papers have always been read, for the same pixels: JPEG with the fast integer transform
    // and plain (not fancy) upsampling, PNG with its gamma applied for a display of 2.2, CMYK
    // (TIFF) given as RGB.
    bool paper = false;
};

// Where the rows go. The reader calls start() once, then setPalette() and setTransparency() (for
// indexed pictures) before the first row, then putRows() for every row exactly once, in any
// order; setProfile() and setResolution() at any time after start(). The sink counts the rows:
// a picture is whole only when every row was put.
class PictureSink {
public:
    virtual ~PictureSink() = default;

    // The picture's shape; false when the caller does not take it (not the size the header
    // declared, or more than the reply holds): the reader then returns tooLarge().
    bool start(const PictureShape& shape);
    // `count` rows from row `y` on, one after the other in `rows`, each shape().rowBytes() long;
    // false when they cannot be taken (the reader then returns tooLarge()).
    bool putRows(uint32_t y, uint32_t count, const uint8_t* rows);
    void setPalette(const std::array<uint8_t, 3>* entries, unsigned count);
    void setTransparency(const uint8_t* table, unsigned count);
    // A colour profile (ICC); false when it is too large to carry, which is no failure of the read.
    virtual bool setProfile(const uint8_t* data, size_t size) = 0;
    virtual void setResolution(uint32_t dotsPerMeterX, uint32_t dotsPerMeterY) = 0;

    const PictureShape& shape() const { return shape_; }
    bool started() const { return started_; }
    // Every row was put.
    bool whole() const { return started_ && rowsPut_ == shape_.height; }
    uint32_t rowsPut() const { return rowsPut_; }
    // The first row not put yet (height when whole).
    uint32_t firstMissingRow() const;
    const std::vector<std::array<uint8_t, 3>>& palette() const { return palette_; }
    const std::vector<uint8_t>& transparency() const { return transparency_; }

protected:
    virtual bool accept(const PictureShape& shape) = 0;
    virtual bool storeRows(uint32_t y, uint32_t count, const uint8_t* rows) = 0;

private:
    PictureShape shape_;
    bool started_ = false;
    uint32_t rowsPut_ = 0;
    std::vector<bool> put_;
    std::vector<std::array<uint8_t, 3>> palette_;
    std::vector<uint8_t> transparency_;
};

// A sink that keeps everything in memory (tests, and pictures that need a second look).
class MemorySink : public PictureSink {
public:
    std::vector<uint8_t> pixels;  // rows top-down, without padding
    std::vector<uint8_t> profile;
    uint32_t dotsPerMeterX = 0, dotsPerMeterY = 0;
    // The most bytes of pixels taken (a test's limit).
    size_t mostBytes = size_t(1) << 30;

    bool setProfile(const uint8_t* data, size_t size) override {
        profile.assign(data, data + size);
        return true;
    }
    void setResolution(uint32_t x, uint32_t y) override {
        dotsPerMeterX = x;
        dotsPerMeterY = y;
    }

protected:
    bool accept(const PictureShape& shape) override;
    bool storeRows(uint32_t y, uint32_t count, const uint8_t* rows) override;
};

// The readers. Each reads the picture in `in` (the whole file) into `sink`.
ReadOutcome readPng(const ByteSource& in, const ReadOptions& options, PictureSink& sink);
ReadOutcome readJpeg(const ByteSource& in, const ReadOptions& options, PictureSink& sink);
ReadOutcome readTiff(const ByteSource& in, const ReadOptions& options, PictureSink& sink);
ReadOutcome readGif(const ByteSource& in, const ReadOptions& options, PictureSink& sink);
ReadOutcome readBmp(const ByteSource& in, const ReadOptions& options, PictureSink& sink);
ReadOutcome readTarga(const ByteSource& in, const ReadOptions& options, PictureSink& sink);

// The reader of a format; a picture that a reader returns as Decoded while rows are missing is
// taken as missing data (the sink's count is the last word).
ReadOutcome readPicture(ImageFormat format, const ByteSource& in, const ReadOptions& options, PictureSink& sink);

}  // namespace quillmark::decode
