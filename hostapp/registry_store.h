// The host's descriptor registry: descriptors the filter registers under a key of its own. The
// persistent ones are kept in a JSON file, so that the last-used settings survive the process:
// $XDG_CONFIG_HOME/quillmark/registry.json (~/.config/quillmark/registry.json without it), or the
// file given on the command line.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "descriptors.h"
#include "engine/platform/output_file.h"

namespace quillmark {

class RegistryStore {
public:
    // A registry kept in memory only.
    RegistryStore() = default;
    // A registry kept in `file`; the file need not exist yet.
    explicit RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the file. A missing file is an empty registry; a file that cannot be used is
    // ignored with a warning on standard error, and kept aside when the registry is next saved
    // (under a name that replaces nothing). Something that is not a regular file (a folder, a
    // FIFO) is neither read nor replaced: the registry is then kept for the run only.
    void load();

    // Holds a copy of `d` under `key`; persistent entries are saved to the file at once. False
    // with a warning on standard error when the file cannot be written (the entry is still held).
    bool put(const std::string& key, const Descriptor& d, bool persistent);
    // False when there is no such entry.
    bool erase(const std::string& key);
    const Descriptor* get(const std::string& key) const;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Entry {
        Descriptor descriptor;
        bool persistent = false;
    };
    bool save();

    std::filesystem::path file_;
    std::map<std::string, Entry> entries_;
    bool damaged_ = false;  // the file held something other than a registry
    struct stat read_{};    // the file as it was read: a damaged one is moved aside only while it is there
};

// --registry FILE, else $XDG_CONFIG_HOME/quillmark/registry.json (an absolute XDG_CONFIG_HOME
// only), else $HOME/.config/quillmark/registry.json; empty when none of these can be had.
std::filesystem::path defaultRegistryFile();

// Why `file` cannot be a registry file (a folder, a FIFO, a device, ...); empty for a regular file
// or a missing one that can be written.
std::string whyNotRegistryFile(const std::filesystem::path& file);
// Why an output examined as writable is no registry file (a FIFO, a device, a descriptor of the
// program); empty for a regular file or a missing one.
std::string whyNotRegistryPlace(const OutputPlace& place);

// The entries of a registry file's text. False with a reason when the text is not a registry;
// entries and keys that cannot be used are left out with a warning each.
bool readRegistryText(const std::string& text, std::map<std::string, Descriptor>& entries,
                      std::vector<std::string>& warnings, std::string& error);

}  // namespace quillmark
