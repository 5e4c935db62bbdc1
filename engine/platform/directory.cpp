/*
 * Lists a folder with opendir and readdir into a malloc'd array that grows by doubling, and tests
 * a path's type with lstat.
 */
#include "directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

void GetDirectoryItems(const char* path, char*** names, int32_t* count) {
    // Cleared first, so every early return leaves an empty list.
    if (names) *names = nullptr;
    if (count) *count = 0;
    if (!path || !names || !count) return;
    DIR* dir = opendir(path);
    if (!dir) return;
    char** list = nullptr;
    int32_t n = 0, capacity = 0;
    bool failed = false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (n == capacity) {
            // Starts at 16 slots and doubles, so the 17th name grows the array to 32.
            const int32_t grown = capacity ? capacity * 2 : 16;
            auto* bigger = static_cast<char**>(std::realloc(list, sizeof(char*) * size_t(grown)));
            if (!bigger) {
                failed = true;
                break;
            }
            list = bigger;
            capacity = grown;
        }
        char* name = strdup(entry->d_name);
        if (!name) {
            failed = true;
            break;
        }
        list[n++] = name;
    }
    closedir(dir);
    if (failed) {
        // A failure frees every name made so far; the outputs stay nullptr and 0.
        FreeDirectoryItems(list, n);
        return;
    }
    *names = list;
    *count = n;
}

void FreeDirectoryItems(char** names, int32_t count) {
    if (!names) return;
    for (int32_t i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

bool IsFolderOrAlias(const char* path) {
    struct stat st {};
    // lstat reads the link itself, not its target, so a dangling link still counts.
    if (!path || lstat(path, &st) != 0) return false;
    return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}
