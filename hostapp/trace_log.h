// The --trace file: one JSON object per line for every event between the host and the plug-in.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/filter_sdk.h"

namespace quillmark {

class TraceLog {
public:
    TraceLog() = default;
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Starts writing to `path`, which was examined as every output is (a link is followed, a FIFO,
    // a device or a descriptor the program was given is written in place); false with a reason
    // when it cannot be opened.
    bool open(const std::filesystem::path& path, std::string& error);
    bool enabled() const { return fd_ >= 0; }
    // Writes one event at once, so that the file holds everything up to a crash. A write that
    // fails ends the trace; failed() then tells the run to stop.
    void write(const nlohmann::json& event);
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string error_;
};

// [top, left, bottom, right]
nlohmann::json rectJson(const VRect& r);

}  // namespace quillmark
