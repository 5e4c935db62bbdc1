// quillmark-decode: reads pictures from outside inside the limits its caller gives and hands the
// pixels back in the caller's memfd (decode_protocol.h). Its caller has opened the picture
// (descriptor 3) and made the reply (descriptor 4); the program confines itself before it reads a
// byte of the picture, so that whatever a library does with a hostile file ends in this process: a
// signal, a limit reached, or a refusal with its reason.
//
//   quillmark-decode document|rgba PNG|JPEG|TIFF|BMP|TARGA|GIF ADDRESS-SPACE CPU-SECONDS PARENT-PID
//   quillmark-decode batch ADDRESS-SPACE CPU-SECONDS PARENT-PID
//
// Each format has its reader (picture_reader.h), which accepts a picture only when every pixel came
// from the file's data and hands the rows over as it decodes them: straight into the reply for a
// document, through the image library's conversion to RGBA for a paper, as papers have always been
// converted. A batch (the layers of a document) reads several images, one after the other, each
// into the reply its entry names.
#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "decode_protocol.h"
#include "image_header.h"
#include "picture_reader.h"
#include "sandbox.h"

namespace dp = quillmark::decodeprotocol;
namespace qd = quillmark::decode;
using quillmark::ByteSource;
using quillmark::ImageFormat;

namespace {

enum ExitCode { kReplied = 0, kUsage = 2, kNoSandbox = 3, kNoReply = 4 };

ImageFormat formatNamed(std::string_view name) {
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff, ImageFormat::Bmp,
                          ImageFormat::Targa, ImageFormat::Gif})
        if (name == quillmark::imageFormatName(f)) return f;
    return ImageFormat::Unknown;
}

bool number(const char* text, uint64_t& value) {
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

// Writes into the reply at `at`; the reply is written with pwrite alone (see ReplySink).
bool writeReply(const void* bytes, size_t n, uint64_t at) {
    for (const auto* p = static_cast<const char*>(bytes); n > 0;) {
        const ssize_t done = pwrite(dp::kReplyFd, p, n, off_t(at));
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
        at += uint64_t(done);
    }
    return true;
}

// One image's reply in the reply memfd: its fields at `at`, its pixels from `pixelsAt` with
// `room` bytes for them and the profile after them, a profile of at most `profileRoom` bytes.
struct ReplyPlace {
    uint64_t at = 0;
    uint64_t pixelsAt = 0;
    uint64_t room = 0;
    uint64_t profileRoom = 0;
};

// The reply's fields go last, so that a reply cut short is never whole. Every row is written with
// pwrite: a shared mapping's first write to each fresh page costs a fault apiece, which on a
// virtual machine outweighs the copy many times over.
class ReplySink : public qd::PictureSink {
public:
    explicit ReplySink(const ReplyPlace& place) : place_(place) {}

    bool setProfile(const uint8_t* data, size_t size) override {
        if (size > place_.profileRoom) return false;
        profile_.assign(data, data + size);
        return true;
    }
    void setResolution(uint32_t x, uint32_t y) override {
        reply_.dotsPerMeterX = x;
        reply_.dotsPerMeterY = y;
    }

    // Writes the fields with `status` (and the reader's message).
    void finish(const qd::ReadOutcome& outcome) {
        reply_.magic = dp::kMagic;
        reply_.version = dp::kVersion;
        reply_.status = outcome.status;
        std::snprintf(reply_.message, sizeof reply_.message, "%s", outcome.message.c_str());
        if (outcome.status == dp::Status::Decoded && started()) describe();
        writeReply(&reply_, sizeof reply_, place_.at);
    }

protected:
    bool accept(const qd::PictureShape& shape) override {
        const uint64_t bytes = uint64_t(shape.rowBytes()) * shape.height;
        return bytes / shape.height == shape.rowBytes() && bytes <= place_.room;
    }
    bool storeRows(uint32_t y, uint32_t count, const uint8_t* rows) override {
        const size_t rowBytes = shape().rowBytes();
        return writeReply(rows, size_t(count) * rowBytes, place_.pixelsAt + uint64_t(y) * rowBytes);
    }

    // The picture's fields, and its profile when there is room for it after the pixels.
    virtual void describe() {
        const qd::PictureShape& s = shape();
        reply_.kind = s.kind;
        reply_.depth = s.depth;
        reply_.alpha = s.alpha ? 1 : 0;
        reply_.width = s.width;
        reply_.height = s.height;
        reply_.pixelBytes = uint64_t(s.rowBytes()) * s.height;
        const auto& pal = palette();
        for (size_t i = 0; i < pal.size(); ++i) std::memcpy(reply_.palette[i], pal[i].data(), 3);
        reply_.paletteCount = uint32_t(pal.size());
        const auto& table = transparency();
        std::copy(table.begin(), table.end(), reply_.transparency);
        reply_.transparencyCount = uint32_t(table.size());
        if (!profile_.empty() && profile_.size() <= place_.room - reply_.pixelBytes) {
            const uint64_t at = place_.pixelsAt + reply_.pixelBytes;
            if (writeReply(profile_.data(), profile_.size(), at)) {
                reply_.profileAt = at - place_.at;
                reply_.profileBytes = profile_.size();
            }
        }
    }

    ReplyPlace place_;
    dp::Reply reply_{};
    std::vector<uint8_t> profile_;
};

// A paper: the picture as the reader gives it, kept in memory, then turned into 8-bit RGBA by the
// image library's own conversion, as papers have always been.
class PaperSink : public ReplySink {
public:
    explicit PaperSink(const ReplyPlace& place) : ReplySink(place) {}

protected:
    bool accept(const qd::PictureShape& shape) override {
        const uint64_t bytes = uint64_t(shape.width) * 4 * shape.height;
        if (bytes > place_.room) return false;
        dib_.reset(allocate(shape));
        return dib_ != nullptr;
    }
    bool storeRows(uint32_t y, uint32_t count, const uint8_t* rows) override {
        const qd::PictureShape& s = shape();
        for (uint32_t i = 0; i < count; ++i, rows += s.rowBytes()) toBitmapRow(rows, FreeImage_GetScanLine(dib_.get(), s.height - 1 - (y + i)));
        return true;
    }
    void describe() override {
        const qd::PictureShape& s = shape();
        if (s.kind == qd::Kind::Indexed) {
            RGBQUAD* pal = FreeImage_GetPalette(dib_.get());
            const auto& entries = palette();
            for (size_t i = 0; i < entries.size(); ++i) pal[i] = {entries[i][2], entries[i][1], entries[i][0], 0};
            if (!transparency().empty())
                FreeImage_SetTransparencyTable(dib_.get(), const_cast<BYTE*>(transparency().data()),
                                               int(transparency().size()));
        }
        Bitmap rgba(FreeImage_ConvertTo32Bits(dib_.get()));
        dib_.reset();
        if (!rgba) {
            // The library turns no 16-bit grey picture into colour; such a paper never was one.
            reply_.status = dp::Status::Refused;
            std::snprintf(reply_.message, sizeof reply_.message, "%s", "The image's pixel type cannot be shown as colour");
            return;
        }
        const uint64_t rowBytes = uint64_t(s.width) * 4;
        std::vector<uint8_t> row(rowBytes);
        bool written = true;
        // FreeImage keeps the bottom row first, each pixel in the platform's BGRA order.
        for (uint32_t y = 0; written && y < s.height; ++y) {
            const BYTE* px = FreeImage_GetScanLine(rgba.get(), s.height - 1 - y);
            for (uint32_t x = 0; x < s.width; ++x, px += 4) {
                row[4 * x] = px[FI_RGBA_RED];
                row[4 * x + 1] = px[FI_RGBA_GREEN];
                row[4 * x + 2] = px[FI_RGBA_BLUE];
                row[4 * x + 3] = px[FI_RGBA_ALPHA];
            }
            written = writeReply(row.data(), rowBytes, place_.pixelsAt + y * rowBytes);
        }
        if (!written) {
            reply_.status = dp::Status::TooLarge;
            return;
        }
        reply_.kind = qd::Kind::Rgb;
        reply_.depth = 8;
        reply_.alpha = 1;
        reply_.width = s.width;
        reply_.height = s.height;
        reply_.pixelBytes = rowBytes * s.height;
    }

private:
    struct Unload {
        void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
    };
    using Bitmap = std::unique_ptr<FIBITMAP, Unload>;

    static FIBITMAP* allocate(const qd::PictureShape& s) {
        const int w = int(s.width), h = int(s.height);
        if (s.depth == 16) {
            if (s.kind == qd::Kind::Grey && !s.alpha) return FreeImage_AllocateT(FIT_UINT16, w, h, 16);
            return FreeImage_AllocateT(s.alpha || s.kind == qd::Kind::Grey ? FIT_RGBA16 : FIT_RGB16, w, h,
                                       s.alpha || s.kind == qd::Kind::Grey ? 64 : 48);
        }
        if (s.kind == qd::Kind::Grey && !s.alpha) {
            FIBITMAP* dib = FreeImage_Allocate(w, h, 8);
            if (RGBQUAD* pal = dib ? FreeImage_GetPalette(dib) : nullptr)
                for (unsigned i = 0; i < 256; ++i) pal[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
            return dib;
        }
        if (s.kind == qd::Kind::Indexed) return FreeImage_Allocate(w, h, 8);
        const bool alpha = s.alpha || s.kind == qd::Kind::Grey;
        return FreeImage_Allocate(w, h, alpha ? 32 : 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    }

    // A row of the reader's samples into the bitmap's: grey with transparency is kept as RGBA,
    // colour in FreeImage's own channel order.
    void toBitmapRow(const uint8_t* from, BYTE* to) const {
        const qd::PictureShape& s = shape();
        const uint32_t n = s.samples();
        if (s.depth == 16) {
            const auto* in = reinterpret_cast<const uint16_t*>(from);
            auto* out = reinterpret_cast<uint16_t*>(to);
            for (uint32_t x = 0; x < s.width; ++x, in += n) {
                if (s.kind == qd::Kind::Grey && !s.alpha) {
                    *out++ = in[0];
                    continue;
                }
                const bool grey = s.kind == qd::Kind::Grey;
                *out++ = in[0];
                *out++ = grey ? in[0] : in[1];
                *out++ = grey ? in[0] : in[2];
                if (s.alpha || grey) *out++ = s.alpha ? in[n - 1] : 0xFFFF;
            }
            return;
        }
        if ((s.kind == qd::Kind::Grey && !s.alpha) || s.kind == qd::Kind::Indexed) {
            std::memcpy(to, from, s.width);
            return;
        }
        const bool grey = s.kind == qd::Kind::Grey;
        const uint32_t out = grey || s.alpha ? 4 : 3;
        for (uint32_t x = 0; x < s.width; ++x, from += n, to += out) {
            to[FI_RGBA_RED] = from[0];
            to[FI_RGBA_GREEN] = grey ? from[0] : from[1];
            to[FI_RGBA_BLUE] = grey ? from[0] : from[2];
            if (out == 4) to[FI_RGBA_ALPHA] = s.alpha ? from[n - 1] : 0xFF;
        }
    }

    Bitmap dib_;
};

// Reads one image into its reply.
void readInto(ImageFormat format, const ByteSource& in, dp::Mode mode, const ReplyPlace& place) {
    qd::ReadOptions options;
    options.paper = mode == dp::Mode::Rgba;
    std::unique_ptr<ReplySink> sink =
        mode == dp::Mode::Rgba ? std::make_unique<PaperSink>(place) : std::make_unique<ReplySink>(place);
    sink->finish(qd::readPicture(format, in, options, *sink));
}

// A batch: the table at the input's start, then each image in turn, each reply marked as started
// before its decode begins, so that a process that ends during one names it. The first image that
// is not decoded ends the batch: the caller reports that one.
int readBatch(uint64_t inputSize, uint64_t replySize) {
    const ByteSource input(dp::kInputFd);
    dp::BatchTable table{};
    if (!input.read(0, &table, sizeof table) || table.magic != dp::kBatchMagic || table.count == 0 ||
        table.count > dp::kMostBatchImages)
        return kUsage;
    std::vector<dp::BatchEntry> entries(table.count);
    if (!input.read(sizeof table, entries.data(), entries.size() * sizeof(dp::BatchEntry))) return kUsage;
    for (const dp::BatchEntry& e : entries) {
        const ImageFormat format = ImageFormat(e.format);
        if (e.at > inputSize || e.bytes > inputSize - e.at || e.replyAt > replySize ||
            replySize - e.replyAt < dp::kBatchPixelsAt ||
            e.pixelRoom > replySize - e.replyAt - dp::kBatchPixelsAt ||
            quillmark::imageFormatName(format) == std::string_view("unknown"))
            return kUsage;
    }
    for (const dp::BatchEntry& e : entries) {
        dp::Reply started{};
        started.magic = dp::kMagic;
        started.version = dp::kVersion;
        started.status = dp::Status::Started;
        if (!writeReply(&started, sizeof started, e.replyAt)) return kNoReply;
        const ReplyPlace place{e.replyAt, e.replyAt + dp::kBatchPixelsAt, e.pixelRoom, 0};
        ReplySink sink(place);
        const qd::ReadOutcome outcome = qd::readPicture(ImageFormat(e.format), ByteSource(dp::kInputFd, e.at, e.bytes),
                                                        qd::ReadOptions{}, sink);
        sink.finish(outcome);
        if (outcome.status != dp::Status::Decoded) break;
    }
    return kReplied;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t addressSpace = 0, cpuSeconds = 0, parent = 0;
    const bool batch = argc == 5 && std::string_view(argv[1]) == "batch";
    const int limitsAt = batch ? 2 : 3;
    if ((argc != 6 && !batch) || !number(argv[limitsAt], addressSpace) || !number(argv[limitsAt + 1], cpuSeconds) ||
        cpuSeconds == 0 || cpuSeconds > 3600 || !number(argv[limitsAt + 2], parent) || parent == 0 ||
        parent > uint64_t(INT32_MAX))
        return kUsage;
    const std::string_view modeName = argv[1];
    const dp::Mode mode = modeName == "rgba" ? dp::Mode::Rgba : dp::Mode::Document;
    const ImageFormat format = batch ? ImageFormat::Unknown : formatNamed(argv[2]);
    if (!batch && ((modeName != "rgba" && modeName != "document") || format == ImageFormat::Unknown)) return kUsage;

    struct stat input{}, reply{};
    if (fstat(dp::kInputFd, &input) != 0 || fstat(dp::kReplyFd, &reply) != 0) return kNoReply;
    const uint64_t replySize = uint64_t(reply.st_size);
    if (!batch && replySize < dp::kReplyPixelsAt) return kNoReply;
    if (!quillmark::enterSandbox(addressSpace, unsigned(cpuSeconds), pid_t(parent))) return kNoSandbox;

    if (batch) return readBatch(uint64_t(input.st_size), replySize);
    const uint64_t room = replySize - dp::kReplyPixelsAt;
    readInto(format, ByteSource(dp::kInputFd), mode, ReplyPlace{0, dp::kReplyPixelsAt, room, dp::kMaxProfileBytes});
    return kReplied;
}
