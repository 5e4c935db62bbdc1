// Decoding an image from outside in a short-lived process of its own (quillmark-decode), so that a
// fault of the image library becomes a refusal instead of a crash, a hang or the machine's memory
// spent. The caller has read the picture's header itself; the decode process runs under limits
// made from it (address space, processor time, no new privileges, a system-call allow-list), gets
// only the open file and the reply memfd, and hands the pixels back in that memfd, which the
// caller maps without copying. Nothing in the reply is trusted beyond what the header allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode_protocol.h"
#include "image_header.h"

namespace quillmark {

// Names the decode program to run instead of the one beside the caller (for tests and packagers).
inline constexpr const char* kDecoderVariable = "QUILLMARK_DECODER";
inline constexpr const char* kDecoderProgramName = "quillmark-decode";

// The decode program: kDecoderVariable's value when set, else `folder` + "/quillmark-decode".
std::string decoderProgram(const std::string& folder);

struct DecodeLimits {
    uint64_t width = 0, height = 0;   // the size the header declares; the reply must have it
    uint64_t pixelBytes = 0;          // the most bytes of pixels the reply may hold
    uint64_t addressSpace = 0;        // the decode process's address space (RLIMIT_AS)
    unsigned cpuSeconds = 0;          // its processor time (RLIMIT_CPU)
    unsigned wallMilliseconds = 0;    // the time it may take by the clock before it is killed
};

// The limits for decoding a picture of this header in this mode: the reply holds at most the
// header's size at its declared bytes a pixel (4 in RGBA mode); the address space is the
// program's own plus what the decoder and the reply take, generously; the processor time grows
// with the pixel count from one second.
DecodeLimits decodeLimitsFor(const ImageHeader& header, decodeprotocol::Mode mode);

// A reply memfd, mapped read-only; unmapped when the last image in it goes.
class ReplyMapping;

// One image's reply in a mapped reply.
class DecodedImage {
public:
    DecodedImage() = default;

    // A copy of the reply's fields, checked.
    const decodeprotocol::Reply& reply() const { return reply_; }
    const uint8_t* pixels() const;
    size_t rowBytes() const {
        return size_t(reply_.width) * decodeprotocol::samplesOf(reply_.kind, reply_.alpha != 0) * (reply_.depth / 8);
    }
    const uint8_t* row(uint32_t y) const { return pixels() + size_t(y) * rowBytes(); }
    const uint8_t* profile() const;
    // The reader's message, printable ASCII only; empty when it gave none.
    std::string message() const;

private:
    friend bool decodeOutside(const std::string&, int, ImageFormat, decodeprotocol::Mode, const DecodeLimits&,
                              DecodedImage&, std::string&);
    friend bool decodeBatch(const std::string&, const std::vector<struct BatchImage>&, std::vector<DecodedImage>&,
                            size_t&, std::string&);

    decodeprotocol::Reply reply_{};
    std::shared_ptr<const ReplyMapping> mapping_;
    uint64_t at_ = 0;        // the reply's start in the mapping
    uint64_t pixelsAt_ = 0;  // the pixels' start in the mapping
};

// Decodes the image open at `fd` (a regular file or a memfd; read from its start) of `format`
// with the decode program. True with the reply in `image` (its status may still be a refusal);
// false with why the process gave none, e.g. "the decoder stopped (signal 11)".
bool decodeOutside(const std::string& program, int fd, ImageFormat format, decodeprotocol::Mode mode,
                   const DecodeLimits& limits, DecodedImage& image, std::string& why);

// An image held in memory, its header read and accepted, for a batch.
struct BatchImage {
    std::string_view bytes;
    ImageFormat format = ImageFormat::Unknown;
    ImageHeader header;
};

// Decodes several images in one run of the decode program, one after the other; the first that is
// not decoded ends the run. True with a reply for each image up to that one in `images`' order
// (its status says what became of it; the images after it have none): false with why the process
// gave none, and `stoppedAt` the image it was reading then (images.size() when none).
bool decodeBatch(const std::string& program, const std::vector<BatchImage>& images,
                 std::vector<DecodedImage>& decoded, size_t& stoppedAt, std::string& why);

// A sealed memfd holding `bytes` (an image held in memory), or the parts one after the other; -1
// when none can be made.
int memoryFileOf(const std::vector<std::string_view>& parts);
inline int memoryFileOf(std::string_view bytes) { return memoryFileOf(std::vector<std::string_view>{bytes}); }

// Opens a picture file for reading without following it anywhere it could block: a regular file
// only (not a FIFO or a device). -1 with errno set (ENODEV for a file that is not regular).
int openPictureFile(const char* path);
// `fd` when it is open on a regular file; otherwise closes it and gives -1 with errno ENODEV.
int keepRegularFile(int fd);

// A descriptor closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace quillmark
