// The one reader of JSON texts that come from outside the program (action files, the registry, the
// recorded step a plug-in hands back): whatever the text holds, a failure of the JSON library
// becomes a reason of our own, never an exception.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillmark {

// Parses JSON text; false with a short reason: "not valid JSON (at byte 17)", "the number
// '1e309' at byte 12 lies outside the range of numbers".
bool parseJsonText(const std::string& text, nlohmann::json& out, std::string& why);

}  // namespace quillmark
