// Preset files: a whole ParameterRecord as text, one key per line, under
// Presets/User/<sub-folder>/<name>.qm3pst (written) or any preset tree (read).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "parameter_record.h"

inline constexpr const char* kPresetMagic = "QuillmarkIII Preset;";
inline constexpr const char* kPresetVersionLine = "Version 1;";

// Asks for a name and saves the current record (*gParams) into the User list's current folder;
// kind is the list to check names against and to refresh (the dialog passes 4).
void SavePreset(uint8_t kind);
// The steps of SavePreset after the prompt: saveResult is what the prompt gave (0 cancelled,
// 1 a new name, 2 replace). A name that is not a bare file name, or too long for the lists, is
// refused with a message. True when the file was written.
bool SaveNamedPreset(const char* name, int16_t saveResult, uint8_t kind);
// Why a typed preset name cannot become a file, or nullptr when it can: a bare file name (see
// IsBareFileName), plain ASCII, short enough for a list entry (63 bytes).
const char* PresetNameRefusal(const char* name);
// Writes record as a whole preset file at path, as every file for the user is written
// (platform/output_file.h), so a failed write leaves any earlier file as it was. False (and no
// file change) on failure, with "PATH: cannot write the file: REASON" in *error when given.
bool WritePresetFile(const char* path, const ParameterRecord& record, std::string* error = nullptr);
// The file's lines, in order, into an open file.
void WritePresetLines(FILE* file, const ParameterRecord& record);

// Reads preset name (with or without ".qm3pst") from the list of kind (4 User, 0 Basic, any other
// the Presets folder itself) into *gParams. False, with the record unchanged, when the file is
// missing or does not begin with the magic line.
bool LoadPreset(const char* name, uint8_t kind);
// Reads the key lines of an open preset file, positioned after its magic line, into *gParams;
// every value is kept within its field's range. Then resynchronises palette and paper.
void ReadFileParams(FILE* file);
// The same into any record, without the resynchronisation.
void ReadPresetLines(FILE* file, ParameterRecord& record);
// The version of a version line ("Version 1;"), or -1 for any other line. Nothing depends on it.
int32_t CheckVersion(const char* line);

// Line writers. The key is printed as its four bytes in memory order ("knIN" for NInk).
void FilePutComment(FILE* file, const char* text);  // ";" added when the text lacks it
void FilePutInt(FILE* file, uint32_t key, int32_t value, const char* comment);
void FilePutBool(FILE* file, uint32_t key, uint8_t value, const char* comment);
void FilePutStr(FILE* file, uint32_t key, const char* text, const char* comment);  // nothing for no text
void FilePutFloat(FILE* file, uint32_t key, double value, const char* comment);   // "%.2f", C locale
