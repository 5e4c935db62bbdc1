// Files written for the user: pictures, action files, the registry, presets, thumbnails. One rule
// for all of them, so that nothing the user had is lost, cut short or swapped for another kind of
// file:
// - a regular file, a missing one, or a symbolic link to either is replaced whole: the content
//   goes to a temporary file beside the file itself (a link is followed and stays a link), every
//   write and the close are checked, and only a complete file is renamed over it;
// - a FIFO, a pipe or a character device is written in place, opened without waiting for a
//   reader (nobody reading is an error, not a hang);
// - a folder, a block device, a socket or a path that ends in "/" is refused before any work.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillmark {

enum class OutputKind {
    Replaced,  // a regular file (or none yet): written beside, then renamed over
    Stream,    // a FIFO, pipe or character device: written in place
};

// Where a path given for writing leads.
struct OutputPlace {
    std::filesystem::path path;    // as given
    std::filesystem::path target;  // Replaced: the file renamed over, links followed; Stream: `path`
    OutputKind kind = OutputKind::Replaced;
    bool exists = false;  // something is there now (then `device` and `inode` name it)
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;  // an existing file's type and permissions; its replacement keeps the permissions
};

// Examines `path` without changing anything: why it cannot be written ("a folder, not a file"; also
// for a block device, a socket, a loop of links, a path ending in "/"), or empty when it can.
std::string whyNotOutput(const std::filesystem::path& path, OutputPlace& place);
// The same, false with "PATH: why".
bool examineOutput(const std::filesystem::path& path, OutputPlace& place, std::string& error);

// Whether two paths lead to one file: the same device and inode when both exist, the same place
// once links are followed otherwise.
bool sameFile(const OutputPlace& a, const OutputPlace& b);

// The identity of a file that is read (an input): as an OutputPlace, so that sameFile compares it.
OutputPlace placeOfInput(const std::filesystem::path& path);

// "PATH: cannot write the file: REASON".
std::string cannotWrite(const std::filesystem::path& path, int err);

// Opens a FIFO, a pipe or a character device to be written in place, without waiting for a reader
// (a FIFO that nobody reads would hold the program for ever): the descriptor, or -1 with errno
// set, ENXIO for a FIFO that no program reads (noReader says so).
int openStream(const std::filesystem::path& path);
// "PATH: no program reads from this pipe".
std::string noReader(const std::filesystem::path& path);

// Writes `size` bytes to a descriptor; one that is not ready (a pipe whose reader is slow) is
// waited for, but at most `stallSeconds` without progress. The errno on failure (ETIMEDOUT for a
// reader that stopped reading), else 0.
int writeFully(int fd, const void* data, size_t size, int stallSeconds = 60);

// A file being written (see the rule above). Writes may seek, as image writers do; for a FIFO or
// a device the content is kept in memory and sent at commit. Destroyed before commit, it leaves
// the target as it was and no temporary file.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Examines `path` and starts writing; false with "PATH: why".
    bool open(const std::filesystem::path& path, std::string& error);
    bool open(const OutputPlace& place, std::string& error);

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
    void fail(int err) {
        if (err_ == 0) err_ = err;
    }

    OutputPlace place_;
    int fd_ = -1;
    std::filesystem::path temporary_;
    std::string pending_;        // bytes not yet written, which start at pendingAt_
    uint64_t pendingAt_ = 0;
    uint64_t position_ = 0;
    uint64_t end_ = 0;           // the file's size as written
    std::string memory_;         // a stream's whole content
    int err_ = 0;
};

// Writes `contents` as the whole of `path`, on the disk before it replaces the old file (settings
// files are small and rewritten at every run); false with "PATH: cannot write the file: REASON".
bool writeOutputFile(const std::filesystem::path& path, const std::string& contents, std::string& error);

}  // namespace quillmark
