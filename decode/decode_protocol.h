// What the decode program (quillmark-decode) and the processes that start it agree on. The
// caller opens the file itself (or puts an image held in memory into a sealed memfd) and makes
// the reply memfd at the size the picture's header allows; the program gets them as descriptors
// 3 and 4, its limits on the command line, and nothing else: no other descriptor, an empty
// environment. It writes the reply below at the start of the reply memfd and the pixels at
// kReplyPixelsAt, rows top-down with no padding. The caller trusts none of it beyond what it
// checks against its own header reading.
//
// Several images (the layers of a document) go through one run: the input then starts with a
// BatchTable, and each image's reply lies where its entry says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark::decodeprotocol {

inline constexpr int kInputFd = 3;
inline constexpr int kReplyFd = 4;

inline constexpr uint32_t kMagic = 0x514D4443;  // "QMDC"
inline constexpr uint32_t kVersion = 2;

// The pixels start on a 2 MiB boundary, where a huge page can hold them.
inline constexpr uint64_t kReplyPixelsAt = uint64_t(2) << 20;
// Room kept after the pixels for a colour profile.
inline constexpr uint64_t kMaxProfileBytes = uint64_t(16) << 20;
inline constexpr size_t kMessageBytes = 512;

// How the caller wants the pixels.
enum class Mode : uint32_t {
    // The picture as the file holds it, in the document's sample order (below), with its palette,
    // transparency table, colour profile and resolution.
    Document = 1,
    // 8-bit R, G, B, A, for the plug-in's papers.
    Rgba = 2,
};

enum class Status : uint32_t {
    Decoded = 0,
    Refused = 1,      // the file is not one the readers can read; `message` says why
    Unsupported = 2,  // a picture of a kind the host does not keep (floating-point samples, ...); `message` says which
    TooLarge = 3,     // the decoded picture is larger than the reply may hold
    // The file holds less than its picture: the coded data ends before the picture does, or it is
    // corrupt. The decode stopped at the first sign, before it had filled a picture from nothing;
    // `message` names the part that is missing or corrupt.
    MissingData = 4,
    CorruptData = 5,
    // A batch's image whose decode began and did not finish: the process ended during it.
    Started = 6,
};

// What a damage status says of the file, as messages put it ("the file is damaged (...)"); null
// for a status that is no damage.
inline const char* damageName(Status status) {
    switch (status) {
        case Status::MissingData: return "premature end of data";
        case Status::CorruptData: return "corrupt data";
        default: return nullptr;
    }
}

// The kind of picture, which with the depth and the transparency sample gives the samples of a
// pixel, in this order:
//   Grey     grey                    Indexed  palette index (8-bit only)
//   Rgb      red, green, blue        Cmyk     cyan, magenta, yellow, black, as ink amounts
//                                             (0 = no ink, as TIFF stores them)
// then the transparency sample when `alpha` is 1 (straight, not premultiplied). 16-bit samples are
// the file's values (0..65535) in the machine's byte order.
enum class Kind : uint32_t { None = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4 };

inline uint32_t samplesOf(Kind kind, bool alpha) {
    const uint32_t colour = kind == Kind::Rgb ? 3 : kind == Kind::Cmyk ? 4 : kind == Kind::None ? 0 : 1;
    return colour + (alpha ? 1 : 0);
}

struct Reply {
    uint32_t magic;
    uint32_t version;
    Status status;
    Kind kind;
    uint32_t depth;  // bits per sample: 8 or 16
    uint32_t alpha;  // 1 when a transparency sample follows the colour samples
    uint32_t width;
    uint32_t height;
    uint32_t paletteCount;
    uint8_t palette[256][4];  // R, G, B, unused
    uint32_t transparencyCount;
    uint8_t transparency[256];
    uint32_t dotsPerMeterX;
    uint32_t dotsPerMeterY;
    uint64_t pixelBytes;    // at the pixels' start
    uint64_t profileAt;     // the colour profile, after the pixels (from the reply's start)
    uint64_t profileBytes;
    // On failure, what went wrong in the reader's words, NUL-terminated.
    char message[kMessageBytes];
};

// A batch: the input memfd starts with this table and `count` entries, then the images' bytes.
inline constexpr uint32_t kBatchMagic = 0x514D4254;  // "QMBT"
inline constexpr uint32_t kMostBatchImages = 4096;
// An image's reply: the Reply at `replyAt`, its pixels from `replyAt + kBatchPixelsAt` (room for
// `pixelRoom` bytes). A batch's images carry no colour profile (a layer's is not kept).
inline constexpr uint64_t kBatchPixelsAt = 4096;

struct BatchEntry {
    uint64_t at, bytes;  // the image's bytes in the input
    uint32_t format;     // ImageFormat
    uint32_t unused;
    uint64_t replyAt, pixelRoom;
};

struct BatchTable {
    uint32_t magic;
    uint32_t count;
    // `count` BatchEntry follow.
};

}  // namespace quillmark::decodeprotocol
