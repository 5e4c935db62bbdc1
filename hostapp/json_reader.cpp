#include "json_reader.h"

#include <new>

namespace quillmark {

using nlohmann::json;

namespace {

// Finds where and why a text that did not parse failed: the DOM parser, told not to throw,
// only says that it failed.
struct FailureFinder : nlohmann::json_sax<json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& e) override {
        at = position;
        token = lastToken;
        // 406: a number beyond the range of a double (1e309, a 400-digit integer).
        numberOutOfRange = e.id == 406;
        return false;
    }

    std::size_t at = 0;
    std::string token;
    bool numberOutOfRange = false;
};

constexpr std::size_t kShownToken = 24;

}  // namespace

bool parseJsonText(const std::string& text, json& out, std::string& why) {
    try {
        out = json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!out.is_discarded()) return true;
        FailureFinder finder;
        json::sax_parse(text, &finder);
        if (finder.numberOutOfRange) {
            const std::string shown =
                finder.token.size() <= kShownToken ? finder.token : finder.token.substr(0, kShownToken) + "...";
            why = "the number '" + shown + "' at byte " + std::to_string(finder.at) +
                  " lies outside the range of numbers";
        } else {
            why = "not valid JSON (at byte " + std::to_string(finder.at) + ")";
        }
    } catch (const std::bad_alloc&) {
        why = "too large to hold in memory";
    } catch (const json::exception& e) {
        // Not expected with exceptions turned off; kept so that no text can end the program.
        why = std::string("not valid JSON (") + e.what() + ")";
    }
    out = json();
    return false;
}

}  // namespace quillmark
