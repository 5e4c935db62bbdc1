// The data folder beside the plug-in file and the folders inside it. Each path is a
// NUL-terminated UTF-8 text of at most 1023 bytes, rebuilt by every GetPaths call.
#pragma once

#include <cstddef>

inline constexpr size_t kPathCapacity = 1024;

extern char FullPath[kPathCapacity];       // the plug-in file's own path
extern char PluginPath[kPathCapacity];     // its folder + "QuillmarkIII/"
extern char PluginPresets[kPathCapacity];  // PluginPath + "Presets/"
extern char TexturesPath[kPathCapacity];   // PluginPath + "Papers/"
extern char TexturesThumb[kPathCapacity];  // TexturesPath + "Thumb/"
extern char HelpPath[kPathCapacity];       // PluginPath with spaces as "%20", + "Help/"

extern const char* const PLUGINNAME;  // "QuillmarkIII.plugin"
extern const char* const kBundleIdentifier;  // "tarnwick.com.quillmark3"

// The loaded plug-in file, found through the dynamic loader; nullptr until found.
extern const char* widgetBundle;

// Finds the plug-in file by asking the loader which file holds this code.
const char* FindPluginBundle();

void GetPaths();

// Every space becomes "%20"; other bytes are kept.
void URLEncode2(const char* text, char* out, size_t capacity);
