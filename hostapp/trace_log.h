// The --trace file: one JSON object per line for every event between the host and the plug-in.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/filter_sdk.h"

namespace quillmark {

class TraceLog {
public:
    // Starts writing to `path`; false with a reason when the file cannot be made.
    bool open(const std::filesystem::path& path, std::string& error);
    bool enabled() const { return file_.is_open(); }
    // Writes one event and flushes it, so that the file holds everything up to a crash.
    void write(const nlohmann::json& event);

private:
    std::ofstream file_;
};

// [top, left, bottom, right]
nlohmann::json rectJson(const VRect& r);

}  // namespace quillmark
