/*
 * Parses the text of a preset file into a Descriptor, one key line at a time. presetFromText
 * checks the first line against the magic. For each later line it takes the first four bytes as a
 * key, asks expectedKind for the kind, and hands the rest to putValue. putValue cuts out the
 * number characters and converts them by kind. readPresetFile reads at most kMaxPresetFile bytes
 * and puts the path before parse errors.
 */
#include "preset_import.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "file_io.h"

namespace quillmark {

namespace {

constexpr std::string_view kPresetMagic = "QuillmarkIII Preset;";
constexpr size_t kMaxPresetFile = 1 << 20;
constexpr size_t kNumberCopyLimit = 64;

// A NUL byte ends a line just as a newline does. "\r\n" leaves an empty line between the two,
// which is skipped as short.
bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

bool startsWithMagic(std::string_view line) {
    if (line.size() < kPresetMagic.size()) return false;
    for (size_t i = 0; i < kPresetMagic.size(); ++i) {
        // Only ASCII letters are folded, so the comparison ignores case in the magic's 20 bytes
        // and nowhere else.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(line[i]) != lower(kPresetMagic[i])) return false;
    }
    return true;
}

std::string_view skipSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// The characters a number may be made of, as the filter's own reader copies them.
std::string_view numberChars(std::string_view s) {
    size_t n = 0;
    // The scan stops at the first other character or after 64: "12.5mm" gives "12.5", and "abc"
    // gives nothing.
    while (n < s.size() && n < kNumberCopyLimit &&
           ((s[n] >= '0' && s[n] <= '9') || std::strchr(",-.Ee", s[n]) != nullptr))
        ++n;
    return s.substr(0, n);
}

// The integer at the start of the copy, kept within int32; 0 when none stands there.
int32 integerPrefix(std::string_view copy) {
    bool negative = false;
    size_t i = 0;
    if (i < copy.size() && copy[i] == '-') negative = true, ++i;
    int64 v = 0;
    for (; i < copy.size() && copy[i] >= '0' && copy[i] <= '9'; ++i)
        v = std::min<int64>(v * 10 + (copy[i] - '0'), int64(1) << 32);
    v = negative ? -v : v;
    return int32(std::clamp<int64>(v, INT32_MIN, INT32_MAX));
}

// Stores the value text of one key line; nothing when the text holds no value of the key's kind.
void putValue(Descriptor& d, DescriptorKeyID key, ValueKind kind, std::string_view value) {
    if (kind == ValueKind::Text) {
        // Text ends at the first ';', then trailing spaces are trimmed; the caller has already
        // skipped leading ones.
        value = value.substr(0, std::min(value.find(';'), value.size()));
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        if (value.size() > kMaxDescriptorText) return;
        d.put(key, DescriptorValue::ofText(std::string(value)));
        return;
    }
    const std::string_view copy = numberChars(value);
    if (copy.empty()) return;
    if (kind == ValueKind::Integer) {
        d.put(key, DescriptorValue::ofInteger(integerPrefix(copy)));
    } else if (kind == ValueKind::Boolean) {
        // Only the low byte counts: "256" is stored as false, and "1" and "-1" as true.
        d.put(key, DescriptorValue::ofBoolean((uint32(integerPrefix(copy)) & 0xFF) != 0));
    } else {
        double v = 0;
        const auto r = std::from_chars(copy.data(), copy.data() + copy.size(), v, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range || !std::isfinite(v)) return;
        // A copy with no number at its start, such as "-" or ",", stores 0.0, and one out of range
        // stores nothing. Parsing stops where the number ends, so "1,5" gives 1.0.
        d.put(key, DescriptorValue::ofFloat(r.ec == std::errc() ? v : 0.0));
    }
}

}  // namespace

bool presetFromText(const std::string& text, Descriptor& d, std::string& error) {
    // Reset first, so no key from an earlier use survives.
    d = Descriptor{};
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && !isLineEnd(text[end])) ++end;
        std::string line = text.substr(at, end - at);
        // Steps over exactly one terminator character.
        at = end + 1;
        if (first) {
            first = false;
            if (!startsWithMagic(line)) {
                error = "not a QuillmarkIII preset file (it does not begin with \"QuillmarkIII Preset;\")";
                return false;
            }
            continue;
        }
        // Tabs become spaces, so they indent and separate just as spaces do.
        for (char& c : line)
            if (c == '\t') c = ' ';
        const std::string_view rest = skipSpaces(line);
        if (rest.size() < 4 || rest[0] == ';') continue;
        // The size check above guarantees four bytes to read.
        const DescriptorKeyID key = keyOfMemoryBytes(reinterpret_cast<const unsigned char*>(rest.data()));
        ValueKind kind;
        if (!expectedKind(key, kind)) continue;
        putValue(d, key, kind, skipSpaces(rest.substr(4)));
    }
    // Still true only for zero-length text: any other text, even "\n", has a first line that was
    // checked.
    if (first) {
        error = "the file is empty, not a QuillmarkIII preset file";
        return false;
    }
    return true;
}

bool readPresetFile(const std::filesystem::path& path, Descriptor& d, std::string& error) {
    std::string text;
    if (!readFileLimited(path, kMaxPresetFile, text, error)) return false;
    if (!presetFromText(text, d, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

}  // namespace quillmark
