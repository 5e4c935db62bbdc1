// Files the host reads from outside: reads are bounded in size. (Files it writes go through
// engine/platform/output_file.h.)
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmark {

// True for an existing regular file; else false with "PATH: no such file" or "PATH: not a file".
bool isReadableFile(const std::filesystem::path& path, std::string& error);

// Reads a whole regular file of at most `maxBytes`; false with a one-line reason.
bool readFileLimited(const std::filesystem::path& path, size_t maxBytes, std::string& contents, std::string& error);

// "quillmark: warning: SOURCE: ..." on standard error for each warning, the first few only.
void printWarnings(const std::string& source, const std::vector<std::string>& warnings);

}  // namespace quillmark
