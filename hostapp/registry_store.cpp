#include "registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
    std::fprintf(stderr, "quillmark: warning: %s: %s\n", file.c_str(), text.c_str());
}

// Renames `file` to "<file>.damaged", else "<file>.damaged.1", ".2", ...: the first name that holds
// nothing, taken in one step, so that no copy kept earlier is replaced.
bool moveAside(const fs::path& file, fs::path& aside, std::error_code& ec) {
    constexpr int kMaxCopies = 1000;
    for (int n = 0; n < kMaxCopies; ++n) {
        aside = file;
        aside += n == 0 ? std::string(".damaged") : ".damaged." + std::to_string(n);
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        // A file system without the one-step form: a name seen free is taken.
        if (errno == EINVAL) {
            if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
            fs::rename(file, aside, ec);
            return !ec;
        }
        ec.assign(errno, std::generic_category());
        return false;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

}  // namespace

std::string whyNotRegistryFile(const fs::path& file) {
    OutputPlace place;
    if (std::string why = whyNotOutput(file, place); !why.empty()) return why;
    if (place.kind == OutputKind::Replaced) return {};
    return S_ISFIFO(place.mode) ? "a named pipe (FIFO), not a file" : "a device, not a file";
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
        std::fprintf(stderr, "quillmark: warning: %s; the settings are neither read nor saved\n", why.c_str());
        file_.clear();
    };
    if (const std::string why = whyNotRegistryFile(file_); !why.empty()) return leave(file_.string() + ": " + why);
    // One that was read and is not a registry is kept aside when the registry is next saved.
    const auto ignore = [&](const std::string& why) {
        damaged_ = true;
        std::fprintf(stderr, "quillmark: warning: %s; the saved settings in it are not used\n", why.c_str());
    };
    std::string text, error;
    if (!readFileLimited(file_, kMaxRegistryFile, text, error)) {
        const uintmax_t size = fs::file_size(file_, ec);
        return !ec && size > kMaxRegistryFile ? ignore(error) : leave(error);
    }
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
    // A file that was not a registry is not overwritten: it stays beside the new one.
    if (damaged_) {
        // Through a link, the file it leads to is the one kept aside; the link stays.
        OutputPlace place;
        std::string why;
        const fs::path damaged = examineOutput(file_, place, why) ? place.target : file_;
        fs::path aside;
        if (!moveAside(damaged, aside, ec)) {
            warn(file_,
                 "cannot keep the damaged registry file aside (" + ec.message() + "); the settings are not saved");
            return false;
        }
        warn(file_, "the damaged registry file is kept as " + aside.string());
        damaged_ = false;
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
        std::fprintf(stderr, "quillmark: warning: the settings are not saved: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace quillmark
