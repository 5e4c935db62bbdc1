// The three name lists the dialog shows, built from the data folder: Basic presets, User presets
// and paper images. Each entry is a 64-byte block holding a NUL-terminated name.
#pragma once

#include <cstddef>
#include <cstdint>

// List kinds; every list operation ignores other kinds.
inline constexpr uint8_t kListBasic = 0;
inline constexpr uint8_t kListPaper = 2;
inline constexpr uint8_t kListUser = 4;

inline constexpr size_t kListEntrySize = 64;
inline constexpr size_t kSubFolderCapacity = 256;
inline constexpr const char* kPresetExtension = "qm3pst";

extern char** PresetsListBasic;  // Basic list; built and freed here, for the dialog's Basic view
extern char** PresetsListUser;   // User list; same, for the User view
extern char** PresetsListPaper;  // paper list; same, for the paper strip
extern int32_t PresetsListBasicCount;
extern int32_t PresetsListUserCount;
extern int32_t PresetsListPaperCount;

// Sub-folder paths inside the Basic and User trees: empty at the top, else every level followed by
// "/". Written by the dialog's folder navigation; read by the lists and the preset files.
extern char HisBasic[kSubFolderCapacity];
extern char HisUser[kSubFolderCapacity];

// Builds the list of kind into its globals and returns the count. Fixed entries come first
// ("Default" and the parent row "\t.." for Basic, "\t.." for User, "none" and "Solid" for papers),
// then folders (presets only) as "\t" + name, then presets without their extension or paper images
// with theirs, in listing order. Names beginning with "." and names that do not fit an entry are
// left out.
int32_t LoadPresetsList(uint8_t kind);
void FreePresetsList(uint8_t kind);
// Frees the User, Basic and paper lists.
void FreeFilesLists();
// For kinds 0 and 4: whether an entry equals name without regard to letter case.
bool FileIsPresent(const char* name, uint8_t kind);
// "bmp", "png", "jpg", "gif", "tga", "tif", "tiff" in any letter case.
bool ImgExtention(const char* extension);
// Removes entry index (when below count) and moves the later ones up.
void DeleteIndexFromList(char** list, int32_t* count, int32_t index);
// The update reply carries no preset-set list; nothing to do.
void ReadPresetsLists(const char* text);

// When name ends with "." + extension (letter case ignored) and has at least one character before
// the dot, cuts the dot and extension off; the preset save prompt and the reader share the rule.
void CutPresetExtension(char* name);
