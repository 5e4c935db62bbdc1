#include "registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/output_file.h"
#include "file_io.h"
#include "json_reader.h"

namespace quillmark {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kRegistryFormat = "quillmark registry";
constexpr size_t kMaxRegistryFile = 4 << 20;
constexpr size_t kMaxRegistryKey = 256;

void warn(const fs::path& file, const std::string& text) {
    std::fprintf(stderr, "quillmark: warning: %s: %s\n", printable(file.string()).c_str(), printable(text).c_str());
}

// Renames the file `name` in `folder` to "<name>.damaged", else "<name>.damaged.1", ".2", ...: the
// first name that holds nothing, taken in one step, so that no copy kept earlier is replaced.
bool moveAside(int folder, const std::string& name, std::string& aside, int& err) {
    constexpr int kMaxCopies = 1000;
    for (int n = 0; n < kMaxCopies; ++n) {
        aside = name + (n == 0 ? std::string(".damaged") : ".damaged." + std::to_string(n));
        if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        // A file system without the one-step form: a name seen free is taken.
        if (errno == EINVAL) {
            struct stat st{};
            if (fstatat(folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
            if (renameat(folder, name.c_str(), folder, aside.c_str()) == 0) return true;
        }
        err = errno;
        return false;
    }
    err = EEXIST;
    return false;
}

// The folder a descriptor stands for, by name, for a message.
std::string folderName(int folder) {
    std::error_code ec;
    const fs::path named = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
    return ec ? std::string() : named.string();
}

// Reads a registry file of at most kMaxRegistryFile bytes, and what it was as it was read.
bool readRegistryFile(const fs::path& file, std::string& text, struct stat& st, std::string& error) {
    const auto cannotRead = [&](int err) {
        error = file.string() + ": cannot read the file: " + std::strerror(err);
        return false;
    };
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return cannotRead(errno);
    if (!S_ISREG(st.st_mode)) {
        error = file.string() + ": not a file";
        return false;
    }
    if (uint64_t(st.st_size) > kMaxRegistryFile) {
        error = file.string() + ": the file is too large (" + std::to_string(st.st_size) + " bytes; at most " +
                std::to_string(kMaxRegistryFile) + ")";
        return false;
    }
    // A file that grows while it is read keeps the part that was measured.
    text.assign(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannotRead(errno);
        if (n == 0) break;
        got += size_t(n);
    }
    text.resize(got);
    return true;
}

}  // namespace

std::string whyNotRegistryPlace(const OutputPlace& place) {
    switch (place.kind) {
        case OutputKind::Replaced:
        case OutputKind::InPlace: return {};
        case OutputKind::Descriptor: return "a descriptor of the program, not a file";
        case OutputKind::Stream: break;
    }
    return S_ISFIFO(place.mode) ? "a named pipe (FIFO), not a file" : "a device, not a file";
}

std::string whyNotRegistryFile(const fs::path& file) {
    OutputPlace place;
    const std::string why = whyNotOutput(file, place);
    return why.empty() ? whyNotRegistryPlace(place) : why;
}

fs::path defaultRegistryFile() {
    // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return fs::path(xdg) / "quillmark" / "registry.json";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".config" / "quillmark" / "registry.json";
    return {};
}

bool readRegistryText(const std::string& text, std::map<std::string, Descriptor>& entries,
                      std::vector<std::string>& warnings, std::string& error) {
    entries.clear();
    json root;
    if (!parseJsonText(text, root, error)) return false;
    if (!root.is_object() || !root.contains("format") || root["format"] != kRegistryFormat ||
        !root.contains("entries") || !root["entries"].is_object()) {
        error = "not a quillmark registry file";
        return false;
    }
    for (const auto& [key, keys] : root["entries"].items()) {
        if (key.empty() || key.size() > kMaxRegistryKey) {
            warnings.push_back("an entry with a key of " + std::to_string(key.size()) + " bytes is left out");
            continue;
        }
        Descriptor d;
        std::vector<std::string> keyWarnings;
        std::string why;
        if (!descriptorFromJson(keys, d, keyWarnings, why)) {
            warnings.push_back("entry '" + key + "' left out: " + why);
            continue;
        }
        for (const std::string& w : keyWarnings) warnings.push_back("entry '" + key + "': " + w);
        entries[key] = std::move(d);
    }
    return true;
}

void RegistryStore::load() {
    entries_.clear();
    damaged_ = false;
    if (file_.empty()) return;
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    // What is not a regular file, and a registry that cannot be read (no permission, an I/O error),
    // which may be perfectly good, are left as they are: this run neither uses nor replaces them.
    // `why` begins with the file's name.
    const auto leave = [&](const std::string& why) {
        std::fprintf(stderr, "quillmark: warning: %s; the settings are neither read nor saved\n",
                     printable(why).c_str());
        file_.clear();
    };
    if (const std::string why = whyNotRegistryFile(file_); !why.empty()) return leave(file_.string() + ": " + why);
    // One that was read and is not a registry is kept aside when the registry is next saved.
    const auto ignore = [&](const std::string& why) {
        damaged_ = true;
        std::fprintf(stderr, "quillmark: warning: %s; the saved settings in it are not used\n",
                     printable(why).c_str());
    };
    std::string text, error;
    struct stat st{};
    if (!readRegistryFile(file_, text, st, error)) {
        if (uint64_t(st.st_size) <= kMaxRegistryFile) return leave(error);
        read_ = st;
        return ignore(error);
    }
    read_ = st;
    std::map<std::string, Descriptor> read;
    std::vector<std::string> warnings;
    if (!readRegistryText(text, read, warnings, error)) return ignore(file_.string() + ": " + error);
    printWarnings(file_.string(), warnings);
    for (auto& [key, d] : read) entries_[key] = Entry{std::move(d), true};
}

bool RegistryStore::put(const std::string& key, const Descriptor& d, bool persistent) {
    auto it = entries_.find(key);
    const bool wasPersistent = it != entries_.end() && it->second.persistent;
    entries_[key] = Entry{d, persistent};
    return persistent || wasPersistent ? save() : true;
}

bool RegistryStore::erase(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const bool wasPersistent = it->second.persistent;
    entries_.erase(it);
    if (wasPersistent) save();
    return true;
}

const Descriptor* RegistryStore::get(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.descriptor;
}

bool RegistryStore::save() {
    if (file_.empty()) return true;
    std::error_code ec;
    // A file that was not a registry is not overwritten: it stays beside the new one. Only the
    // file that was read is moved: another run may have put a sound registry there since.
    if (damaged_) {
        damaged_ = false;
        // Through a link, the file it leads to is the one kept aside; the link stays.
        OutputPlace place;
        std::string why;
        struct stat st{};
        if (examineOutput(file_, place, why) && place.exists &&
            fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == read_.st_dev && st.st_ino == read_.st_ino && st.st_size == read_.st_size &&
            st.st_mtim.tv_sec == read_.st_mtim.tv_sec && st.st_mtim.tv_nsec == read_.st_mtim.tv_nsec) {
            std::string aside;
            int err = 0;
            if (!moveAside(place.folder.get(), place.name, aside, err)) {
                warn(file_, "cannot keep the damaged registry file aside (" + std::string(std::strerror(err)) +
                                "); the settings are not saved");
                return false;
            }
            const std::string folder = folderName(place.folder.get());
            warn(file_, "the damaged registry file is kept as " + (folder.empty() ? aside : folder + "/" + aside));
        }
    }
    json entries = json::object();
    for (const auto& [key, entry] : entries_)
        if (entry.persistent) entries[key] = descriptorToJson(entry.descriptor);
    nlohmann::ordered_json root;
    root["format"] = kRegistryFormat;
    root["version"] = 1;
    root["entries"] = std::move(entries);
    if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
    std::string error;
    if (!writeOutputFile(file_, root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                         error)) {
        std::fprintf(stderr, "quillmark: warning: the settings are not saved: %s\n", printable(error).c_str());
        return false;
    }
    return true;
}

}  // namespace quillmark
