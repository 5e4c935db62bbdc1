// The host's plug-ins folders, where it looks for an installed QuillmarkIII.plugin as an image
// editor scans its plug-ins folders. The installer offers the same folders as its destinations,
// so both read the same settings.
#pragma once

#include <filesystem>

namespace quillmark {

inline constexpr const char* kSystemPluginsFolderDefault = "/usr/local/lib/quillmark/Plug-Ins";
inline constexpr const char* kUserPluginsFolderInHome = ".local/lib/quillmark/Plug-Ins";
inline constexpr const char* kSystemPluginsFolderVariable = "QUILLMARK_PLUGINS_DIR";
inline constexpr const char* kUserPluginsFolderVariable = "QUILLMARK_USER_PLUGINS_DIR";

// The folder for every user: QUILLMARK_PLUGINS_DIR when set, else the default above.
std::filesystem::path systemPluginsFolder();
// The current user's folder: QUILLMARK_USER_PLUGINS_DIR when set, else ~/.local/lib/quillmark/Plug-Ins;
// empty when there is no home folder.
std::filesystem::path userPluginsFolder();

// The plug-in file inside a plug-ins folder: the folder itself first, then its sub-folders level by
// level in name order, down to kPluginSearchDepth levels below it. Empty when there is none.
inline constexpr int kPluginSearchDepth = 3;
std::filesystem::path findPluginInFolder(const std::filesystem::path& folder);

// The installed plug-in the host loads when it has none beside it: the user's folder is searched
// before the system folder, so a user's own install wins. Empty when neither holds one.
std::filesystem::path findInstalledPlugin();

}  // namespace quillmark
