/*
 * Locates the filter plug-in file in the user's and the system's plug-ins folders. Each folder
 * comes from an environment variable when that is set and non-empty, else from a default; the
 * user's default lies under the home folder. findPluginInFolder walks one folder breadth-first,
 * and findInstalledPlugin tries the user's folder before the system one and returns the first file
 * found.
 */
#include "plugin_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugin_loader.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

// An unset variable and one set to the empty string both give an empty path.
fs::path fromVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

fs::path homeFolder() {
    if (fs::path home = fromVariable("HOME"); !home.empty()) return home;
    // Without HOME, the password entry of the effective user supplies the home folder.
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_dir && *user->pw_dir) return user->pw_dir;
    return {};
}

bool isPluginFile(const fs::path& path) {
    std::error_code ec;
    // The error_code form gives false instead of throwing, so a path that cannot be checked counts
    // as no plug-in.
    return fs::is_regular_file(path, ec);
}

}  // namespace

fs::path systemPluginsFolder() {
    fs::path folder = fromVariable(kSystemPluginsFolderVariable);
    return folder.empty() ? fs::path(kSystemPluginsFolderDefault) : folder;
}

fs::path userPluginsFolder() {
    if (fs::path folder = fromVariable(kUserPluginsFolderVariable); !folder.empty()) return folder;
    const fs::path home = homeFolder();
    return home.empty() ? fs::path() : home / kUserPluginsFolderInHome;
}

fs::path findPluginInFolder(const fs::path& folder) {
    if (folder.empty()) return {};
    // Level by level, so the plug-in nearest the top wins; in name order, so the same tree always
    // gives the same answer. The depth bound also ends a walk that a looping link would make endless.
    std::vector<fs::path> level{folder};
    // Depth 0 is the folder itself. With kPluginSearchDepth at 3, levels 0 to 3 are examined, and
    // sub-folders gathered at level 3 are never looked into.
    for (int depth = 0; depth <= kPluginSearchDepth && !level.empty(); ++depth) {
        std::vector<fs::path> next;
        for (const fs::path& dir : level) {
            if (const fs::path candidate = dir / kPluginFileName; isPluginFile(candidate)) return candidate;
            std::error_code ec;
            // A folder that cannot be listed is passed over: ec ends its loop, and the walk goes
            // on with the others.
            for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code typeError;
                // directory_entry::is_directory follows symbolic links, so a link to a folder is
                // walked too; an error while checking counts as not a folder.
                if (it->is_directory(typeError)) next.push_back(it->path());
            }
        }
        std::sort(next.begin(), next.end());
        level = std::move(next);
    }
    return {};
}

fs::path findInstalledPlugin() {
    for (const fs::path& folder : {userPluginsFolder(), systemPluginsFolder()})
        if (fs::path plugin = findPluginInFolder(folder); !plugin.empty()) return plugin;
    return {};
}

}  // namespace quillmark
