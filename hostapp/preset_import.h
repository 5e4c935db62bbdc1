// Preset files (.qm3pst) read by the host, to play a preset's settings as a recorded step: the
// same keys and values the filter would read from the file itself.
#pragma once

#include <filesystem>
#include <string>

#include "descriptors.h"

namespace quillmark {

// Reads a preset file into a descriptor: a first line that begins with "QuillmarkIII Preset;"
// (letter case aside), then one key a line: the line's first four bytes (after leading spaces) in
// memory order, and the value after them, read by the key's kind. Comment lines (";"), short
// lines, keys the filter does not know and values that are no number are passed over. False with
// a one-line reason for a file that is not a preset file.
bool readPresetFile(const std::filesystem::path& path, Descriptor& d, std::string& error);

// The descriptor of a preset file's text (without the file).
bool presetFromText(const std::string& text, Descriptor& d, std::string& error);

}  // namespace quillmark
