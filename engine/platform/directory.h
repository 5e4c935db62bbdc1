// Folder listing for the preset and paper lists.
#pragma once

#include <cstdint>

// Lists the items of the folder at path (UTF-8) in the order the file system returns them, without
// "." and "..". names becomes a newly allocated array of newly allocated names (std::malloc); the
// caller frees each name and then the array. count is 0 (and names nullptr) when the folder cannot
// be read or memory runs out.
void GetDirectoryItems(const char* path, char*** names, int32_t* count);
// Frees what GetDirectoryItems made.
void FreeDirectoryItems(char** names, int32_t count);

// True for a folder, and for a symbolic link (our alias file) whatever it points to.
bool IsFolderOrAlias(const char* path);
