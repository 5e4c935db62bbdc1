#include "decode_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmark {

namespace dp = decodeprotocol;

namespace {


// The decode program's own address space: its code, its stack and the allocator's own.
constexpr uint64_t kProgramAddressSpace = uint64_t(512) << 20;
// Processor time: a second, and a second for every five million pixels (a picture of that size
// decodes in a tenth of that).
constexpr uint64_t kPixelsPerCpuSecond = 5000000;
constexpr unsigned kMostCpuSeconds = 120;

// A descriptor above the ones the program gets, so that placing them cannot clobber another.
int highCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

std::string signalText(int signal) {
    std::string text = "the decoder stopped (signal " + std::to_string(signal);
    if (signal == SIGXCPU) text += ": it used up its processor time";
    if (signal == SIGSYS) text += ": it made a call it may not make";
    return text + ")";
}

int64_t nowMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the process at most `milliseconds`; kills it when it is not done by then. The
// process's wait status, or -1 when it was killed for the time.
int waitOrKill(pid_t pid, unsigned milliseconds) {
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    const int64_t deadline = nowMilliseconds() + milliseconds;
    bool late = false;
    if (pidfd >= 0) {
        for (;;) {
            const int64_t left = deadline - nowMilliseconds();
            if (left <= 0) {
                late = true;
                break;
            }
            pollfd p{pidfd, POLLIN, 0};
            const int r = poll(&p, 1, int(std::min<int64_t>(left, INT32_MAX)));
            if (r > 0) break;
            if (r < 0 && errno != EINTR) break;
        }
        close(pidfd);
    } else {
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return status;
            if (done < 0 && errno != EINTR) return status;
            if (nowMilliseconds() >= deadline) {
                late = true;
                break;
            }
            usleep(1000);
        }
    }
    if (late) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return late ? -1 : status;
}

bool supportedReply(const dp::Reply& r, dp::Mode mode) {
    if (mode == dp::Mode::Rgba) return r.imageType == 1 && r.bpp == 32;
    switch (r.imageType) {
        case 1: return r.bpp == 8 || r.bpp == 24 || r.bpp == 32;  // FIT_BITMAP
        case 2: return r.bpp == 16;                               // FIT_UINT16
        case 9: return r.bpp == 48;                               // FIT_RGB16
        case 10: return r.bpp == 64;                              // FIT_RGBA16
        default: return false;
    }
}

// The reply's fields against what the caller allowed and the memfd it made.
bool replyIsSound(const dp::Reply& r, dp::Mode mode, const DecodeLimits& limits, uint64_t capacity) {
    if (r.magic != dp::kMagic || r.version != dp::kVersion) return false;
    if (r.status == dp::Status::Refused || r.status == dp::Status::TooLarge || r.status == dp::Status::Unsupported ||
        dp::damageName(r.status))
        return true;
    if (r.status != dp::Status::Decoded) return false;
    if (r.width != limits.width || r.height != limits.height || !supportedReply(r, mode)) return false;
    const uint64_t bytes = uint64_t(r.width) * uint64_t(r.height) * (r.bpp / 8);
    if (r.pixelBytes != bytes || bytes > limits.pixelBytes || bytes > capacity - dp::kReplyPixelsAt) return false;
    if (r.paletteCount > 256 || r.transparencyCount > 256) return false;
    if (r.profileBytes > 0) {
        if (r.profileBytes > dp::kMaxProfileBytes || r.profileAt < dp::kReplyPixelsAt + bytes ||
            r.profileAt > capacity || r.profileBytes > capacity - r.profileAt)
            return false;
    }
    return true;
}

}  // namespace

std::string decoderProgram(const std::string& folder) {
    const char* given = std::getenv(kDecoderVariable);
    if (given && *given) return given;
    return folder + "/" + kDecoderProgramName;
}

DecodeLimits decodeLimitsFor(const ImageHeader& header, dp::Mode mode) {
    DecodeLimits limits;
    limits.width = header.width;
    limits.height = header.height;
    const uint64_t pixels = header.pixels();
    const uint64_t replyBytesPerPixel = mode == dp::Mode::Rgba ? 4 : header.documentBytesPerPixel;
    limits.pixelBytes = saturatingMul(pixels, replyBytesPerPixel);
    // Beside the reply: the decoder's bitmap and work, a converted copy, and room for the
    // library's own choices of bitmap.
    const uint64_t perPixel = uint64_t(header.decoderBytesPerPixel) + 2 * std::max<uint64_t>(replyBytesPerPixel, 4) +
                              (mode == dp::Mode::Rgba ? 8 : 0);
    limits.addressSpace = saturatingAdd(saturatingAdd(kProgramAddressSpace, dp::kReplyPixelsAt + dp::kMaxProfileBytes),
                                        saturatingAdd(limits.pixelBytes, saturatingMul(pixels, perPixel)));
    limits.cpuSeconds = unsigned(std::min<uint64_t>(1 + pixels / kPixelsPerCpuSecond, kMostCpuSeconds));
    // A loaded machine stretches the clock: twice the processor time and some seconds more.
    limits.wallMilliseconds = (2 * limits.cpuSeconds + 4) * 1000;
    return limits;
}

DecodedImage::~DecodedImage() { release(); }

void DecodedImage::release() {
    if (map_) munmap(map_, mapBytes_);
    map_ = nullptr;
    mapBytes_ = 0;
    reply_ = dp::Reply{};
}

std::string DecodedImage::message() const {
    std::string text;
    for (size_t i = 0; i < sizeof reply_.message && reply_.message[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(reply_.message[i]);
        text += c >= 0x20 && c < 0x7F ? char(c) : ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.substr(0, 255);
}

bool decodeOutside(const std::string& program, int fd, ImageFormat format, dp::Mode mode,
                   const DecodeLimits& limits, DecodedImage& image, std::string& why) {
    image.release();
    const uint64_t capacity = saturatingAdd(saturatingAdd(dp::kReplyPixelsAt, limits.pixelBytes), dp::kMaxProfileBytes);
    if (limits.pixelBytes == 0 || capacity > uint64_t(INT64_MAX) || capacity > SIZE_MAX) {
        why = "the picture is too large to decode";
        return false;
    }
    // The reply's room is made here, at the size the header allows; its pages cost nothing until
    // the decoder writes them.
    const FileDescriptor reply(memfd_create("quillmark-decode-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    const FileDescriptor input(highCopy(fd));
    const FileDescriptor replyHigh(reply.get() >= 0 ? highCopy(reply.get()) : -1);
    if (reply.get() < 0 || input.get() < 0 || replyHigh.get() < 0 || ftruncate(reply.get(), off_t(capacity)) != 0 ||
        lseek(input.get(), 0, SEEK_SET) < 0) {
        why = std::string("cannot start the decoder (") + std::strerror(errno) + ")";
        return false;
    }
    // The decode process cannot change the reply's size.
    fcntl(reply.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, input.get(), dp::kInputFd);
    posix_spawn_file_actions_adddup2(&files, replyHigh.get(), dp::kReplyFd);
    posix_spawn_file_actions_addclosefrom_np(&files, dp::kReplyFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const char* modeName = mode == dp::Mode::Rgba ? "rgba" : "document";
    const std::string addressSpace = std::to_string(limits.addressSpace);
    const std::string cpu = std::to_string(limits.cpuSeconds);
    // The process checks that its parent is still this one once it has asked to die with it.
    const std::string parent = std::to_string(getpid());
    const char* argv[] = {kDecoderProgramName, modeName,           imageFormatName(format), addressSpace.c_str(),
                          cpu.c_str(),         parent.c_str(), nullptr};
    // A clean environment: the decoder reads no setting of the user's. Its allocator asks for
    // transparent huge pages for the library's large bitmaps (a fresh small page costs this class
    // of machine several times more to clear).
    const char* envp[] = {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, &attributes, const_cast<char* const*>(argv),
                                    const_cast<char* const*>(envp));
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        why = "cannot start the decoder " + program + " (" + std::strerror(spawned) + ")";
        return false;
    }
    const int status = waitOrKill(pid, limits.wallMilliseconds);
    if (status == -1) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", limits.wallMilliseconds / 1000.0);
        why = std::string("the decoder did not finish within ") + seconds + " s";
        return false;
    }
    if (WIFSIGNALED(status)) {
        why = signalText(WTERMSIG(status));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the decoder failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return false;
    }
    struct stat st{};
    if (fstat(reply.get(), &st) != 0 || uint64_t(st.st_size) != capacity) {
        why = "the decoder's reply is malformed";
        return false;
    }
    void* map = mmap(nullptr, size_t(capacity), PROT_READ, MAP_SHARED, reply.get(), 0);
    if (map == MAP_FAILED) {
        why = std::string("cannot map the decoder's reply (") + std::strerror(errno) + ")";
        return false;
    }
    image.map_ = static_cast<uint8_t*>(map);
    image.mapBytes_ = size_t(capacity);
    std::memcpy(&image.reply_, map, sizeof image.reply_);
    image.reply_.message[sizeof image.reply_.message - 1] = '\0';
    if (!replyIsSound(image.reply_, mode, limits, capacity)) {
        image.release();
        why = "the decoder's reply is malformed";
        return false;
    }
    if (image.reply_.status == dp::Status::Decoded) {
        // The pixels' pages are mapped in one call rather than a fault apiece.
        madvise(image.map_ + dp::kReplyPixelsAt, size_t(image.reply_.pixelBytes), MADV_POPULATE_READ);
    }
    return true;
}

int memoryFileOf(std::string_view bytes) {
    const int fd = memfd_create("quillmark-decode-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    if (done != bytes.size() ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int openPictureFile(const char* path) {
    // Without blocking: opening a FIFO for reading would wait for a writer.
    return keepRegularFile(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

int keepRegularFile(int fd) {
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace quillmark
