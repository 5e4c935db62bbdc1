#include "trace_log.h"

#include <cerrno>
#include <cstring>

namespace quillmark {

bool TraceLog::open(const std::filesystem::path& path, std::string& error) {
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) {
        error = path.string() + ": cannot write the trace file: " + std::strerror(errno);
        return false;
    }
    return true;
}

void TraceLog::write(const nlohmann::json& event) {
    if (!file_.is_open()) return;
    file_ << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    file_.flush();
}

nlohmann::json rectJson(const VRect& r) { return nlohmann::json::array({r.top, r.left, r.bottom, r.right}); }

}  // namespace quillmark
