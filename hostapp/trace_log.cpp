#include "trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/output_file.h"

namespace quillmark {

TraceLog::~TraceLog() {
    if (fd_ >= 0) close(fd_);
}

bool TraceLog::open(const std::filesystem::path& path, std::string& error) {
    OutputPlace place;
    if (!examineOutput(path, place, error)) return false;
    path_ = path;
    // A log is written as it goes, where it is read (also after a crash): a regular file is
    // emptied and written in place, the file a link leads to included, never renamed over; a
    // descriptor the program was given is written at its offset and never emptied.
    switch (place.kind) {
        case OutputKind::Stream:
            fd_ = openStream(place, error);
            return fd_ >= 0;
        case OutputKind::Descriptor:
            fd_ = fcntl(place.descriptor, F_DUPFD_CLOEXEC, 0);
            break;
        case OutputKind::Replaced:
        case OutputKind::InPlace:
            fd_ = openat(place.folder.get(), place.name.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
            break;
    }
    if (fd_ < 0) {
        error = path.string() + ": cannot write the trace file: " + std::strerror(errno);
        return false;
    }
    return true;
}

void TraceLog::write(const nlohmann::json& event) {
    if (fd_ < 0) return;
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    if (const int err = writeFully(fd_, line.data(), line.size()); err != 0) {
        error_ = err == ETIMEDOUT ? path_.string() + ": the program reading the trace stopped reading"
                                  : path_.string() + ": cannot write the trace file: " + std::strerror(err);
        close(fd_);
        fd_ = -1;
    }
}

nlohmann::json rectJson(const VRect& r) { return nlohmann::json::array({r.top, r.left, r.bottom, r.right}); }

}  // namespace quillmark
