/*
 * Prepares the installer's start-up state in fixed-size buffers. PrepareInstallerPaths derives the
 * bundle and scripts paths, then LoadInstallerSettings reads config.txt line by line, splits each
 * line into a key and a value, and copies the value into the matching field of InstallerSettings.
 * The order is required: the scripts path must be set before the file is read, and
 * CommonSourcePath is built only afterwards because it appends the configured sub-folder.
 * SubfolderProblem later judges that name, and InstallerLog writes to standard error.
 */
#include "installer_settings.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "engine/platform/file_names.h"
#include "installer_alerts.h"
#include "installer_state.h"

InstallerSettingsRecord InstallerSettings{};
char InstallerBundlePath[kInstallerPathCapacity] = "";
char InstallerScriptsPath[kInstallerPathCapacity] = "";
char CommonSourcePath[kInstallerPathCapacity] = "";

namespace {

constexpr const char* kConfigFileName = "config.txt";

struct SettingField {
    const char* key;
    char* field;
    size_t capacity;
};

// getc yields 0..255, so every byte from 0 to 13 ends a line.
bool endsLine(int c) { return c <= 13; }

// Joins the parts into a buffer; false, leaving it empty, when they do not fit.
bool joinPath(char* buffer, size_t capacity, const char* a, const char* b, const char* c = "") {
    // snprintf returns the length it needed. With capacity 8 and "abcdefgh", n is 8 and the join
    // is rejected, even though seven bytes were written.
    const int n = std::snprintf(buffer, capacity, "%s%s%s", a, b, c);
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

int ReadInstallerLine(FILE* file, char* buffer, size_t capacity) {
    if (!file || !buffer || capacity < 1) return 0;
    size_t n = 0;
    bool any = false;
    for (int c; (c = std::getc(file)) != EOF;) {
        // This is set on the first byte, so a bare newline still returns 1 with an empty buffer;
        // only end of file before any byte returns 0.
        any = true;
        if (c == '\t') c = ' ';
        else if (endsLine(c)) break;
        // What does not fit is dropped, up to the line's end.
        if (n + 1 < capacity) buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    if (!any) return 0;
    TrimTrailingSpaces(buffer);
    return 1;
}

void TrimTrailingSpaces(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void SplitKeyValue(char* line, char** key, char** value) {
    *key = nullptr;
    *value = nullptr;
    // LoadInstallerSettings strips leading spaces first, so an indented ";" line is also a
    // comment.
    if (!line || std::strlen(line) < 2 || line[0] == ';') return;
    char* equals = std::strchr(line, '=');
    if (!equals) return;
    *equals = '\0';
    char* v = equals + 1;
    while (*v == ' ') ++v;
    // The first ";" always ends the value, so a value can never contain one.
    if (char* comment = std::strchr(v, ';')) *comment = '\0';
    TrimTrailingSpaces(line);
    TrimTrailingSpaces(v);
    *key = line;
    *value = v;
}

bool CopyBounded(char* field, size_t capacity, const char* text) {
    if (capacity == 0) return false;
    size_t n = std::strlen(text);
    const bool fits = n < capacity;
    if (!fits) {
        n = capacity - 1;
        // Back off to the start of the character the cut falls in.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text, n);
    field[n] = '\0';
    return fits;
}

void ResetInstallerSettings() { InstallerSettings = InstallerSettingsRecord{}; }

void LoadInstallerSettings() {
    // Resetting first means keys missing from the file stay empty, and a failed open leaves
    // everything empty.
    ResetInstallerSettings();
    char path[kInstallerPathCapacity];
    // A config path too long for the buffer is treated like an unreadable file.
    FILE* file = joinPath(path, sizeof path, InstallerScriptsPath, kConfigFileName) ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        ShowInstallerAlert("Cannot read config file");
        return;
    }
    InstallerSettingsRecord& s = InstallerSettings;
    const SettingField fields[] = {
        {"Version", s.version, sizeof s.version},
        {"Copyright", s.copyright, sizeof s.copyright},
        {"Intro", s.intro, sizeof s.intro},
        {"CopyIntro", s.copyIntro, sizeof s.copyIntro},
        {"Congratulation", s.congratulation, sizeof s.congratulation},
        {"Subfolder", s.subfolder, sizeof s.subfolder},
    };
    char line[1024];
    while (ReadInstallerLine(file, line, sizeof line)) {
        char* start = line;
        while (*start == ' ') ++start;
        char* key = nullptr;
        char* value = nullptr;
        SplitKeyValue(start, &key, &value);
        if (!key) continue;
        for (const SettingField& f : fields) {
            // The loop does not stop at a match, and each matching line copies afresh, so a later
            // line overwrites an earlier one.
            if (std::strcmp(key, f.key) != 0) continue;
            const bool whole = CopyBounded(f.field, f.capacity, value);
            // The flag follows the last Subfolder line read.
            if (f.field == s.subfolder) s.subfolderTooLong = !whole;
        }
    }
    std::fclose(file);
}

bool PrepareInstallerPaths(const char* bundlePath) {
    std::string bundle;
    if (bundlePath) {
        bundle = bundlePath;
    } else {
        std::error_code ec;
        // The running program's folder serves as the bundle; if the link cannot be read, bundle
        // stays empty and the alert below follows.
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) bundle = exe.parent_path().string();
    }
    if (bundle.empty()) {
        ShowInstallerAlert("Error get Bundle with Identifier");
        return false;
    }
    // Every path built on the bundle must fit whole: a cut path would name another folder.
    char probe[kInstallerPathCapacity];
    // Joining with an empty part copies the path and checks its length.
    if (!joinPath(InstallerBundlePath, sizeof InstallerBundlePath, bundle.c_str(), "") ||
        !joinPath(InstallerScriptsPath, sizeof InstallerScriptsPath, bundle.c_str(), "/Contents/Resources/Scripts/") ||
        !joinPath(probe, sizeof probe, InstallerScriptsPath, kConfigFileName)) {
        ShowInstallerAlert("Error convert bundle to FS Path!");
        return false;
    }
    // A failed load raises its own alert but does not stop this function. The sub-folder is then
    // empty, and SubfolderProblem reports it.
    LoadInstallerSettings();
    if (!joinPath(CommonSourcePath, sizeof CommonSourcePath, bundle.c_str(), "/Contents/Resources/",
                  InstallerSettings.subfolder)) {
        ShowInstallerAlert("Error convert bundle to FS Path!");
        return false;
    }
    return true;
}

std::string SubfolderProblem() {
    const InstallerSettingsRecord& s = InstallerSettings;
    // The length check comes first, because a cut name is not empty and could pass the later
    // tests.
    if (s.subfolderTooLong)
        return "The sub-folder name in the installer's configuration is longer than " +
               std::to_string(kSubfolderCapacity - 1) + " bytes.";
    if (!s.subfolder[0]) return "The installer's configuration names no sub-folder to install into.";
    if (!IsBareFileName(s.subfolder))
        return std::string("The sub-folder name in the installer's configuration is not one folder name: \"") +
               s.subfolder + "\".";
    return {};
}

void InstallerLog(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // Text longer than 2047 bytes is cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "quillmark-installer: %s\n", text);
}
