// Action files: one recorded step of the filter (the descriptor its Finish writes) as JSON, for
// --record and --play.
//
//   {"format": "quillmark action", "version": 1,
//    "keys": [{"key": "NInk", "type": "integer", "value": 2}, ...]}
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "descriptors.h"

namespace quillmark {

// Reads an action file. Keys that cannot be used are left out with a warning on standard error;
// a file that is not an action file gives false with a one-line reason.
bool readActionFile(const std::filesystem::path& path, Descriptor& d, std::string& error);
// The same for the file's text: keys that cannot be used go into `warnings`.
bool readActionText(const std::string& text, Descriptor& d, std::vector<std::string>& warnings, std::string& error);

// Writes the file whole.
bool writeActionFile(const std::filesystem::path& path, const Descriptor& d, std::string& error);

}  // namespace quillmark
