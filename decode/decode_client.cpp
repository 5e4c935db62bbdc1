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

// The reply's fields against what the caller allowed: the declared size, a kind the host keeps, the
// pixels within `pixelLimit` and, with the profile, within the `room` bytes after the pixels' start
// (`pixelsAt`, from the reply's start).
bool replyIsSound(const dp::Reply& r, dp::Mode mode, uint64_t width, uint64_t height, uint64_t pixelLimit,
                  uint64_t pixelsAt, uint64_t room) {
    if (r.magic != dp::kMagic || r.version != dp::kVersion) return false;
    if (r.status == dp::Status::Refused || r.status == dp::Status::TooLarge || r.status == dp::Status::Unsupported ||
        dp::damageName(r.status))
        return true;
    if (r.status != dp::Status::Decoded) return false;
    if (r.width != width || r.height != height || (r.depth != 8 && r.depth != 16) || r.alpha > 1) return false;
    switch (r.kind) {
        case dp::Kind::Indexed:
            if (r.depth != 8 || r.alpha) return false;
            break;
        case dp::Kind::Grey:
        case dp::Kind::Rgb:
        case dp::Kind::Cmyk: break;
        default: return false;
    }
    if (mode == dp::Mode::Rgba && (r.kind != dp::Kind::Rgb || r.depth != 8 || !r.alpha)) return false;
    const uint64_t bytes = uint64_t(r.width) * uint64_t(r.height) * dp::samplesOf(r.kind, r.alpha) * (r.depth / 8);
    if (r.pixelBytes != bytes || bytes > pixelLimit || bytes > room) return false;
    if (r.paletteCount > 256 || r.transparencyCount > 256) return false;
    if (r.profileBytes > 0) {
        const uint64_t end = pixelsAt + room;
        if (r.profileBytes > dp::kMaxProfileBytes || r.profileAt < pixelsAt + bytes || r.profileAt > end ||
            r.profileBytes > end - r.profileAt)
            return false;
    }
    return true;
}

// Runs the decode program on `input` with the reply `reply` and the arguments after its name; true
// when it ended by itself with status 0, false with why not.
bool runDecoder(const std::string& program, int input, int reply, const std::vector<std::string>& arguments,
                unsigned wallMilliseconds, std::string& why) {
    const FileDescriptor inputHigh(highCopy(input));
    const FileDescriptor replyHigh(highCopy(reply));
    if (inputHigh.get() < 0 || replyHigh.get() < 0 || lseek(inputHigh.get(), 0, SEEK_SET) < 0) {
        why = std::string("cannot start the decoder (") + std::strerror(errno) + ")";
        return false;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, inputHigh.get(), dp::kInputFd);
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

    std::vector<const char*> argv = {kDecoderProgramName};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // A clean environment: the decoder reads no setting of the user's. Its allocator asks for
    // transparent huge pages for its large blocks (a fresh small page costs this class of machine
    // several times more to clear).
    const char* envp[] = {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, &attributes, const_cast<char* const*>(argv.data()),
                                    const_cast<char* const*>(envp));
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        why = "cannot start the decoder " + program + " (" + std::strerror(spawned) + ")";
        return false;
    }
    const int status = waitOrKill(pid, wallMilliseconds);
    if (status == -1) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", wallMilliseconds / 1000.0);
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
    return true;
}

// A reply memfd of `capacity` bytes, which the decode program cannot resize; -1 with errno.
int makeReply(uint64_t capacity) {
    const int fd = memfd_create("quillmark-decode-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, off_t(capacity)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

uint64_t alignedUp(uint64_t v, uint64_t to) { return saturatingMul((v + to - 1) / to, to); }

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

class ReplyMapping {
public:
    ReplyMapping(uint8_t* data, size_t bytes) : data_(data), bytes_(bytes) {}
    ~ReplyMapping() { munmap(data_, bytes_); }
    ReplyMapping(const ReplyMapping&) = delete;
    ReplyMapping& operator=(const ReplyMapping&) = delete;
    const uint8_t* data() const { return data_; }

private:
    uint8_t* data_;
    size_t bytes_;
};

namespace {

// Maps the reply memfd read-only, once it is checked to have the size it was made with.
std::shared_ptr<const ReplyMapping> mapReply(int fd, uint64_t capacity, std::string& why) {
    struct stat st{};
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) != capacity) {
        why = "the decoder's reply is malformed";
        return nullptr;
    }
    void* map = mmap(nullptr, size_t(capacity), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        why = std::string("cannot map the decoder's reply (") + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::make_shared<const ReplyMapping>(static_cast<uint8_t*>(map), size_t(capacity));
}

dp::Reply replyAt(const ReplyMapping& mapping, uint64_t at) {
    dp::Reply r{};
    std::memcpy(&r, mapping.data() + at, sizeof r);
    r.message[sizeof r.message - 1] = '\0';
    return r;
}

// The pixels' pages are mapped in one call rather than a fault apiece.
void populate(const DecodedImage& image) {
    if (image.reply().status != dp::Status::Decoded || image.reply().pixelBytes == 0) return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(image.pixels());
    const uintptr_t first = start / page * page;
    madvise(reinterpret_cast<void*>(first), size_t(start - first + image.reply().pixelBytes), MADV_POPULATE_READ);
}

}  // namespace

const uint8_t* DecodedImage::pixels() const { return mapping_ ? mapping_->data() + pixelsAt_ : nullptr; }

const uint8_t* DecodedImage::profile() const {
    return mapping_ && reply_.profileBytes ? mapping_->data() + at_ + reply_.profileAt : nullptr;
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
    image = DecodedImage{};
    const uint64_t capacity = saturatingAdd(saturatingAdd(dp::kReplyPixelsAt, limits.pixelBytes), dp::kMaxProfileBytes);
    if (limits.pixelBytes == 0 || capacity > uint64_t(INT64_MAX) || capacity > SIZE_MAX) {
        why = "the picture is too large to decode";
        return false;
    }
    // The reply's room is made here, at the size the header allows; its pages cost nothing until
    // the decoder writes them.
    const FileDescriptor reply(makeReply(capacity));
    if (reply.get() < 0) {
        why = std::string("cannot start the decoder (") + std::strerror(errno) + ")";
        return false;
    }
    // The process checks that its parent is still this one once it has asked to die with it.
    const std::vector<std::string> arguments = {mode == dp::Mode::Rgba ? "rgba" : "document", imageFormatName(format),
                                                std::to_string(limits.addressSpace),
                                                std::to_string(limits.cpuSeconds), std::to_string(getpid())};
    if (!runDecoder(program, fd, reply.get(), arguments, limits.wallMilliseconds, why)) return false;
    std::shared_ptr<const ReplyMapping> mapping = mapReply(reply.get(), capacity, why);
    if (!mapping) return false;
    const dp::Reply r = replyAt(*mapping, 0);
    if (!replyIsSound(r, mode, limits.width, limits.height, limits.pixelBytes, dp::kReplyPixelsAt,
                      capacity - dp::kReplyPixelsAt)) {
        why = "the decoder's reply is malformed";
        return false;
    }
    image.reply_ = r;
    image.mapping_ = std::move(mapping);
    image.at_ = 0;
    image.pixelsAt_ = dp::kReplyPixelsAt;
    populate(image);
    return true;
}

bool decodeBatch(const std::string& program, const std::vector<BatchImage>& images, std::vector<DecodedImage>& decoded,
                 size_t& stoppedAt, std::string& why) {
    decoded.assign(images.size(), DecodedImage{});
    stoppedAt = images.size();
    if (images.empty()) return true;
    if (images.size() > dp::kMostBatchImages) {
        why = "too many images to decode at once";
        return false;
    }
    // The table, then the images' bytes; each reply on a page of its own, its pixels after it.
    std::vector<dp::BatchEntry> entries(images.size());
    uint64_t inputAt = sizeof(dp::BatchTable) + entries.size() * sizeof(dp::BatchEntry);
    uint64_t replyEnd = 0, addressSpace = 0, pixels = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const BatchImage& image = images[i];
        const DecodeLimits limits = decodeLimitsFor(image.header, dp::Mode::Document);
        dp::BatchEntry& e = entries[i];
        e.at = inputAt;
        e.bytes = image.bytes.size();
        e.format = uint32_t(image.format);
        e.replyAt = replyEnd;
        e.pixelRoom = limits.pixelBytes;
        inputAt += e.bytes;
        replyEnd = alignedUp(saturatingAdd(e.replyAt + dp::kBatchPixelsAt, e.pixelRoom), dp::kBatchPixelsAt);
        addressSpace = std::max(addressSpace, limits.addressSpace);
        pixels = saturatingAdd(pixels, image.header.pixels());
    }
    if (replyEnd > uint64_t(INT64_MAX) || replyEnd > SIZE_MAX) {
        why = "the pictures are too large to decode";
        return false;
    }
    const dp::BatchTable table{dp::kBatchMagic, uint32_t(entries.size())};
    std::vector<std::string_view> input = {
        {reinterpret_cast<const char*>(&table), sizeof table},
        {reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(dp::BatchEntry)}};
    for (const BatchImage& image : images) input.push_back(image.bytes);
    const FileDescriptor inputFile(memoryFileOf(input));
    const FileDescriptor reply(makeReply(replyEnd));
    if (inputFile.get() < 0 || reply.get() < 0) {
        why = std::string("cannot start the decoder (") + std::strerror(errno) + ")";
        return false;
    }
    const unsigned cpuSeconds = unsigned(std::min<uint64_t>(1 + pixels / kPixelsPerCpuSecond, kMostCpuSeconds));
    const std::vector<std::string> arguments = {"batch", std::to_string(addressSpace), std::to_string(cpuSeconds),
                                                std::to_string(getpid())};
    const bool ran = runDecoder(program, inputFile.get(), reply.get(), arguments, (2 * cpuSeconds + 4) * 1000, why);
    std::string mapWhy;
    std::shared_ptr<const ReplyMapping> mapping = mapReply(reply.get(), replyEnd, mapWhy);
    if (!mapping) {
        if (ran) why = mapWhy;
        return false;
    }
    const auto started = [&](const dp::Reply& r) {
        return r.magic == dp::kMagic && r.version == dp::kVersion && r.status == dp::Status::Started;
    };
    if (!ran) {
        // The image the process was reading when it ended.
        for (size_t i = 0; i < images.size() && stoppedAt == images.size(); ++i)
            if (started(replyAt(*mapping, entries[i].replyAt))) stoppedAt = i;
        return false;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const dp::BatchEntry& e = entries[i];
        const dp::Reply r = replyAt(*mapping, e.replyAt);
        if (r.magic == 0 && r.status == dp::Status::Decoded) break;  // not reached: an earlier one failed
        if (!replyIsSound(r, dp::Mode::Document, images[i].header.width, images[i].header.height, e.pixelRoom,
                          dp::kBatchPixelsAt, e.pixelRoom)) {
            stoppedAt = i;
            why = "the decoder's reply is malformed";
            return false;
        }
        DecodedImage& image = decoded[i];
        image.reply_ = r;
        image.mapping_ = mapping;
        image.at_ = e.replyAt;
        image.pixelsAt_ = e.replyAt + dp::kBatchPixelsAt;
        populate(image);
        if (r.status != dp::Status::Decoded) break;
    }
    return true;
}

int memoryFileOf(const std::vector<std::string_view>& parts) {
    const int fd = memfd_create("quillmark-decode-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    bool whole = true;
    for (std::string_view part : parts) {
        size_t done = 0;
        while (done < part.size()) {
            const ssize_t n = write(fd, part.data() + done, part.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        whole = whole && done == part.size();
    }
    if (!whole || fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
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
