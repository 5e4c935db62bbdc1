/*
 * Reads and writes action files as JSON. Reading caps the file size, then checks the format marker
 * and the exact version before the keys are handed to descriptorFromJson; key problems become
 * warnings, while a wrong file gives one error. Errors from the text are prefixed with the file's
 * path. Writing emits format, version and keys in that order.
 */
#include "action_file.h"

#include "engine/platform/output_file.h"
#include "file_io.h"
#include "json_reader.h"

namespace quillmark {

using nlohmann::json;

namespace {

constexpr const char* kActionFormat = "quillmark action";
constexpr int kActionVersion = 1;
// 1 << 20 bytes is 1 MiB; readFileLimited refuses larger files before any parsing.
constexpr size_t kMaxActionFile = 1 << 20;

}  // namespace

bool readActionText(const std::string& text, Descriptor& d, std::vector<std::string>& warnings, std::string& error) {
    json root;
    if (!parseJsonText(text, root, error)) return false;
    // Only the exact string passes; a format of any other JSON type also compares unequal and
    // gives this error.
    if (!root.is_object() || !root.contains("format") || root["format"] != kActionFormat || !root.contains("keys")) {
        error = "not a quillmark action file (it needs \"format\": \"quillmark action\" and \"keys\")";
        return false;
    }
    // A later version may mean its keys differently; none is read as if it were this one.
    if (!root.contains("version") || root["version"] != kActionVersion) {
        // A missing version is treated as JSON null. Examples: "version": 2 gives "of version 2",
        // and "version": "1" gives "whose version is not a number".
        const json& version = root.contains("version") ? root["version"] : json();
        const std::string which = version.is_null()     ? "without a version"
                                  : version.is_number() ? "of version " + version.dump()
                                                        : "whose version is not a number";
        error = "an action file " + which + ", which quillmark does not read (it reads version " +
                std::to_string(kActionVersion) + ")";
        return false;
    }
    return descriptorFromJson(root["keys"], d, warnings, error);
}

bool readActionFile(const std::filesystem::path& path, Descriptor& d, std::string& error) {
    std::string text;
    if (!readFileLimited(path, kMaxActionFile, text, error)) return false;
    std::vector<std::string> warnings;
    if (!readActionText(text, d, warnings, error)) {
        // Only errors from the text get the path prefix; readFileLimited's errors keep their own
        // wording.
        error = path.string() + ": " + error;
        return false;
    }
    // Warnings are printed only after the whole file has been accepted.
    printWarnings(path.string(), warnings);
    return true;
}

bool writeActionFile(const std::filesystem::path& path, const Descriptor& d, std::string& error) {
    // ordered_json keeps the keys in insertion order, so the file always starts with format and
    // version.
    nlohmann::ordered_json root;
    root["format"] = kActionFormat;
    root["version"] = kActionVersion;
    root["keys"] = descriptorToJson(d);
    // The arguments mean an indent of 2, no ASCII escaping, and invalid UTF-8 replaced rather than
    // thrown on, so dumping cannot fail on a key's text.
    return writeOutputFile(path, root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                           error);
}

}  // namespace quillmark
