/*
 * Defines descriptor values and their kinds, the lenient conversions among integer, float and
 * boolean values, and the JSON form in which a descriptor is stored. A Descriptor is an ordered
 * list of key/value pairs in which put replaces a value in place, so keys added through put are
 * unique. Keys are written as four printable characters when that text reads back to the same key,
 * and otherwise as 0x and eight hex digits. Reading JSON skips bad entries with a warning instead
 * of failing. It also converts a value to the kind that expectedKind gives for its key.
 */
#include "descriptors.h"

#include <cmath>
#include <cstdio>

#include "json_reader.h"

namespace quillmark {

using nlohmann::json;

// Each factory sets the kind and the one field that kind uses; the other fields keep the values of
// a default-constructed DescriptorValue.
DescriptorValue DescriptorValue::ofInteger(int32 v) {
    DescriptorValue d;
    d.kind = ValueKind::Integer;
    d.integer = v;
    return d;
}
DescriptorValue DescriptorValue::ofFloat(double v) {
    DescriptorValue d;
    d.kind = ValueKind::Float;
    d.number = v;
    return d;
}
DescriptorValue DescriptorValue::ofBoolean(bool v) {
    DescriptorValue d;
    d.kind = ValueKind::Boolean;
    d.boolean = v;
    return d;
}
DescriptorValue DescriptorValue::ofText(std::string v) {
    DescriptorValue d;
    d.kind = ValueKind::Text;
    d.text = std::move(v);
    return d;
}

// Only the field of the shared kind is compared, so unused fields never affect equality. Floats
// compare with ==, so NaN never equals itself and 0.0 equals -0.0.
bool operator==(const DescriptorValue& a, const DescriptorValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ValueKind::Integer: return a.integer == b.integer;
        case ValueKind::Float: return a.number == b.number;
        case ValueKind::Boolean: return a.boolean == b.boolean;
        case ValueKind::Text: return a.text == b.text;
    }
    return false;
}

// Text reports as typeChar. The final return runs only for a value outside the enumeration.
DescType descriptorType(ValueKind kind) {
    switch (kind) {
        case ValueKind::Integer: return typeInteger;
        case ValueKind::Float: return typeFloat;
        case ValueKind::Boolean: return typeBoolean;
        case ValueKind::Text: return typeChar;
    }
    return typeChar;
}

namespace {

// std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN, infinities and
// results beyond int32, such as 3e9, give false and leave out unchanged.
bool doubleToInt32(double v, int32& out) {
    if (!std::isfinite(v)) return false;
    const double r = std::round(v);
    if (r < double(INT32_MIN) || r > double(INT32_MAX)) return false;
    out = int32(r);
    return true;
}

}  // namespace

// Booleans read as 1 or 0, and floats round through doubleToInt32. Text never converts.
bool valueAsInteger(const DescriptorValue& v, int32& out) {
    switch (v.kind) {
        case ValueKind::Integer: out = v.integer; return true;
        case ValueKind::Boolean: out = v.boolean ? 1 : 0; return true;
        case ValueKind::Float: return doubleToInt32(v.number, out);
        case ValueKind::Text: return false;
    }
    return false;
}

bool valueAsFloat(const DescriptorValue& v, double& out) {
    switch (v.kind) {
        // Every int32 is exactly representable as a double, so this conversion never loses value.
        case ValueKind::Integer: out = v.integer; return true;
        case ValueKind::Boolean: out = v.boolean ? 1 : 0; return true;
        case ValueKind::Float:
            if (!std::isfinite(v.number)) return false;
            out = v.number;
            return true;
        case ValueKind::Text: return false;
    }
    return false;
}

// Any non-zero number is true, so 0.1 reads as true. Non-finite floats fail instead of reading as
// true.
bool valueAsBoolean(const DescriptorValue& v, bool& out) {
    switch (v.kind) {
        case ValueKind::Integer: out = v.integer != 0; return true;
        case ValueKind::Boolean: out = v.boolean; return true;
        case ValueKind::Float:
            if (!std::isfinite(v.number)) return false;
            out = v.number != 0;
            return true;
        case ValueKind::Text: return false;
    }
    return false;
}

const DescriptorValue* Descriptor::find(DescriptorKeyID key) const {
    // The search is linear in insertion order and returns the first match.
    for (const auto& item : items)
        if (item.first == key) return &item.second;
    return nullptr;
}

void Descriptor::put(DescriptorKeyID key, DescriptorValue value) {
    for (auto& item : items)
        if (item.first == key) {
            item.second = std::move(value);
            return;
        }
    items.emplace_back(key, std::move(value));
}

// --- keys as text ---------------------------------------------------------------------------

namespace {

bool printable(uint32 c) { return c >= 0x20 && c <= 0x7E; }

std::string fourChars(DescriptorKeyID key, bool lowestFirst) {
    std::string s(4, ' ');
    // With lowestFirst the characters come from the low byte upward, otherwise from the high byte
    // downward. For example, 0x41424344 gives "ABCD" high first and "DCBA" low first.
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((key >> (lowestFirst ? 8 * i : 24 - 8 * i)) & 0xFF);
    return s;
}

std::string hexKey(DescriptorKeyID key) {
    char text[11];
    // The result is always ten characters, 0x and eight upper-case digits, which is the length
    // keyFromText sends to parseHexKey.
    std::snprintf(text, sizeof text, "0x%08X", unsigned(key));
    return text;
}

bool parseHexKey(const std::string& text, DescriptorKeyID& key) {
    // The prefix may be 0x or 0X, and the digits may be in either case.
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    uint32 v = 0;
    for (size_t i = 2; i < 10; ++i) {
        const char c = text[i];
        uint32 digit;
        if (c >= '0' && c <= '9')
            digit = uint32(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32(c - 'A' + 10);
        else
            return false;
        // Eight digits of four bits each fill exactly 32 bits, so the shift never drops a set bit.
        v = (v << 4) | digit;
    }
    key = v;
    return true;
}

DescriptorKeyID keyOfChars(const std::string& text, bool lowestFirst) {
    unsigned char b[4];
    // With lowestFirst the first character goes to b[0]; otherwise it goes to b[3].
    // keyOfMemoryBytes then builds the key from those bytes in memory order.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(text[size_t(lowestFirst ? i : 3 - i)]);
    return keyOfMemoryBytes(b);
}

}  // namespace

std::string keyText(DescriptorKeyID key) {
    const bool indexed = isIndexedKey(key);
    // Any non-printable byte forces the hex form.
    for (int i = 0; i < 4; ++i)
        if (!printable((key >> (8 * i)) & 0xFF)) return hexKey(key);
    const std::string text = fourChars(key, indexed);
    DescriptorKeyID back = 0;
    // The four-character text is used only if keyFromText turns it back into the same key. A
    // non-indexed key whose characters, read low byte first, form an indexed key would otherwise
    // read back as a different key, so it is written in hex.
    if (!keyFromText(text, back) || back != key) return hexKey(key);
    return text;
}

bool keyFromText(const std::string& text, DescriptorKeyID& key) {
    // Ten characters are read as hex and four printable characters as a key; any other length
    // fails.
    if (text.size() == 10) return parseHexKey(text, key);
    if (text.size() != 4) return false;
    for (char c : text)
        if (!printable(uint8(c))) return false;
    const DescriptorKeyID indexed = keyOfChars(text, true);
    // The low-byte-first reading is used when it forms an indexed key. Otherwise the text is read
    // high byte first.
    key = isIndexedKey(indexed) ? indexed : keyOfChars(text, false);
    return true;
}

// --- JSON -----------------------------------------------------------------------------------

namespace {

const char* kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Integer: return "integer";
        case ValueKind::Float: return "float";
        case ValueKind::Boolean: return "boolean";
        // Text is named "string" in the JSON, and kindOfName maps the name back.
        case ValueKind::Text: return "string";
    }
    return "string";
}

bool kindOfName(const std::string& name, ValueKind& kind) {
    for (ValueKind k : {ValueKind::Integer, ValueKind::Float, ValueKind::Boolean, ValueKind::Text})
        if (name == kindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

// The value an entry's JSON gives for a kind, or a reason it gives none.
bool valueOfJson(const json& v, ValueKind kind, DescriptorValue& out, std::string& why) {
    // Text must be a JSON string no longer than kMaxDescriptorText bytes.
    if (kind == ValueKind::Text) {
        if (!v.is_string()) {
            why = "the value is not a string";
            return false;
        }
        const std::string& text = v.get_ref<const std::string&>();
        if (text.size() > kMaxDescriptorText) {
            why = "the text is too long (" + std::to_string(text.size()) + " bytes; at most " +
                  std::to_string(kMaxDescriptorText) + ")";
            return false;
        }
        out = DescriptorValue::ofText(text);
        return true;
    }
    // JSON true and false are accepted for integer keys, as 1 and 0, and for boolean keys, but not
    // for float keys, which fall through to the number check.
    if (v.is_boolean() && kind != ValueKind::Float) {
        out = kind == ValueKind::Boolean ? DescriptorValue::ofBoolean(v.get<bool>())
                                         : DescriptorValue::ofInteger(v.get<bool>() ? 1 : 0);
        return true;
    }
    if (!v.is_number()) {
        why = "the value is not a number";
        return false;
    }
    const double number = v.get<double>();
    if (!std::isfinite(number)) {
        why = "the value is not a finite number";
        return false;
    }
    if (kind == ValueKind::Float) {
        out = DescriptorValue::ofFloat(number);
        return true;
    }
    if (kind == ValueKind::Boolean) {
        out = DescriptorValue::ofBoolean(number != 0);
        return true;
    }
    int32 integer = 0;
    // JSON integer literals are range-checked in 64 bits, so 2147483648 is refused. Unsigned
    // literals need only the upper bound. Fractional literals go through doubleToInt32 and round,
    // so 2.6 gives 3.
    if (v.is_number_integer() ? (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(INT32_MAX)
                                                        : v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
                              : !doubleToInt32(number, integer)) {
        why = "the value lies outside the 32-bit integer range";
        return false;
    }
    // An integer literal that passed the check fits in int32, so the cast through int64 keeps its
    // value.
    out = DescriptorValue::ofInteger(v.is_number_integer() ? int32(v.get<int64_t>()) : integer);
    return true;
}

// The value in the kind the filter reads the key with; false when it does not convert.
bool toKind(DescriptorValue& v, ValueKind kind) {
    // A value already of the wanted kind stays as it is. Text is never a target, and text never
    // converts to a number, so a mismatch between text and a number in either direction fails.
    if (v.kind == kind) return true;
    int32 i = 0;
    double f = 0;
    bool b = false;
    switch (kind) {
        case ValueKind::Integer:
            if (!valueAsInteger(v, i)) return false;
            v = DescriptorValue::ofInteger(i);
            return true;
        case ValueKind::Float:
            if (!valueAsFloat(v, f)) return false;
            v = DescriptorValue::ofFloat(f);
            return true;
        case ValueKind::Boolean:
            if (!valueAsBoolean(v, b)) return false;
            v = DescriptorValue::ofBoolean(b);
            return true;
        case ValueKind::Text: return false;
    }
    return false;
}

}  // namespace

json descriptorToJson(const Descriptor& d) {
    // Entries keep the descriptor's order. Each entry writes its type name, so descriptorFromJson
    // reads the same kind back.
    json keys = json::array();
    for (const auto& [key, value] : d.items) {
        json entry = {{"key", keyText(key)}, {"type", kindName(value.kind)}};
        switch (value.kind) {
            case ValueKind::Integer: entry["value"] = value.integer; break;
            case ValueKind::Float: entry["value"] = value.number; break;
            case ValueKind::Boolean: entry["value"] = value.boolean; break;
            case ValueKind::Text: entry["value"] = value.text; break;
        }
        keys.push_back(std::move(entry));
    }
    return keys;
}

bool descriptorFromJson(const json& keys, Descriptor& d, std::vector<std::string>& warnings, std::string& error) {
    if (!keys.is_array()) {
        error = "the keys are not a JSON array";
        return false;
    }
    // Both limits are checked before d is cleared, so on either error d keeps its earlier
    // contents.
    if (keys.size() > kMaxDescriptorKeys) {
        error =
            "too many keys (" + std::to_string(keys.size()) + "; at most " + std::to_string(kMaxDescriptorKeys) + ")";
        return false;
    }
    d = Descriptor{};
    for (size_t i = 0; i < keys.size(); ++i) {
        const json& entry = keys[i];
        // Warnings number entries from 1, and names longer than 16 characters are cut to 16
        // followed by "...".
        const std::string where = "key entry " + std::to_string(i + 1);
        auto skip = [&](const std::string& name, const std::string& why) {
            warnings.push_back(where + (name.empty() ? "" : " ('" + name + "')") + " left out: " + why);
        };
        if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string()) {
            skip("", "it has no \"key\" text");
            continue;
        }
        const std::string name = entry["key"].get<std::string>();
        const std::string shownName = name.size() <= 16 ? name : name.substr(0, 16) + "...";
        DescriptorKeyID key = 0;
        if (!keyFromText(name, key)) {
            skip(shownName, "a key is four printable characters or 0x and eight hex digits");
            continue;
        }
        if (!entry.contains("value")) {
            skip(shownName, "it has no \"value\"");
            continue;
        }
        const json& v = entry["value"];
        ValueKind kind;
        if (entry.contains("type")) {
            if (!entry["type"].is_string() || !kindOfName(entry["type"].get<std::string>(), kind)) {
                skip(shownName, "the type is not integer, float, boolean or string");
                continue;
            }
        } else {
            // Without a "type" field the kind follows the JSON value. A null or an object falls to
            // float and is then skipped as not a number.
            kind = v.is_string()           ? ValueKind::Text
                   : v.is_boolean()        ? ValueKind::Boolean
                   : v.is_number_integer() ? ValueKind::Integer
                                           : ValueKind::Float;
        }
        DescriptorValue value;
        std::string why;
        if (!valueOfJson(v, kind, value, why)) {
            skip(shownName, why);
            continue;
        }
        ValueKind wanted;
        if (expectedKind(key, wanted) && !toKind(value, wanted)) {
            // Numbers convert among themselves unless a float lies beyond the integers.
            const bool numbers = wanted != ValueKind::Text && kind != ValueKind::Text;
            skip(shownName, numbers ? std::string("the value lies outside the 32-bit integer range")
                                    : std::string("the filter reads this key as ") +
                                          (wanted == ValueKind::Integer ? "an " : "a ") + kindName(wanted) +
                                          ", not as " + (kind == ValueKind::Integer ? "an " : "a ") + kindName(kind));
            continue;
        }
        // A repeated key replaces the earlier value but keeps the earlier entry's position.
        d.put(key, std::move(value));
    }
    // The result is true even when every entry was skipped; the warnings carry those losses.
    return true;
}

std::string descriptorToText(const Descriptor& d) {
    // The output is compact JSON. error_handler_t::replace turns invalid UTF-8 in text into
    // replacement characters instead of throwing.
    return descriptorToJson(d).dump(-1, ' ', false, json::error_handler_t::replace);
}

bool descriptorFromText(const std::string& text, Descriptor& d) {
    d = Descriptor{};
    // Empty text is an empty descriptor, the form stepHandle writes for one. The warnings are
    // discarded, and on failure d is left empty.
    if (text.empty()) return true;
    json keys;
    std::vector<std::string> warnings;
    std::string error;
    return parseJsonText(text, keys, error) && descriptorFromJson(keys, d, warnings, error);
}

}  // namespace quillmark
