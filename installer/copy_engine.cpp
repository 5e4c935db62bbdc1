/*
 * Copies the installer's payload into the folder the user chose. MakeTargetFolders turns the
 * chosen path into a target, its parent and the name between them. CopyRulesFor decides whether
 * what is made is given to the invoking user. CreateIfNotExist opens or makes the target and
 * returns its handle, which folderCopyRecurent then fills. Every step below the target works
 * through open folder descriptors and never follows a link, and each file or link is written under
 * a temporary name and renamed into place.
 */
#include "copy_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hostapp/plugin_loader.h"
#include "installer_settings.h"
#include "installer_state.h"

namespace fs = std::filesystem;

namespace {

// Keeps a lone "/", so "/opt/x//" becomes "/opt/x" while "/" stays "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The text after the last slash, or the whole path when it has none: "/opt/x" gives "x".
std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "x" gives ".", "/x" gives "/" and "/opt/x" gives "/opt"; expects a path whose trailing slashes
// are already gone.
std::string folderAbove(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason(int code) { return std::strerror(code); }

// Unset or empty text, trailing characters ("12a"), an out-of-range number or any value at or
// above kNoInvokingUser all give kNoInvokingUser, so that value never passes as a real id.
uid_t uidFromVariable(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return kNoInvokingUser;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno || *end || value >= kNoInvokingUser) return kNoInvokingUser;
    return static_cast<uid_t>(value);
}

// Whether path lies in folder (or is it), by whole path components of their real locations.
bool isInside(const std::string& path, const std::string& folder) {
    // Both sides are resolved with weakly_canonical, so links and ".." count where they exist;
    // comparing components keeps "/home/ab" out of "/home/a".
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    // A folder that resolves to a root is refused, so nothing counts as inside "/".
    if (ec || f == f.root_path()) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi) return false;
    return true;
}

// A name of our own for a file being written, in the folder it will be renamed in.
std::string temporaryName() {
    // The process id separates installers and the atomic serial separates threads; O_EXCL at the
    // open makes any leftover clash fail rather than reuse the file.
    static std::atomic<unsigned> serial{0};
    return ".qm-install-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

// Succeeds without a call when ownership is not to change; otherwise false with errno from fchown.
bool giveToOwner(int fd, const CopyRules& rules) { return !rules.changeOwner || fchown(fd, rules.uid, rules.gid) == 0; }

// Opens the folder `name` in `parent`, making it when it is not there.
FolderHandle openChildFolder(int parent, const std::string& name, const std::string& path, const CopyRules& rules,
                             std::string& error) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW reports a link as itself; only ENOENT leads on to making the folder, and
    // any other failure is reported.
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            error = "Cannot read " + path + ": " + reason(errno);
            return {};
        }
        if (mkdirat(parent, name.c_str(), 0700) != 0) {
            error = "Cannot create dir " + path + ": " + reason(errno);
            InstallerLog("Cannot create dir %s", path.c_str());
            return {};
        }
        // Reopened by name with O_NOFOLLOW and O_DIRECTORY, so a link or file put in its place
        // since mkdirat is refused.
        FolderHandle made(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Made with no access for others until its mode and owner are set, so nobody slips in.
        if (!made || fchmod(made.get(), kCreatedFolderMode) != 0 || !giveToOwner(made.get(), rules)) {
            error = "Cannot create dir " + path + ": " + reason(errno);
            InstallerLog("Cannot create dir %s", path.c_str());
            return {};
        }
        return made;
    }
    // Followed, a link would carry the install out of the folder it was meant for.
    if (S_ISLNK(st.st_mode)) {
        error = path + " is a symbolic link; the installer does not follow links in the folder it installs into.";
        return {};
    }
    // The same flags refuse a link or non-folder that appeared after the fstatat; ENOTDIR says
    // something else stands there.
    FolderHandle folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        error = errno == ENOTDIR ? path + " is in the way: it is not a folder."
                                 : "Cannot open " + path + ": " + reason(errno);
        return {};
    }
    return folder;
}

// Repeats short writes and retries on EINTR; on failure, false with errno left from write.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the source file under a temporary name in `folder`, then renames it over `name`: what
// stood there (a file, or a link, which is not followed) is replaced whole, and a failure leaves it.
bool copyFile(const std::string& source, int folder, const std::string& name, mode_t mode, const CopyRules& rules,
              std::string& error) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = reason(errno);
        return false;
    }
    const std::string temporary = temporaryName();
    // 0600 keeps the file private until its final owner and mode are set.
    const int out = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = reason(errno);
        close(in);
        return false;
    }
    int failure = 0;
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        // An interrupted read is retried; an error is kept and ends the loop, as does end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) break;
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
            failure = errno;
            break;
        }
    }
    // Owner and mode are set only when the data was copied; errno comes from whichever call
    // failed.
    if (!failure && (!giveToOwner(out, rules) || fchmod(out, mode) != 0)) failure = errno;
    close(in);
    // A failing close counts only when nothing failed before it, so the first reason is kept.
    if (close(out) != 0 && !failure) failure = errno;
    // The rename comes last, once data, owner and mode are in place, so the name shows either the
    // old file or the whole new one.
    if (!failure && renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) failure = errno;
    if (failure) {
        error = reason(failure);
        // The temporary is removed on every failure, a failed rename included.
        unlinkat(folder, temporary.c_str(), 0);
    }
    return !failure;
}

// A link in the payload is made again as a link, the same way a file is.
bool copyLink(const std::string& source, int folder, const std::string& name, const CopyRules& rules,
              std::string& error) {
    std::error_code ec;
    // The link's own text is read, not its target, and is made again as it is, so a relative link
    // stays relative.
    const fs::path text = fs::read_symlink(source, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    const std::string temporary = temporaryName();
    bool ok = symlinkat(text.c_str(), folder, temporary.c_str()) == 0;
    // AT_SYMLINK_NOFOLLOW changes the owner of the link itself, not of what it points to.
    if (ok && rules.changeOwner) ok = fchownat(folder, temporary.c_str(), rules.uid, rules.gid, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok) ok = renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (!ok) {
        error = reason(errno);
        unlinkat(folder, temporary.c_str(), 0);
    }
    return ok;
}

mode_t modeForFile(const std::string& name, mode_t sourceMode) {
    // The owner's execute bit or the plug-in's file name makes a program; every other file gets
    // the data mode, whatever the source's other bits.
    const bool program = (sourceMode & S_IXUSR) || name == quillmark::kPluginFileName;
    return program ? kProgramFileMode : kDataFileMode;
}

}  // namespace

bool MakeTargetFolders(const std::string& chosen, const std::string& subfolder, TargetFolders& out,
                       std::string& error) {
    if (chosen.empty()) {
        error = "No destination folder was chosen.";
        return false;
    }
    const std::string folder = withoutTrailingSlashes(chosen);
    const std::string last = lastComponent(folder);
    // A case-insensitive match of the last component through QString: with subfolder "Sub",
    // "/opt/sub/" installs into "/opt/sub" itself, while "/opt/" gives target "/opt/Sub", parent
    // "/opt", name "Sub".
    const bool named = !subfolder.empty() &&
                       QString::fromUtf8(last).compare(QString::fromUtf8(subfolder), Qt::CaseInsensitive) == 0;
    if (named) {
        out.target = folder;
        out.parent = folderAbove(folder);
        out.name = last;
        out.targetIsChosen = true;
    } else {
        // The chosen "/" gives "/Sub", not "//Sub".
        out.target = folder == "/" ? "/" + subfolder : folder + "/" + subfolder;
        out.parent = folder;
        out.name = subfolder;
    }
    // The capacity leaves room for a terminating byte, so the longest path taken is one byte
    // shorter.
    if (out.target.size() >= kInstallerPathCapacity) {
        error = "The destination folder's path is longer than " + std::to_string(kInstallerPathCapacity - 1) +
                " bytes: " + out.target;
        return false;
    }
    return true;
}

InstallerIdentity CurrentInstallerIdentity() {
    InstallerIdentity who;
    who.effectiveUid = geteuid();
    // PKEXEC_UID is tried first; SUDO_UID only when it gives no user.
    who.invokingUid = uidFromVariable("PKEXEC_UID");
    if (who.invokingUid == kNoInvokingUser) who.invokingUid = uidFromVariable("SUDO_UID");
    return who;
}

std::string HomeOfUser(uid_t uid, gid_t& gid) {
    passwd entry{};
    passwd* found = nullptr;
    // Room for the entry's strings; an entry that does not fit, or no entry, gives an empty home,
    // and gid is set only when one is found.
    std::vector<char> text(16384);
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found || !found->pw_dir) return {};
    gid = found->pw_gid;
    return found->pw_dir;
}

CopyRules CopyRulesFor(const InstallerIdentity& who, const std::string& chosen, const HomeLookup& home) {
    CopyRules rules;
    // Ownership changes only for a root installer run on behalf of a user other than root, and
    // only inside that user's home; otherwise the rules stay as constructed.
    if (who.effectiveUid != 0 || who.invokingUid == kNoInvokingUser || who.invokingUid == 0) return rules;
    gid_t gid = 0;
    const std::string folder = home(who.invokingUid, gid);
    if (!folder.empty() && isInside(chosen, folder)) {
        rules.changeOwner = true;
        rules.uid = who.invokingUid;
        rules.gid = gid;
    }
    return rules;
}

// Closes its own descriptor before taking the other's; assigning a handle to itself leaves it
// open.
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) close(fd_);
}

FolderHandle CreateIfNotExist(const TargetFolders& folders, const CopyRules& rules, std::string& error) {
    // With an empty subfolder, a chosen "/" ends up here and is refused.
    if (folders.target == "/") {
        error = "Cannot install into the root folder.";
        return {};
    }
    if (folders.targetIsChosen) {
        // The chosen folder itself is opened following links, as the user picked it; only ENOENT
        // goes on to making it.
        FolderHandle chosen(open(folders.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (chosen) return chosen;
        if (errno != ENOENT) {
            error = "Cannot open " + folders.target + ": " + reason(errno);
            return {};
        }
        // Not there yet (or a link to nothing): made, or refused, in its parent below.
    }
    // The parent is the folder the user chose (or the one above it): opened as chosen.
    FolderHandle parent(open(folders.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        error = "Cannot create dir " + folders.target + ": " + folders.parent + ": " + reason(errno);
        InstallerLog("Cannot create dir %s", folders.target.c_str());
        return {};
    }
    // Only this last step goes through openChildFolder, which refuses a link and makes the folder
    // under the copy rules.
    return openChildFolder(parent.get(), folders.name, folders.target, rules, error);
}

// Adds up regular files' sizes under path; folders are entered through symlink_status, so links to
// folders are not; links count in files but add no bytes, as folderCopyRecurent copies them.
// Unreadable entries are skipped, and a listing error ends that folder's loop with the sum so far.
uint64_t folderSizeRecurent(const std::string& path, uint64_t* files) {
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        const fs::file_status status = it->symlink_status(statError);
        if (statError) continue;
        if (fs::is_directory(status)) {
            total += folderSizeRecurent(it->path().string(), files);
            continue;
        }
        const bool regular = fs::is_regular_file(status);
        if (files && (regular || fs::is_symlink(status))) ++*files;
        const uintmax_t size = regular ? it->file_size(statError) : 0;
        if (!statError) total += size;
    }
    return total;
}

bool folderCopyRecurent(const std::string& source, int destination, const std::string& destinationPath,
                        const CopyRules& rules, CopyProgress& progress, std::string& error) {
    // destination is the open folder to fill, and destinationPath is used only in messages; the
    // walk stops at the first failure, with error set.
    DIR* listing = opendir(source.c_str());
    if (!listing) {
        error = "Cannot read the installer's files at " + source + ": " + reason(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        // Zeroed so that a null from readdir can tell the end of the listing from an error.
        errno = 0;
        const dirent* entry = readdir(listing);
        if (!entry) {
            if (errno) {
                error = "Cannot read the installer's files at " + source + ": " + reason(errno);
                ok = false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Checked before each entry, so a stop request takes effect between files.
        if (progress.stop && progress.stop->load()) {
            error = "The installation was stopped.";
            ok = false;
            break;
        }
        const std::string s = source + "/" + name;
        const std::string d = destinationPath + "/" + name;
        struct stat st {};
        // Looked up relative to the listing's descriptor, without following a link.
        if (fstatat(dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = "Cannot read " + s + ": " + reason(errno);
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            // The child's handle lives for this iteration, so it is closed before the next entry.
            const FolderHandle folder = openChildFolder(destination, name, d, rules, error);
            ok = folder && folderCopyRecurent(s, folder.get(), d, rules, progress, error);
            if (folder && !ok) InstallerLog("error in reurtion");
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            if (S_ISREG(st.st_mode)) {
                // Bytes and the start are counted before the copy and filesCopied only after it
                // succeeds; links add neither bytes nor a start.
                if (progress.copied) progress.copied->fetch_add(static_cast<uint64_t>(st.st_size));
                if (progress.fileStarted) progress.fileStarted();
            }
            std::string why;
            ok = S_ISREG(st.st_mode) ? copyFile(s, destination, name, modeForFile(name, st.st_mode), rules, why)
                                     : copyLink(s, destination, name, rules, why);
            if (ok && progress.filesCopied) progress.filesCopied->fetch_add(1);
            if (!ok) {
                error = "Cannot copy " + s + " to " + d + ": " + why;
                InstallerLog("Error copy %s, error:%s", s.c_str(), why.c_str());
            }
        } else {
            // Devices, FIFOs and sockets in the payload end the install.
            error = s + " is neither a file nor a folder.";
            ok = false;
        }
    }
    closedir(listing);
    return ok;
}
