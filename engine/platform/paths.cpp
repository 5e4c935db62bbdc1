/*
 * Finds the plug-in file through the dynamic loader and builds the data folders from the folder
 * that holds it: the data folder, its presets, papers, paper thumbnails and a space-escaped help
 * folder, each in a fixed 1024-byte array. The found file is kept in widgetBundle, so later calls
 * only rebuild the texts.
 */
#include "paths.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "alerts.h"

char FullPath[kPathCapacity];
char PluginPath[kPathCapacity];
char PluginPresets[kPathCapacity];
char TexturesPath[kPathCapacity];
char TexturesThumb[kPathCapacity];
char HelpPath[kPathCapacity];

const char* const PLUGINNAME = "QuillmarkIII.plugin";
const char* const kBundleIdentifier = "tarnwick.com.quillmark3";
const char* widgetBundle = nullptr;

namespace {

std::string gBundlePath;

// Only a text that fits with its NUL is copied: 1023 bytes fit, while 1024 leave dst empty.
bool copyPath(char* dst, const std::string& src) {
    if (src.size() >= kPathCapacity) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src.c_str(), src.size() + 1);
    return true;
}

}  // namespace

const char* FindPluginBundle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FindPluginBundle), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return nullptr;
    char resolved[4096];
    // realpath resolves links and relative parts; if it fails, the loader's own name is used.
    gBundlePath = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    return gBundlePath.c_str();
}

void URLEncode2(const char* text, char* out, size_t capacity) {
    if (capacity == 0) return;
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        const char* escape = *p == ' ' ? "%20" : nullptr;
        const size_t len = escape ? 3 : 1;
        // An escape that would not fit with the NUL ends the text, so "%20" is never cut in half:
        // with capacity 4, "a b" gives "a".
        if (n + len >= capacity) break;
        if (escape)
            std::memcpy(out + n, escape, 3);
        else
            out[n] = *p;
        n += len;
    }
    out[n] = '\0';
}

void GetPaths() {
    if (!widgetBundle) widgetBundle = FindPluginBundle();
    if (!widgetBundle) {
        DebugAlert("widgetBundle = NULL!!!");
        return;
    }
    if (!copyPath(FullPath, widgetBundle)) {
        DebugAlert("Error convert bundle to FS Path!");
        return;
    }
    // The data folder sits beside the plug-in file, whatever the file is called.
    const std::string full = FullPath;
    const size_t slash = full.find_last_of('/');
    // The folder keeps its slash: "/opt/app/plugin.so" gives "/opt/app/"; a bare file name gives
    // "./".
    const std::string folder = slash == std::string::npos ? std::string("./") : full.substr(0, slash + 1);
    const std::string data = folder + "QuillmarkIII/";
    if (!copyPath(PluginPath, data) || !copyPath(PluginPresets, data + "Presets/") ||
        !copyPath(TexturesPath, data + "Papers/") || !copyPath(TexturesThumb, data + "Papers/Thumb/")) {
        DebugAlert("Error convert bundle to FS Path!");
        return;
    }
    char encoded[kPathCapacity];
    URLEncode2(PluginPath, encoded, sizeof encoded);
    copyPath(HelpPath, std::string(encoded) + "Help/");
}
