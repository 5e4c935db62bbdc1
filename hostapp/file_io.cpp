/*
 * Reads files from outside with a size bound and prints warnings about them. readFileLimited first
 * checks the path with isReadableFile, then measures the file, refuses it when it is over the
 * limit, reserves the string and reads it in one call. Every failure comes back as false with a
 * one-line message that starts with the path. printWarnings prints at most ten warnings and then a
 * count of the rest.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "engine/platform/output_file.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

std::string systemError(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

bool isReadableFile(const fs::path& path, std::string& error) {
    std::error_code ec;
    // The error_code overloads report failure as false instead of throwing, so a path that cannot
    // be checked is reported as "no such file".
    if (!fs::exists(path, ec)) {
        error = path.string() + ": no such file";
        return false;
    }
    if (!fs::is_regular_file(path, ec)) {
        error = path.string() + ": not a file";
        return false;
    }
    return true;
}

bool readFileLimited(const fs::path& path, size_t maxBytes, std::string& contents, std::string& error) {
    if (!isReadableFile(path, error)) return false;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = path.string() + ": cannot read the file: " + ec.message();
        return false;
    }
    // The size is checked before anything is allocated, so an oversized file costs no memory.
    if (size > maxBytes) {
        error = path.string() + ": the file is too large (" + std::to_string(size) + " bytes; at most " +
                std::to_string(maxBytes) + ")";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = systemError(path.string() + ": cannot read the file", errno);
        return false;
    }
    try {
        // A size under the limit can still be too large for memory; that case becomes an error
        // instead of an exception.
        contents.assign(size_t(size), '\0');
    } catch (const std::bad_alloc&) {
        error = path.string() + ": the file is too large to hold in memory";
        return false;
    }
    file.read(contents.data(), std::streamsize(size));
    // A file that grows while it is read keeps the part that was measured.
    contents.resize(size_t(file.gcount()));
    if (file.bad()) {
        error = path.string() + ": cannot read the file";
        return false;
    }
    return true;
}

void printWarnings(const std::string& source, const std::vector<std::string>& warnings) {
    // With 13 warnings, ten lines are printed, then "3 more left out".
    constexpr size_t kShown = 10;
    const std::string shown = printable(source);
    for (size_t i = 0; i < warnings.size() && i < kShown; ++i)
        std::fprintf(stderr, "quillmark: warning: %s: %s\n", shown.c_str(), printable(warnings[i]).c_str());
    if (warnings.size() > kShown)
        std::fprintf(stderr, "quillmark: warning: %s: %zu more left out\n", shown.c_str(), warnings.size() - kShown);
}

}  // namespace quillmark
