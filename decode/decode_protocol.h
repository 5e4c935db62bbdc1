// What the decode program (quillmark-decode) and the processes that start it agree on. The
// caller opens the file itself (or puts an image held in memory into a sealed memfd) and makes
// the reply memfd at the size the picture's header allows; the program gets them as descriptors
// 3 and 4, its limits on the command line, and nothing else: no other descriptor, an empty
// environment. It writes the reply below at the start of the reply memfd and the pixels at
// kReplyPixelsAt, rows top-down with no padding. The caller trusts none of it beyond what it
// checks against its own header reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark::decodeprotocol {

inline constexpr int kInputFd = 3;
inline constexpr int kReplyFd = 4;

inline constexpr uint32_t kMagic = 0x514D4443;  // "QMDC"
inline constexpr uint32_t kVersion = 1;

// The pixels start on a 2 MiB boundary, where a huge page can hold them.
inline constexpr uint64_t kReplyPixelsAt = uint64_t(2) << 20;
// Room kept after the pixels for a colour profile.
inline constexpr uint64_t kMaxProfileBytes = uint64_t(16) << 20;
inline constexpr size_t kMessageBytes = 512;

// How the caller wants the pixels.
enum class Mode : uint32_t {
    // The library's bitmap as it is once 1- and 4-bit pictures are 8-bit, 16-bit colour is 24-bit
    // and an inverted grey ramp is a normal one: rows in the library's own sample order, with the
    // palette, transparency table, colour profile and resolution.
    Document = 1,
    // 8-bit R, G, B, A, for the plug-in's papers.
    Rgba = 2,
};

enum class Status : uint32_t {
    Decoded = 0,
    Refused = 1,      // the library could not read the picture; `message` says why
    Unsupported = 2,  // decoded, but of a kind of samples the caller does not keep (`imageType`, `bpp`)
    TooLarge = 3,     // the decoded picture is larger than the reply may hold
    // The file holds less than its picture: the coded data ends before the picture does (or the
    // decoder read past the file's end), or it is corrupt. The decode stopped at the first sign,
    // before it had filled a picture from nothing; `message` holds the library's words, if any.
    MissingData = 4,
    CorruptData = 5,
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

struct Reply {
    uint32_t magic;
    uint32_t version;
    Status status;
    uint32_t imageType;  // FREE_IMAGE_TYPE
    uint32_t bpp;        // bits per pixel of a row in the reply
    uint32_t colorType;  // FREE_IMAGE_COLOR_TYPE
    uint32_t cmyk;       // 1 when the samples are CMYK ink amounts
    uint32_t width;
    uint32_t height;
    uint32_t paletteCount;
    uint8_t palette[256][4];  // R, G, B, unused
    uint32_t transparencyCount;
    uint8_t transparency[256];
    uint32_t dotsPerMeterX;
    uint32_t dotsPerMeterY;
    uint64_t pixelBytes;    // at kReplyPixelsAt
    uint64_t profileAt;     // the colour profile, after the pixels
    uint64_t profileBytes;
    // The library's message on failure (the first it gave), NUL-terminated, and the format it
    // named (FREE_IMAGE_FORMAT; -1 for none).
    int32_t messageFormat;
    char message[kMessageBytes];
};

}  // namespace quillmark::decodeprotocol
