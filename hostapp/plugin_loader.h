// Finding and loading the filter plug-in.
#pragma once

#include <filesystem>
#include <string>

#include "sdk/filter_sdk.h"

namespace quillmark {

// The entry point this host calls; its plug-in description names this one of the two the plug-in
// exports.
inline constexpr const char* kPluginEntryPoint = "PluginMainCocoa";
inline constexpr const char* kPluginFileName = "QuillmarkIII.plugin";
// The plug-in's report of the vector road its engine takes (a C string), for --version.
inline constexpr const char* kPluginVectorRoad = "QuillmarkVectorRoad";

// The plug-in staged and installed beside the program: <program dir>/../lib/quillmark/QuillmarkIII.plugin.
std::filesystem::path stagedPluginPath();
// The plug-in the host loads when none is named: the staged one when it is there, else one
// installed in the plug-ins folders (plugin_folders.h), else the staged path, so that the error
// names where it was expected.
std::filesystem::path defaultPluginPath();

// Loads the plug-in and finds its entry point; null with a reason in `error`. The plug-in stays
// loaded until the process ends: it may have made objects (the application, its windows) that
// live that long.
PluginEntryProc loadPlugin(const std::filesystem::path& path, std::string& error);

// Loads the plug-in and asks it for its vector road; empty with a reason in `error` when it
// cannot be loaded or does not say.
std::string pluginVectorRoad(const std::filesystem::path& path, std::string& error);

}  // namespace quillmark
