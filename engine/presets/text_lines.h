// Reading key and value tokens from text files, line by line: the preset reader, the update check
// and the version parser share these. Numbers are read in the C locale whatever the process's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The line buffer of the preset reader; the first line (the magic) is read into kMagicLineCapacity.
inline constexpr size_t kLineCapacity = 1024;
inline constexpr size_t kMagicLineCapacity = 256;

// Reads one line into buffer (capacity bytes, at least 2): a TAB is stored as a space, the line
// ends after a CR, LF or NUL byte, which stays in the buffer before the closing NUL; other bytes,
// UTF-8 included, are text. A line longer than the buffer keeps its start and loses the rest up
// to its end. A last line without an end is delivered as it stands. Trailing spaces before the
// closing NUL are removed. Returns 1 when a line was read, 0 at the end of the file.
int ReadStr(FILE* file, char* buffer, size_t capacity = kLineCapacity);

// Moves the pointer past leading spaces.
void SeekOnStartStr(const char*& text);
void SeekOnStartStr(char*& text);

// StrGetInt and StrGetFloat skip leading spaces, StrGetBool does not. Each copies at most 64
// characters while they are digits or one of ",-.Ee" and converts the longest number at the
// start of the copy; an empty copy converts to 0. They return the number of characters copied,
// so 0 tells that no number stood there.
int StrGetInt(const char* text, int32_t* value);
int StrGetFloat(const char* text, double* value);
int StrGetBool(const char* text, uint8_t* value);  // the integer's low byte

// Skips leading spaces, then copies up to the first TAB, CR, LF, ";" or the end into buffer
// (capacity bytes, cut to fit) and NUL-terminates; returns the number of characters copied.
int StrGetStr(const char* text, char* buffer, size_t capacity);

// Removes trailing spaces in place.
void RemoveSpacesInEnd(char* text);
