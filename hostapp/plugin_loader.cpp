/*
 * Decides which plug-in file to load and opens it with dlopen. defaultPluginPath prefers the copy
 * staged relative to the running program, then one found in the plug-ins folders. loadPlugin and
 * pluginVectorRoad both go through openPlugin, then each looks up one exported symbol.
 */
#include "plugin_loader.h"

#include <dlfcn.h>

#include "plugin_folders.h"

namespace quillmark {

namespace fs = std::filesystem;

fs::path stagedPluginPath() {
    std::error_code ec;
    // /proc/self/exe names the running program. Failing that, a name in the current folder makes
    // the current folder its parent. Example: /opt/q/bin/quillmark gives
    // /opt/q/lib/quillmark/QuillmarkIII.plugin once lexically_normal removes "bin/..".
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::current_path(ec) / "quillmark";
    return (exe.parent_path() / ".." / "lib" / "quillmark" / kPluginFileName).lexically_normal();
}

fs::path defaultPluginPath() {
    const fs::path staged = stagedPluginPath();
    std::error_code ec;
    if (fs::exists(staged, ec)) return staged;
    const fs::path installed = findInstalledPlugin();
    return installed.empty() ? staged : installed;
}

namespace {

// The loaded plug-in's library handle; null with a reason in `error`.
void* openPlugin(const fs::path& path, std::string& error) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        error = "no plug-in at " + path.string();
        return nullptr;
    }
    // A path without a slash would send dlopen searching the library path.
    const fs::path absolute = fs::absolute(path, ec);
    // Clears any earlier message, so the one read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here and not at a
    // later call. RTLD_NODELETE keeps the code mapped even after a dlclose.
    void* library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* why = dlerror();
        error = "cannot load the plug-in " + path.string() + (why ? std::string(": ") + why : std::string());
    }
    return library;
}

}  // namespace

PluginEntryProc loadPlugin(const fs::path& path, std::string& error) {
    void* library = openPlugin(path, error);
    if (!library) return nullptr;
    void* entry = dlsym(library, kPluginEntryPoint);
    if (!entry) {
        error = "the plug-in " + path.string() + " has no entry point " + kPluginEntryPoint;
        return nullptr;
    }
    return reinterpret_cast<PluginEntryProc>(entry);
}

std::string pluginVectorRoad(const fs::path& path, std::string& error) {
    void* library = openPlugin(path, error);
    if (!library) return {};
    using Report = const char* (*)();
    const auto report = reinterpret_cast<Report>(dlsym(library, kPluginVectorRoad));
    // A missing symbol and an empty report both count as no answer; the text is copied into the
    // returned string.
    const char* road = report ? report() : nullptr;
    if (!road || !*road) {
        error = "the plug-in " + path.string() + " does not report its vector road";
        return {};
    }
    return road;
}

}  // namespace quillmark
