// What a run on a picture takes of the machine's memory, and what the machine has available, so
// that a picture too large for it is refused from its declared size before anything is decoded.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace quillmark {

// Names a file to read instead of /proc/meminfo (for tests).
inline constexpr const char* kMemInfoVariable = "QUILLMARK_MEMINFO";

// MemAvailable of /proc/meminfo (or of the file kMemInfoVariable names) in bytes; 0 when it cannot
// be told, and nothing is then refused for want of memory.
uint64_t availableMemory();
// MemAvailable of meminfo text ("MemAvailable:   23520188 kB"); 0 when it has none.
uint64_t memAvailableOf(const std::string& meminfo);

// Bytes a run takes for a picture of `pixels` whose document keeps `documentBytesPerPixel`: the
// host's two copies (the image being filtered and the original the input buffers read), the
// filter's planes, and what the program itself holds; or, when more, what reading it takes with a
// decoder that holds `decoderBytesPerPixel` of its own beside the decoded bitmap.
uint64_t pictureMemoryNeed(uint64_t pixels, uint32_t documentBytesPerPixel, uint32_t decoderBytesPerPixel = 0);

// Memory handed out piece by piece against what is available; with nothing known, everything fits.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t available) : available_(available) {}

    // True when `bytes` fit beside what was taken; with `keep` they stay taken.
    bool fits(uint64_t bytes, bool keep);
    bool known() const { return available_ > 0; }
    uint64_t remaining() const { return taken_ < available_ ? available_ - taken_ : 0; }

private:
    uint64_t available_;
    uint64_t taken_ = 0;
};

// The longest side the host takes: a row of 16-bit RGBA samples must fit the interface's 32-bit
// row byte counts.
inline constexpr uint64_t kMaxPictureSide = INT32_MAX / 8;

// Takes `need` bytes (kept with `keep`) for a picture of width x height, or refuses it, with a
// reason naming `what` and the size, when a side is longer than kMaxPictureSide or the bytes do
// not fit: "the picture is 65535 x 65535 pixels and needs about 118 GiB of memory; 21.9 GiB are
// available".
bool acceptPictureSize(uint64_t width, uint64_t height, uint64_t need, const std::string& what, MemoryBudget& budget,
                       bool keep, std::string& error);

// "512 bytes", "3.4 MiB", "118 GiB".
std::string byteCount(uint64_t bytes);

}  // namespace quillmark
