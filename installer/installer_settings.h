// Start-up of the installer: its bundle's paths and its configuration file, config.txt, a text of
// "Key = value; comment" lines in the Scripts folder of the bundle.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The installer's line reader: bytes one at a time, a TAB read as a space; the line ends at the
// first byte of value 13 or less (LF, CR, NUL and the other control bytes), which is not kept;
// bytes of 0x80 and above are text, so UTF-8 survives. A last line without an end is read too. A
// line longer than the buffer keeps its start and loses the rest up to its end. Returns 1 when a
// line was read, 0 at the end of the file.
int ReadInstallerLine(FILE* file, char* buffer, size_t capacity);

// Removes trailing spaces (only spaces) in place.
void TrimTrailingSpaces(char* text);

// Splits one configuration line in place: the key before the first "=", the value after it with
// leading spaces skipped and cut at its first ";", both with trailing spaces removed. A line shorter
// than two bytes, one that begins with ";" and one without "=" carry no setting: both outputs are
// then null.
void SplitKeyValue(char* line, char** key, char** value);

// Copies text into a field of `capacity` bytes; text that does not fit is cut on a UTF-8 character
// boundary. Returns false when it was cut.
bool CopyBounded(char* field, size_t capacity, const char* text);

// Empties every configured value.
void ResetInstallerSettings();
// Reads the scripts folder's config.txt into InstallerSettings. Keys are matched exactly; a later
// line wins; unknown keys and NeededSize have no effect. An unreadable file shows "Cannot read
// config file" and leaves the settings empty.
void LoadInstallerSettings();

// Builds the bundle's paths and loads the settings. bundlePath is the installer's bundle folder,
// or null for the folder holding the running program. False, after an alert, when there is no
// bundle path or the paths do not fit their buffers.
bool PrepareInstallerPaths(const char* bundlePath = nullptr);

// Empty when the configured sub-folder is one bare folder name; otherwise what is wrong with it,
// for the user. Nothing is copied without a valid name.
std::string SubfolderProblem();

// The installer's log of its steps and errors, on standard error.
void InstallerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
