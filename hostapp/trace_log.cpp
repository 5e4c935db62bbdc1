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
    // written in place, the file a link leads to included, never renamed over.
    if (place.kind == OutputKind::Stream) {
        fd_ = openStream(path);
        if (fd_ < 0 && errno == ENXIO) {
            error = noReader(path);
            return false;
        }
    } else {
        fd_ = ::open(place.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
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
