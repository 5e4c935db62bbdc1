// A decode program that confines itself as quillmark-decode does (same arguments, same limits and
// system-call filter) and then misbehaves in the one way it is built for, as a decoder that a
// hostile picture has taken over might: it spins, crashes, makes a call it may not, asks for more
// memory than its limit, or hands back a reply that claims more than was allowed.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/decode_protocol.h"
#include "decode/sandbox.h"

namespace dp = quillmark::decodeprotocol;

namespace {

// Writes a reply of `status` with `message` and the given size.
[[maybe_unused]] int reply(dp::Status status, const char* message, uint32_t width = 0, uint32_t height = 0) {
    struct stat st{};
    if (fstat(dp::kReplyFd, &st) != 0) return 4;
    void* m = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, dp::kReplyFd, 0);
    if (m == MAP_FAILED) return 4;
    dp::Reply r{};
    r.magic = dp::kMagic;
    r.version = dp::kVersion;
    r.status = status;
    r.kind = dp::Kind::Rgb;
    r.depth = 8;
    r.width = width;
    r.height = height;
    r.pixelBytes = uint64_t(width) * height * 3;
    std::snprintf(r.message, sizeof r.message, "%s", message);
    std::memcpy(m, &r, sizeof r);
    return 0;
}

// Marks the batch's last image as started, as the real program does before it reads one.
[[maybe_unused]] void markLastStarted() {
    dp::BatchTable table{};
    if (pread(dp::kInputFd, &table, sizeof table, 0) != ssize_t(sizeof table) || table.count == 0) return;
    dp::BatchEntry last{};
    const off_t at = off_t(sizeof table + (table.count - 1) * sizeof last);
    if (pread(dp::kInputFd, &last, sizeof last, at) != ssize_t(sizeof last)) return;
    dp::Reply r{};
    r.magic = dp::kMagic;
    r.version = dp::kVersion;
    r.status = dp::Status::Started;
    pwrite(dp::kReplyFd, &r, sizeof r, off_t(last.replyAt));
}

}  // namespace

int main(int argc, char** argv) {
    // A single picture's run or a batch's: the limits are the last three arguments either way.
    if (argc != 6 && argc != 5) return 2;
    const uint64_t addressSpace = std::strtoull(argv[argc - 3], nullptr, 10);
    const unsigned cpuSeconds = unsigned(std::strtoul(argv[argc - 2], nullptr, 10));
    const pid_t parent = pid_t(std::strtol(argv[argc - 1], nullptr, 10));
    if (!quillmark::enterSandbox(addressSpace, cpuSeconds, parent)) return 3;
#if defined(FAKE_DECODER_spin)
    for (;;) asm volatile("");
#elif defined(FAKE_DECODER_crash)
    // In a batch it crashes while reading the last image, as a decoder a hostile layer took over.
    if (argc == 5) markLastStarted();
    raise(SIGSEGV);
    return 0;
#elif defined(FAKE_DECODER_forbidden_call)
    const int fd = open("/etc/hostname", O_RDONLY);
    return reply(dp::Status::Refused, fd >= 0 ? "a file was opened" : "no file was opened");
#elif defined(FAKE_DECODER_greedy)
    // More than the whole address space the process may have.
    void* p = std::malloc(size_t(addressSpace));
    if (p) std::memset(p, 1, size_t(addressSpace));
    return reply(dp::Status::Refused, p ? "memory beyond the limit was given" : "no memory beyond the limit");
#elif defined(FAKE_DECODER_malformed_reply)
    // A picture far larger than the header declared, which the reply's room cannot even hold.
    return reply(dp::Status::Decoded, "", 60000, 60000);
#endif
}
