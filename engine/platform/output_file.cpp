#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmark {

namespace fs = std::filesystem;

namespace {

// Writes of this size or more go straight to the file; smaller ones are gathered first (a PNG
// writer hands over a few bytes at a time).
constexpr size_t kGathered = size_t(1) << 20;
constexpr size_t kDirect = size_t(256) << 10;
// Links followed before a path is taken for a loop, as the kernel counts them.
constexpr int kMostLinks = 40;

int positionalWrite(int fd, const char* data, size_t size, uint64_t at) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= size_t(n);
        at += uint64_t(n);
    }
    return 0;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The place a missing path is made at: a link to nothing is followed to the name it gives.
bool followDanglingLinks(fs::path& at, int& err) {
    for (int hops = 0;; ++hops) {
        struct stat st{};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (hops == kMostLinks) {
            err = ELOOP;
            return false;
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) {
            err = ec.value();
            return false;
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
}

fs::path comparable(const fs::path& path) {
    std::error_code ec;
    const fs::path whole = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : whole;
}

}  // namespace

std::string cannotWrite(const fs::path& path, int err) {
    return path.string() + ": cannot write the file: " + std::strerror(err);
}

int openStream(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

std::string noReader(const fs::path& path) { return path.string() + ": no program reads from this pipe"; }

std::string whyNotOutput(const fs::path& path, OutputPlace& place) {
    place = OutputPlace{};
    place.path = path;
    const std::string text = path.string();
    if (text.empty()) return "an empty file name";
    const std::string name = path.filename().string();
    if (text.back() == '/' || name == "." || name == "..") return "names a folder, not a file";
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) {
        place.exists = true;
        place.device = st.st_dev;
        place.inode = st.st_ino;
        place.mode = st.st_mode;
        if (S_ISREG(st.st_mode)) {
            // The file itself, links followed: its replacement is made beside it, and a link stays.
            char* real = realpath(path.c_str(), nullptr);
            if (!real) return std::strerror(errno);
            place.target = real;
            std::free(real);
            return {};
        }
        place.target = path;
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            place.kind = OutputKind::Stream;
            return {};
        }
        if (S_ISDIR(st.st_mode)) return "a folder, not a file";
        if (S_ISBLK(st.st_mode)) return "a block device, not a file";
        if (S_ISSOCK(st.st_mode)) return "a socket, not a file";
        return "not a file";
    }
    if (errno != ENOENT) return std::strerror(errno);
    fs::path at = path;
    if (int err = 0; !followDanglingLinks(at, err)) return std::strerror(err);
    place.target = at;
    return {};
}

bool examineOutput(const fs::path& path, OutputPlace& place, std::string& error) {
    const std::string why = whyNotOutput(path, place);
    if (why.empty()) return true;
    error = path.empty() ? why : path.string() + ": " + why;
    return false;
}

bool sameFile(const OutputPlace& a, const OutputPlace& b) {
    if (a.exists != b.exists) return false;
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    return comparable(a.target) == comparable(b.target);
}

OutputPlace placeOfInput(const fs::path& path) {
    OutputPlace place;
    if (whyNotOutput(path, place).empty()) return place;
    place = OutputPlace{};
    place.path = place.target = path;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) {
        place.exists = true;
        place.device = st.st_dev;
        place.inode = st.st_ino;
    }
    return place;
}

int writeFully(int fd, const void* data, size_t size, int stallSeconds) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pipe whose reader has not caught up: wait for it, but not for ever.
            pollfd ready{fd, POLLOUT, 0};
            const int r = poll(&ready, 1, stallSeconds * 1000);
            if (r == 0) return ETIMEDOUT;
            if (r < 0 && errno != EINTR) return errno;
            continue;
        }
        return n < 0 ? errno : EIO;
    }
    return 0;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const fs::path& path, std::string& error) {
    OutputPlace place;
    return examineOutput(path, place, error) && open(place, error);
}

bool OutputFile::open(const OutputPlace& place, std::string& error) {
    discard();
    place_ = place;
    if (place.kind == OutputKind::Stream) {
        fd_ = openStream(place.path);
        if (fd_ < 0) {
            error = errno == ENXIO ? noReader(place.path) : cannotWrite(place.path, errno);
            return false;
        }
        struct stat st{};
        if (fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            discard();
            error = place.path.string() + ": changed while it was opened; not written";
            return false;
        }
        return true;
    }
    const fs::path folder = place.target.has_parent_path() ? place.target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + place.target.filename().string() + ".XXXXXX")).string();
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = place.path.string() + ": cannot write into " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = pattern;
    return true;
}

bool OutputFile::flush() {
    if (!pending_.empty() && err_ == 0) fail(positionalWrite(fd_, pending_.data(), pending_.size(), pendingAt_));
    pending_.clear();
    return err_ == 0;
}

bool OutputFile::write(const void* data, size_t size) {
    if (err_ != 0 || fd_ < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    if (place_.kind == OutputKind::Stream) {
        if (position_ + size > memory_.size()) memory_.resize(size_t(position_ + size));
        std::memcpy(memory_.data() + position_, bytes, size);
    } else {
        // What is gathered is one run of bytes; a write elsewhere sends it first.
        if (position_ != pendingAt_ + pending_.size()) flush();
        if (pending_.empty()) pendingAt_ = position_;
        if (size >= kDirect) {
            flush();
            fail(positionalWrite(fd_, bytes, size, position_));
        } else {
            pending_.append(bytes, size);
            if (pending_.size() >= kGathered) flush();
        }
    }
    position_ += size;
    end_ = std::max(end_, position_);
    return err_ == 0;
}

bool OutputFile::seek(uint64_t offset) {
    position_ = offset;
    return err_ == 0;
}

bool OutputFile::commit(std::string& error, bool toDisk) {
    if (fd_ < 0) {
        error = cannotWrite(place_.path, EBADF);
        return false;
    }
    if (place_.kind == OutputKind::Stream) {
        if (err_ == 0) fail(writeFully(fd_, memory_.data(), memory_.size()));
        if (close(fd_) != 0) fail(errno);
        fd_ = -1;
    } else {
        flush();
        // A writer can only have left the file short through a write that failed; its size says so too.
        struct stat st{};
        if (err_ == 0 && fstat(fd_, &st) != 0) fail(errno);
        if (err_ == 0 && uint64_t(st.st_size) != end_) fail(EIO);
        if (err_ == 0 && fchmod(fd_, place_.exists ? place_.mode & 07777 : newFileMode()) != 0) fail(errno);
        if (err_ == 0 && toDisk && fsync(fd_) != 0) fail(errno);
        if (close(fd_) != 0) fail(errno);
        fd_ = -1;
        if (err_ == 0 && std::rename(temporary_.c_str(), place_.target.c_str()) != 0) fail(errno);
    }
    if (err_ != 0) {
        error = err_ == ETIMEDOUT ? place_.path.string() + ": the program reading this pipe stopped reading"
                                  : cannotWrite(place_.path, err_);
        discard();
        return false;
    }
    temporary_.clear();
    discard();
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    pending_.clear();
    memory_.clear();
    pendingAt_ = position_ = end_ = 0;
    err_ = 0;
}

bool writeOutputFile(const fs::path& path, const std::string& contents, std::string& error) {
    OutputFile file;
    if (!file.open(path, error)) return false;
    file.write(contents);
    return file.commit(error, true);
}

}  // namespace quillmark
