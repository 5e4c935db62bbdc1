#include "output_file.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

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

// Cuts a file back to its old size after a failed write; a failure here changes nothing more.
void shorten(int fd, uint64_t size) {
    if (ftruncate(fd, off_t(size)) != 0) return;
}

bool hasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1;
}

bool inGroup(gid_t group) {
    if (group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    const int got = getgroups(int(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// ---- temporary files removed when a signal ends the program ----
//
// A fixed table that a signal handler reads without locks: each entry the descriptor of the folder
// and the name of a temporary file being written. Every copy of this library (the host program's
// and the plug-in's) keeps its own table and, once it has one, a handler that empties it and hands
// the signal on to the handler before it.

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFilling = -2;
constexpr size_t kTemporaryName = 16;  // ".qm-" and 8 letters

struct Temporary {
    std::atomic<int> folder{-1};  // -1: free; kFilling: being taken
    char name[kTemporaryName] = {};
};
Temporary gTemporaries[64];

std::mutex gInstalling;
bool gInstalled = false;
struct sigaction gBefore[std::size(kSignals)];
std::atomic<bool> gEndRun{false};
// While a file is replaced or written over, a signal waits: the file is then either the old one or
// the whole new one, and no temporary is made or renamed without the table knowing.
std::atomic<int> gDeferring{0};
std::atomic<int> gPending{0};

void removeTemporaries() {
    for (Temporary& t : gTemporaries)
        if (const int folder = t.folder.load(); folder >= 0) unlinkat(folder, t.name, 0);
}

void passOn(int signal, siginfo_t* info, void* context) {
    if (gEndRun.load()) _exit(128 + signal);
    const size_t i = size_t(std::find(std::begin(kSignals), std::end(kSignals), signal) - std::begin(kSignals));
    const struct sigaction& before = gBefore[i];
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        // Ends the program as the signal would have: it is delivered once this handler returns.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    } else if (before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    }
}

void onSignal(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if (gDeferring.load() > 0) {
        gPending.store(signal);
        // Taken by the writer that stopped deferring meanwhile, or by this handler now.
        if (gDeferring.load() > 0 || gPending.exchange(0) == 0) {
            errno = saved;
            return;
        }
    }
    removeTemporaries();
    passOn(signal, info, context);
    errno = saved;
}

void installHandler() {
    std::lock_guard lock(gInstalling);
    if (gInstalled) return;
    gInstalled = true;
    struct sigaction mine{};
    mine.sa_sigaction = onSignal;
    mine.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&mine.sa_mask);
    for (int s : kSignals) sigaddset(&mine.sa_mask, s);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &mine, &gBefore[i]);
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        if (!(gBefore[i].sa_flags & SA_SIGINFO) && gBefore[i].sa_handler == SIG_IGN)
            sigaction(kSignals[i], &gBefore[i], nullptr);
    }
}

class Deferred {
public:
    Deferred() { gDeferring.fetch_add(1); }
    ~Deferred() {
        if (gDeferring.fetch_sub(1) == 1)
            if (const int signal = gPending.exchange(0)) raise(signal);
    }
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
};

int rememberTemporary(int folder, const std::string& name) {
    for (int i = 0; i < int(std::size(gTemporaries)); ++i) {
        int free = -1;
        if (gTemporaries[i].folder.compare_exchange_strong(free, kFilling)) {
            std::memcpy(gTemporaries[i].name, name.c_str(), name.size() + 1);
            gTemporaries[i].folder.store(folder);
            return i;
        }
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) gTemporaries[slot].folder.store(-1);
}

std::string temporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> counter{0};
    unsigned char random[8];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        const uint64_t mix = (uint64_t(getpid()) << 32) ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
        std::memcpy(random, &mix, sizeof random);
    }
    std::string name = ".qm-";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// ---- where a path leads ----

// "a/b/c" is "a/b" and "c"; "c" is "." and "c"; "/c" is "/" and "c".
void splitLast(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    name = path.substr(slash + 1);
    size_t end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    folder = end == 0 ? "/" : path.substr(0, end);
}

// Whether `folder` is the program's own table of descriptors (/proc/self/fd, which /dev/fd leads
// to): its entries are the descriptors, not the files they were opened from.
bool isOwnDescriptorTable(int folder) {
    struct stat st{};
    if (fstat(folder, &st) != 0) return false;
    for (const char* table : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat t{};
        if (stat(table, &t) == 0 && t.st_dev == st.st_dev && t.st_ino == st.st_ino) return true;
    }
    return false;
}

// A descriptor the program was given: open, and without close-on-exec (it came through exec;
// every descriptor the program opens itself is closed on exec).
std::string examineDescriptor(const std::string& number, OutputPlace& place) {
    int n = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    const int flags = ec == std::errc() && end == number.data() + number.size() ? fcntl(n, F_GETFD) : -1;
    if (flags < 0 || (flags & FD_CLOEXEC)) return "descriptor " + number + " is not open";
    const int status = fcntl(n, F_GETFL);
    if (status < 0 || (status & O_PATH) || (status & O_ACCMODE) == O_RDONLY)
        return "descriptor " + number + " is not open for writing";
    struct stat st{};
    if (fstat(n, &st) != 0) return std::strerror(errno);
    place.kind = OutputKind::Descriptor;
    place.descriptor = n;
    place.exists = true;
    place.device = st.st_dev;
    place.inode = st.st_ino;
    place.mode = st.st_mode;
    return {};
}

// Whether the regular file `place` can be replaced by renaming a new file over it, with its owner
// and group kept; otherwise it is written over in place, as `>` would.
bool canRenameOver(const OutputPlace& place) {
    const int folder = place.folder.get();
    struct stat dir{};
    if (fstat(folder, &dir) != 0 || faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    const uid_t me = geteuid();
    // In a sticky folder only the owner of the file or of the folder may rename it.
    if ((dir.st_mode & S_ISVTX) && me != place.owner && me != dir.st_uid && !hasCapability(CAP_FOWNER)) return false;
    // A file mounted on its own (as containers mount single files) cannot be renamed over.
    struct statx file{}, holder{};
    if (statx(folder, place.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
        statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &holder) == 0 && (file.stx_mask & holder.stx_mask & STATX_MNT_ID) &&
        file.stx_mnt_id != holder.stx_mnt_id)
        return false;
    if (hasCapability(CAP_CHOWN)) return true;
    // The new file is the writer's, in the group it is made with or one the writer is in.
    const gid_t madeIn = (dir.st_mode & S_ISGID) ? dir.st_gid : getegid();
    return place.owner == me && (place.group == madeIn || inGroup(place.group));
}

std::string whyNotWritten(const fs::path& path, int err) {
    return err == ETIMEDOUT ? path.string() + ": the program reading this pipe stopped reading" : cannotWrite(path, err);
}

bool isControllingTerminal(const OutputPlace& place) {
    struct stat st{};
    return fstatat(place.folder.get(), place.name.c_str(), &st, 0) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == makedev(5, 0);
}

std::mutex gHolding;
std::multimap<std::string, int> gHeld;  // a path as given, and its stream opened for the run

int openPlaceStream(const OutputPlace& place, std::string& error) {
    const int fd =
        openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // ENXIO: a FIFO nobody reads; for /dev/tty, a program without a terminal.
        if (err == ENXIO && S_ISFIFO(place.mode))
            error = place.path.string() + ": no program reads from this pipe";
        else if (err == ENXIO && isControllingTerminal(place))
            error = place.path.string() + ": the program has no terminal";
        else
            error = cannotWrite(place.path, err);
        return -1;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        close(fd);
        error = place.path.string() + ": changed while it was opened; not written";
        return -1;
    }
    return fd;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

std::string cannotWrite(const fs::path& path, int err) {
    return path.string() + ": cannot write the file: " + std::strerror(err);
}

std::string whyNotOutput(const fs::path& path, OutputPlace& place) {
    place = OutputPlace{};
    place.path = path;
    std::string rest = path.string();
    if (rest.empty()) return "an empty file name";
    // Links are followed by hand, one folder descriptor at a time, so that neither a chain of
    // links nor a long path grows into a name longer than the system takes.
    UniqueFd base;  // the folder a relative `rest` starts from; none: the working folder
    for (int hops = 0;; ++hops) {
        std::string folderPart, name;
        splitLast(rest, folderPart, name);
        if (name.empty() || name == "." || name == "..") return "names a folder, not a file";
        UniqueFd folder(openat(base.get() >= 0 ? base.get() : AT_FDCWD, folderPart.c_str(),
                               O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) return "cannot write into " + folderPart + ": " + std::strerror(errno);
        if (isOwnDescriptorTable(folder.get()) && name.find_first_not_of("0123456789") == std::string::npos)
            return examineDescriptor(name, place);
        struct stat st{};
        const bool exists = fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) return std::strerror(errno);
        if (exists && S_ISLNK(st.st_mode)) {
            if (hops == kMostLinks) return std::strerror(ELOOP);
            // The system's own links (in /proc) give no size.
            std::string to(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = readlinkat(folder.get(), name.c_str(), to.data(), to.size());
            if (n < 0) return std::strerror(errno);
            if (size_t(n) == to.size()) return std::strerror(ENAMETOOLONG);  // it grew meanwhile
            to.resize(size_t(n));
            rest = std::move(to);
            base = std::move(folder);
            continue;
        }
        struct stat dir{};
        if (fstat(folder.get(), &dir) != 0) return std::strerror(errno);
        place.folder = std::move(folder);
        place.name = name;
        place.folderDevice = dir.st_dev;
        place.folderInode = dir.st_ino;
        if (!exists) {
            // Made new, as `>` makes it: the folder must let the user add a file.
            if (faccessat(place.folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
            return {};
        }
        place.exists = true;
        place.device = st.st_dev;
        place.inode = st.st_ino;
        place.mode = st.st_mode;
        place.owner = st.st_uid;
        place.group = st.st_gid;
        if (S_ISREG(st.st_mode)) {
            // What `>` could not open is refused, even where the folder would allow a rename.
            if (faccessat(place.folder.get(), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
                return std::strerror(errno);
            place.kind = canRenameOver(place) ? OutputKind::Replaced : OutputKind::InPlace;
            return {};
        }
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            place.kind = OutputKind::Stream;
            return {};
        }
        if (S_ISDIR(st.st_mode)) return "a folder, not a file";
        if (S_ISBLK(st.st_mode)) return "a block device, not a file";
        if (S_ISSOCK(st.st_mode)) return "a socket, not a file";
        return "not a file";
    }
}

bool examineOutput(const fs::path& path, OutputPlace& place, std::string& error) {
    const std::string why = whyNotOutput(path, place);
    if (why.empty()) return true;
    error = path.empty() ? why : path.string() + ": " + why;
    return false;
}

bool sameFile(const OutputPlace& a, const OutputPlace& b) {
    if (a.exists != b.exists) return false;
    if (a.exists) return S_ISREG(a.mode) && S_ISREG(b.mode) && a.device == b.device && a.inode == b.inode;
    return !a.name.empty() && a.name == b.name && a.folderDevice == b.folderDevice && a.folderInode == b.folderInode;
}

OutputPlace placeOfInput(const fs::path& path) {
    OutputPlace place;
    place.path = path;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) {
        place.exists = true;
        place.device = st.st_dev;
        place.inode = st.st_ino;
        place.mode = st.st_mode;
    }
    return place;
}

bool holdStream(const OutputPlace& place, std::string& error) {
    const int fd = openPlaceStream(place, error);
    if (fd < 0) return false;
    std::lock_guard lock(gHolding);
    gHeld.emplace(place.path.string(), fd);
    return true;
}

int openStream(const OutputPlace& place, std::string& error) {
    {
        std::lock_guard lock(gHolding);
        if (const auto held = gHeld.find(place.path.string()); held != gHeld.end()) {
            const int fd = held->second;
            gHeld.erase(held);
            return fd;
        }
    }
    return openPlaceStream(place, error);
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

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls as UTF-8 (U+0080..U+009F) act on a terminal as their escape sequences do.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c >= 0x20 && c != 0x7F && !c1) {
            shown += char(c);
            continue;
        }
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", code);
            shown += hex;
        }
    }
    return shown;
}

void endRunOnSignals() {
    gEndRun.store(true);
    installHandler();
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : kSignals) sigaddset(&ending, s);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

void holdEndingSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : kSignals) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const fs::path& path, std::string& error) {
    discard();
    if (!examineOutput(path, place_, error)) return false;
    switch (place_.kind) {
        case OutputKind::Replaced:
            return startTemporary(error);
        case OutputKind::InPlace:
            break;  // opened at commit, once the whole content is made
        case OutputKind::Stream:
            fd_ = openStream(place_, error);
            if (fd_ < 0) return false;
            break;
        case OutputKind::Descriptor:
            // A copy shares the descriptor's offset and its append mode: writing it is writing there.
            fd_ = fcntl(place_.descriptor, F_DUPFD_CLOEXEC, 0);
            if (fd_ < 0) {
                error = cannotWrite(path, errno);
                return false;
            }
            break;
    }
    started_ = true;
    return true;
}

bool OutputFile::startTemporary(std::string& error) {
    installHandler();
    const int folder = place_.folder.get();
    {
        Deferred deferred;
        for (int tries = 0; fd_ < 0; ++tries) {
            std::string name = temporaryName();
            // A file that replaces another is private until it has the old one's permissions.
            fd_ = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         place_.exists ? 0600 : 0666);
            if (fd_ >= 0) {
                temporary_ = std::move(name);
                slot_ = rememberTemporary(folder, temporary_);
            } else if (errno != EEXIST || tries == 100) {
                error = place_.path.string() + ": cannot write into its folder: " + std::strerror(errno);
                return false;
            }
        }
    }
    // The owner and group first, while nothing is written: where they cannot be given, the file
    // is written over in place instead, and keeps them.
    struct stat made{};
    if (place_.exists && fstat(fd_, &made) == 0 && (made.st_uid != place_.owner || made.st_gid != place_.group) &&
        fchown(fd_, place_.owner, place_.group) != 0) {
        dropTemporary();
        place_.kind = OutputKind::InPlace;
    }
    started_ = true;
    return true;
}

bool OutputFile::flush() {
    if (!pending_.empty() && err_ == 0) fail(positionalWrite(fd_, pending_.data(), pending_.size(), pendingAt_));
    pending_.clear();
    return err_ == 0;
}

bool OutputFile::write(const void* data, size_t size) {
    if (err_ != 0 || !started_) return false;
    const char* bytes = static_cast<const char*>(data);
    if (place_.kind != OutputKind::Replaced) {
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

void OutputFile::keepAttributes() {
    // Read through the folder's descriptor: the file's path may be longer than the system takes.
    const std::string old = "/proc/self/fd/" + std::to_string(place_.folder.get()) + "/" + place_.name;
    ssize_t size = llistxattr(old.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::string names(size_t(size), '\0');
    size = llistxattr(old.c_str(), names.data(), names.size());
    if (size <= 0) return;
    names.resize(size_t(size));
    std::string value;
    for (size_t at = 0; at < names.size() && err_ == 0; at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        // A file's capabilities are dropped by any write to it, as `>` would drop them.
        if (std::strcmp(name, "security.capability") == 0) continue;
        ssize_t n = lgetxattr(old.c_str(), name, nullptr, 0);
        if (n < 0) continue;
        value.resize(size_t(n));
        n = lgetxattr(old.c_str(), name, value.data(), value.size());
        if (n < 0) continue;
        // The system labels a new file itself, and may keep a program from copying a label.
        if (fsetxattr(fd_, name, value.data(), size_t(n), 0) != 0 && std::strncmp(name, "security.", 9) != 0)
            fail(errno);
    }
}

void OutputFile::writeInPlace(bool toDisk) {
    UniqueFd file(openat(place_.folder.get(), place_.name.c_str(),
                         O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return fail(errno);
    struct stat st{};
    if (fstat(file.get(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EEXIST);
    const uint64_t oldSize = uint64_t(st.st_size), newSize = memory_.size();
    Deferred deferred;
    // Room first, so that a full disk is met while every old byte is still there.
    size_t over = size_t(newSize);  // the part written over the old bytes
    if (newSize > 0 && fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(newSize)) != 0) {
        const int err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS) {
            shorten(file.get(), oldSize);  // gives back what was reserved beyond the end
            return fail(err);
        }
        // Where room cannot be reserved, the file grows by its new end first.
        if (newSize > oldSize) {
            if (const int e = positionalWrite(file.get(), memory_.data() + oldSize, size_t(newSize - oldSize), oldSize)) {
                shorten(file.get(), oldSize);
                return fail(e);
            }
            over = size_t(oldSize);
        }
    }
    if (const int e = positionalWrite(file.get(), memory_.data(), over, 0)) return fail(e);
    if (ftruncate(file.get(), off_t(newSize)) != 0) return fail(errno);
    if (toDisk && fsync(file.get()) != 0) return fail(errno);
    if (close(file.release()) != 0) fail(errno);
}

bool OutputFile::commit(std::string& error, bool toDisk) {
    if (!started_) {
        error = cannotWrite(place_.path, EBADF);
        return false;
    }
    switch (place_.kind) {
        case OutputKind::Replaced: {
            flush();
            // A writer can only have left the file short through a write that failed; its size says so too.
            struct stat st{};
            if (err_ == 0 && fstat(fd_, &st) != 0) fail(errno);
            if (err_ == 0 && uint64_t(st.st_size) != end_) fail(EIO);
            // The old file's mode after its owner (a change of owner clears the set-user bit), then
            // its extended attributes, which carry its ACL.
            if (err_ == 0 && place_.exists && fchmod(fd_, place_.mode & 07777) != 0) fail(errno);
            if (err_ == 0 && place_.exists) keepAttributes();
            if (err_ == 0 && toDisk && fsync(fd_) != 0) fail(errno);
            if (close(fd_) != 0) fail(errno);
            fd_ = -1;
            if (err_ == 0) {
                Deferred deferred;
                if (renameat(place_.folder.get(), temporary_.c_str(), place_.folder.get(), place_.name.c_str()) == 0) {
                    forgetTemporary(slot_);
                    slot_ = -1;
                    temporary_.clear();
                } else {
                    fail(errno);
                }
            }
            break;
        }
        case OutputKind::InPlace:
            if (err_ == 0) writeInPlace(toDisk);
            break;
        case OutputKind::Stream:
        case OutputKind::Descriptor:
            if (err_ == 0) fail(writeFully(fd_, memory_.data(), memory_.size()));
            if (close(fd_) != 0) fail(errno);
            fd_ = -1;
            break;
    }
    const int err = err_;
    discard();
    if (err != 0) {
        error = whyNotWritten(place_.path, err);
        return false;
    }
    return true;
}

void OutputFile::dropTemporary() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    Deferred deferred;
    unlinkat(place_.folder.get(), temporary_.c_str(), 0);
    forgetTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
}

void OutputFile::discard() {
    dropTemporary();
    pending_.clear();
    memory_.clear();
    memory_.shrink_to_fit();
    pendingAt_ = position_ = end_ = 0;
    err_ = 0;
    started_ = false;
}

bool writeOutputFile(const fs::path& path, const std::string& contents, std::string& error) {
    OutputFile file;
    if (!file.open(path, error)) return false;
    file.write(contents);
    return file.commit(error, true);
}

}  // namespace quillmark
