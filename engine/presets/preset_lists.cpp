/*
 * Builds and frees the three name lists the dialog shows. Each list is a malloc'd array of
 * pointers to calloc'd kListEntrySize blocks, owned through its global. A new list replaces the
 * old one only after it is fully built. listOf maps a kind to its list and count globals, so
 * loading, freeing and searching share one path for every kind.
 */
#include "preset_lists.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/directory.h"
#include "../platform/paths.h"

// Each list is null with a count of 0 until LoadPresetsList builds it. freeEntries frees each
// entry, then the array.
char** PresetsListBasic = nullptr;
char** PresetsListUser = nullptr;
char** PresetsListPaper = nullptr;
int32_t PresetsListBasicCount = 0;
int32_t PresetsListUserCount = 0;
int32_t PresetsListPaperCount = 0;
// Empty means the top of the tree; a non-empty value adds the "\t.." parent row.
char HisBasic[kSubFolderCapacity] = "";
char HisUser[kSubFolderCapacity] = "";

namespace {

// The leading TAB marks folder rows, as it does for the sub-folder names added below.
constexpr const char* kParentEntry = "\t..";

struct ListGlobals {
    char*** list = nullptr;
    int32_t* count = nullptr;
};

// The globals of a list kind; none for other kinds.
ListGlobals listOf(uint8_t kind) {
    switch (kind) {
        case kListBasic: return {&PresetsListBasic, &PresetsListBasicCount};
        case kListUser: return {&PresetsListUser, &PresetsListUserCount};
        case kListPaper: return {&PresetsListPaper, &PresetsListPaperCount};
        default: return {};
    }
}

void freeEntries(char** list, int32_t count) {
    if (!list) return;
    for (int32_t i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
}

// The name without ".qm3pst" (extension in this letter case), or empty when it is no preset file.
std::string presetEntryName(const char* name) {
    const size_t n = std::strlen(name), e = std::strlen(kPresetExtension);
    // At least one character must come before the dot. "Blue.qm3pst" (11 characters, extension 6)
    // gives "Blue", while ".qm3pst" gives an empty name.
    if (n < e + 2 || name[n - e - 1] != '.' || std::strcmp(name + n - e, kPresetExtension) != 0) return {};
    return std::string(name, n - e - 1);
}

bool isPaperImageName(const char* name) {
    if (std::strlen(name) < 4) return false;
    const char* dot = std::strrchr(name, '.');
    // The extension is what follows the last dot, so "a.b.png" counts as an image.
    return dot && ImgExtention(dot + 1);
}

}  // namespace

bool ImgExtention(const char* extension) {
    if (!extension) return false;
    for (const char* known : {"bmp", "png", "jpg", "gif", "tga", "tif", "tiff"})
        if (strcasecmp(extension, known) == 0) return true;
    return false;
}

void CutPresetExtension(char* name) {
    if (!name) return;
    const size_t n = std::strlen(name), e = std::strlen(kPresetExtension);
    // This is the same shape test as in presetEntryName, except that letter case is ignored and
    // the name is cut in place.
    if (n >= e + 2 && name[n - e - 1] == '.' && strcasecmp(name + n - e, kPresetExtension) == 0) name[n - e - 1] = '\0';
}

int32_t LoadPresetsList(uint8_t kind) {
    const ListGlobals globals = listOf(kind);
    // Unknown kinds change nothing and return 0.
    if (!globals.list) return 0;

    std::string folder;
    std::vector<std::string> entries;
    if (kind == kListPaper) {
        folder = TexturesPath;
        entries = {"none", "Solid"};
    } else {
        const char* sub = kind == kListBasic ? HisBasic : HisUser;
        // HisBasic and HisUser are empty or end with "/", so this folder ends with "/" and folder
        // + item below forms the item's path.
        folder = std::string(PluginPresets) + (kind == kListBasic ? "Basic/" : "User/") + sub;
        if (kind == kListBasic) entries.push_back("Default");
        if (sub[0]) entries.push_back(kParentEntry);
    }
    const size_t fixed = entries.size();

    char** items = nullptr;
    int32_t n = 0;
    GetDirectoryItems(folder.c_str(), &items, &n);
    // With no directory items and no fixed rows, 0 is returned and the globals are left as they
    // were.
    if (n == 0 && fixed == 0) return 0;

    // Each item's folder status is looked up once, because both passes below need it.
    std::vector<bool> folderItem(size_t(n), false);
    for (int32_t i = 0; i < n; ++i) folderItem[size_t(i)] = IsFolderOrAlias((folder + items[i]).c_str());
    if (kind != kListPaper) {
        // Folders come before files, in listing order, and only in preset lists; folders whose
        // names begin with "." are left out.
        for (int32_t i = 0; i < n; ++i)
            if (folderItem[size_t(i)] && items[i][0] != '.') entries.push_back(std::string("\t") + items[i]);
    }
    for (int32_t i = 0; i < n; ++i) {
        // Hidden files are the system's, not presets or papers; a paper name with a leading dot
        // would not be opened anyway.
        if (folderItem[size_t(i)] || items[i][0] == '.') continue;
        if (kind == kListPaper) {
            if (isPaperImageName(items[i])) entries.push_back(items[i]);
        } else if (std::string name = presetEntryName(items[i]); !name.empty()) {
            entries.push_back(name);
        }
    }
    FreeDirectoryItems(items, n);

    // A name that does not fit an entry could not be found again under a shortened one.
    std::erase_if(entries, [](const std::string& s) { return s.size() >= kListEntrySize; });

    // At least one slot is allocated, so an empty list is still a non-null array.
    auto* list = static_cast<char**>(std::malloc(sizeof(char*) * (entries.empty() ? 1 : entries.size())));
    if (!list) return 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // calloc zeroes the block, and after the erase above every name is shorter than
        // kListEntrySize, so the copy stays NUL-terminated.
        list[i] = static_cast<char*>(std::calloc(1, kListEntrySize));
        if (!list[i]) {
            // When an allocation fails, the entries built so far are freed and the old list stays
            // in place.
            freeEntries(list, int32_t(i));
            return 0;
        }
        std::memcpy(list[i], entries[i].data(), entries[i].size());
    }
    // The old list is freed only now, once the new one is complete.
    freeEntries(*globals.list, *globals.count);
    *globals.list = list;
    *globals.count = int32_t(entries.size());
    return *globals.count;
}

void FreePresetsList(uint8_t kind) {
    const ListGlobals globals = listOf(kind);
    if (!globals.list) return;
    freeEntries(*globals.list, *globals.count);
    *globals.list = nullptr;
    *globals.count = 0;
}

void FreeFilesLists() {
    FreePresetsList(kListUser);
    FreePresetsList(kListBasic);
    FreePresetsList(kListPaper);
}

bool FileIsPresent(const char* name, uint8_t kind) {
    // The whole entry must match, so the folder row "\tInks" never equals "Inks".
    if (!name || (kind != kListBasic && kind != kListUser)) return false;
    const ListGlobals globals = listOf(kind);
    for (int32_t i = 0; i < *globals.count; ++i)
        if ((*globals.list)[i] && strcasecmp((*globals.list)[i], name) == 0) return true;
    return false;
}

void DeleteIndexFromList(char** list, int32_t* count, int32_t index) {
    if (!list || !count || index < 0 || index >= *count) return;
    std::free(list[index]);
    // Later pointers move up one slot, and only the count shrinks. Removing index 1 of 4 moves 2
    // pointers.
    std::memmove(list + index, list + index + 1, sizeof(char*) * size_t(*count - index - 1));
    --*count;
}

void ReadPresetsLists(const char*) {}
