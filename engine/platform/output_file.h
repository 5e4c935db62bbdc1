// Files written for the user: pictures, action files, the registry, presets, thumbnails. One rule
// for all of them: a file named for writing behaves as it would under the shell's own `>`. What was
// there is kept unless the whole new content replaces it, a descriptor the program was given is
// written where it points, and every reason to refuse is found before any work:
// - a regular file, a missing one, or a symbolic link to either is replaced whole: the content
//   goes to a temporary file beside the file itself (links are followed by hand and stay links),
//   every write and the close are checked, the old file's owner, group, mode and extended
//   attributes (its ACL among them) are given to it, and only a complete file is renamed over it;
// - a regular file the user may write that cannot be renamed over as it is (its folder is not
//   writable, a sticky folder, a file mounted on its own, an owner that could not be kept) is
//   written in place, but only once the whole content is made and its room on the disk reserved;
// - /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N and links to them are written through
//   that descriptor as it is: at its offset, appending where it appends, never truncated;
// - a FIFO, a pipe or a character device is written in place, opened without waiting for a
//   reader (nobody reading is an error, not a hang);
// - a folder, a block device, a socket, a path that ends in "/", a missing folder, a file the user
//   may not write and a descriptor that is not open are refused before any work.
// A temporary file is removed again when SIGINT, SIGTERM or SIGHUP ends the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmark {

enum class OutputKind {
    Replaced,    // a regular file (or none yet): written beside, then renamed over
    InPlace,     // a regular file that cannot be renamed over: made whole first, then written over
    Stream,      // a FIFO, pipe or character device: written in place
    Descriptor,  // a descriptor the program was given: written where it points
};

// A descriptor that is closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Where a path given for writing leads, links followed.
struct OutputPlace {
    std::filesystem::path path;  // as given
    OutputKind kind = OutputKind::Replaced;
    UniqueFd folder;    // the folder that holds it (all kinds but Descriptor)
    std::string name;   // its name in that folder
    int descriptor = -1;  // Descriptor: the number of the descriptor written through
    bool exists = false;  // something is there now (then `device` to `group` describe it)
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;  // its type and permissions
    uid_t owner = 0;
    gid_t group = 0;
    dev_t folderDevice = 0;  // the folder's identity, which with `name` names a file not made yet
    ino_t folderInode = 0;
};

// Examines `path` without changing anything: why it cannot be written, or empty when it can.
std::string whyNotOutput(const std::filesystem::path& path, OutputPlace& place);
// The same, false with "PATH: why".
bool examineOutput(const std::filesystem::path& path, OutputPlace& place, std::string& error);

// Whether two places are one regular file, there now (the same device and inode) or to be made
// (the same folder and name). Devices, FIFOs and pipes are never "the same file".
bool sameFile(const OutputPlace& a, const OutputPlace& b);

// The identity of a file that is read (an input): as an OutputPlace, so that sameFile compares it.
OutputPlace placeOfInput(const std::filesystem::path& path);

// "PATH: cannot write the file: REASON".
std::string cannotWrite(const std::filesystem::path& path, int err);

// Opens an examined FIFO or character device, without waiting for a reader, and keeps the
// descriptor for the OutputFile or trace that writes the same path later in the run: a FIFO
// closed and opened again in between would show its reader the end of the data. False with
// "PATH: why" ("no program reads from this pipe", "no terminal").
bool holdStream(const OutputPlace& place, std::string& error);
// Opens a FIFO, a pipe or a character device to be written in place: the descriptor held for its
// path, else one opened now; -1 with "PATH: why".
int openStream(const OutputPlace& place, std::string& error);

// Writes `size` bytes to a descriptor; one that is not ready (a pipe whose reader is slow) is
// waited for, but at most `stallSeconds` without progress. The errno on failure (ETIMEDOUT for a
// reader that stopped reading), else 0.
int writeFully(int fd, const void* data, size_t size, int stallSeconds = 60);

// `text` with control characters escaped (\n, \t, \x1b): a name in a message keeps it one line
// and reaches the terminal as text.
std::string printable(std::string_view text);

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored) remove the temporary files being
// written and end the program with status 128 + the signal; they are let through if they were
// held. Without it, the temporary files are removed and the signal goes on to whatever handled it
// before.
void endRunOnSignals();
// Holds SIGINT, SIGTERM and SIGHUP back, for a program that starts itself again: one that comes
// meanwhile waits, across exec, for the new program's endRunOnSignals.
void holdEndingSignals();

// A file being written (see the rule above). Writes may seek, as image writers do; for anything
// not renamed into place the content is kept in memory and written at commit. Destroyed before
// commit, it leaves the target as it was and no temporary file.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Examines `path` and starts writing; false with "PATH: why".
    bool open(const std::filesystem::path& path, std::string& error);

    // Each false once any write has failed; the failure is reported by commit.
    bool write(const void* data, size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    bool seek(uint64_t offset);
    uint64_t tell() const { return position_; }
    uint64_t size() const { return end_; }
    bool failed() const { return err_ != 0; }

    // Finishes the file: everything written, flushed, closed and put in place; with `toDisk`, on
    // the disk before it replaces the old one. False with "PATH: cannot write the file: REASON";
    // the target is then as it was.
    bool commit(std::string& error, bool toDisk = false);
    // Drops what was written; the target stays as it was.
    void discard();

    const OutputPlace& place() const { return place_; }

private:
    bool flush();
    bool startTemporary(std::string& error);
    void dropTemporary();
    void writeInPlace(bool toDisk);
    void keepAttributes();
    void fail(int err) {
        if (err_ == 0) err_ = err;
    }

    OutputPlace place_;
    bool started_ = false;
    int fd_ = -1;
    int slot_ = -1;              // the temporary's entry in the table signals clean up from
    std::string temporary_;      // its name in place_.folder
    std::string pending_;        // bytes not yet written, which start at pendingAt_
    uint64_t pendingAt_ = 0;
    uint64_t position_ = 0;
    uint64_t end_ = 0;           // the file's size as written
    std::string memory_;         // the whole content of what is not renamed into place
    int err_ = 0;
};

// Writes `contents` as the whole of `path`, on the disk before it replaces the old file (settings
// files are small and rewritten at every run); false with "PATH: cannot write the file: REASON".
bool writeOutputFile(const std::filesystem::path& path, const std::string& contents, std::string& error);

}  // namespace quillmark
