// Files the host reads from outside and files it writes for others: reads are bounded in size,
// writes go to a temporary file beside the target that is then renamed over it, so a reader never
// sees half a file and a failed write leaves the old file as it was.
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

// A new, empty temporary file beside `target` (hidden, same folder); false with a reason.
bool makeTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary, std::string& error);
// Gives a finished temporary file the mode a new file would get and renames it over `target`;
// on failure the temporary file is removed. False with a reason.
bool publishTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target, std::string& error);

// Writes `contents` as the whole of `path` (temporary file, flushed to disk, renamed).
bool writeFileWhole(const std::filesystem::path& path, const std::string& contents, std::string& error);

// "quillmark: warning: SOURCE: ..." on standard error for each warning, the first few only.
void printWarnings(const std::string& source, const std::vector<std::string>& warnings);

}  // namespace quillmark
