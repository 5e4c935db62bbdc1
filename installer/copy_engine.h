// The copy of the installer's payload into the chosen plug-ins folder: where it goes, who owns
// what it makes, and the copy itself. Every folder and file below the target is reached through
// the folder above it (openat), so nothing found in the target can send a write elsewhere.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Modes of what the copy creates; folders and files that were there keep theirs.
inline constexpr mode_t kCreatedFolderMode = 0755;
inline constexpr mode_t kDataFileMode = 0644;
inline constexpr mode_t kProgramFileMode = 0755;  // the plug-in and any file that was executable in the payload

struct TargetFolders {
    std::string target;          // where the payload goes
    std::string parent;          // the folder that holds it
    std::string name;            // the target's own name in its parent
    bool targetIsChosen = false; // the chosen folder already bears the sub-folder name
};

// The target is the chosen folder with the sub-folder name appended, unless the chosen folder's
// last path component already is that name (in any letter case); the parent is the folder above
// the target. False with a reason when nothing was chosen or the target does not fit its buffer.
bool MakeTargetFolders(const std::string& chosen, const std::string& subfolder, TargetFolders& out,
                       std::string& error);

// Who runs the copy and, when it runs as root, for whom (pkexec's PKEXEC_UID, sudo's SUDO_UID).
inline constexpr uid_t kNoInvokingUser = static_cast<uid_t>(-1);
struct InstallerIdentity {
    uid_t effectiveUid = 0;
    uid_t invokingUid = kNoInvokingUser;
};
InstallerIdentity CurrentInstallerIdentity();

struct CopyRules {
    bool changeOwner = false;  // what the copy creates is given to uid:gid
    uid_t uid = 0;
    gid_t gid = 0;
};
// A user's home folder and primary group; empty when the user is unknown.
using HomeLookup = std::function<std::string(uid_t uid, gid_t& gid)>;
std::string HomeOfUser(uid_t uid, gid_t& gid);
// When root installs into the home of the user who asked for it, what it creates belongs to that
// user, so the data folder stays theirs.
CopyRules CopyRulesFor(const InstallerIdentity& who, const std::string& chosen, const HomeLookup& home = HomeOfUser);

// An open folder, closed when it goes.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : fd_(fd) {}
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.release()) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Opens the target folder, creating it in its parent (no intermediate folders) when it is not
// there. The chosen folder is taken as its path names it, links included: that is where the user
// pointed. Every folder below it, the target included, must be a real folder, whoever runs the
// copy: a link in a folder's place is an error, never followed. An invalid handle, with
// "Cannot create dir ..." or another reason, on failure.
FolderHandle CreateIfNotExist(const TargetFolders& folders, const CopyRules& rules, std::string& error);

// The bytes of the files in a folder and its sub-folders, links not followed; 0 for what cannot be
// listed. With `files`, the files and links found (what a copy of the folder puts in place) are
// added to it.
uint64_t folderSizeRecurent(const std::string& path, uint64_t* files = nullptr);

struct CopyProgress {
    std::atomic<uint64_t>* copied = nullptr;    // bytes copied so far; read by the other thread
    std::function<void()> fileStarted;          // after the counter grew, before the file is copied
    const std::atomic<bool>* stop = nullptr;    // set by the window when it closes
    std::atomic<uint64_t>* filesCopied = nullptr;  // files and links put in place so far
};

// Copies the contents of the source folder into the open destination folder, merging with what is
// there: a file in the way is replaced (written under a temporary name, then renamed over it), a
// folder that exists is entered and keeps its mode. Any failure, an unreadable source included,
// stops the copy with a reason; what was copied stays.
bool folderCopyRecurent(const std::string& source, int destination, const std::string& destinationPath,
                        const CopyRules& rules, CopyProgress& progress, std::string& error);
