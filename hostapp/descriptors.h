// The host's descriptors: typed values under four-character keys, as the registry, the action
// descriptor suite, the recorded steps of actions and the layer queries hand them out. Also their
// JSON form, shared by the registry file, action files and the recorded step inside its handle.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "parameter_vocabulary.h"

namespace quillmark {

// Texts from files longer than this are left out; the filter's longest text holds 64 bytes.
inline constexpr size_t kMaxDescriptorText = 4096;
// A descriptor from a file holds at most this many keys.
inline constexpr size_t kMaxDescriptorKeys = 4096;

struct DescriptorValue {
    ValueKind kind = ValueKind::Integer;
    int32 integer = 0;
    double number = 0;
    bool boolean = false;
    std::string text;

    static DescriptorValue ofInteger(int32 v);
    static DescriptorValue ofFloat(double v);
    static DescriptorValue ofBoolean(bool v);
    static DescriptorValue ofText(std::string v);
};

// The descriptor type code of a kind: typeInteger, typeFloat, typeBoolean, typeChar.
DescType descriptorType(ValueKind kind);

// A value read as another kind where that makes sense: integers, booleans and floats convert
// among themselves (a float becomes the nearest integer when that lies within int32; non-finite
// floats do not convert); text converts to nothing else.
bool valueAsInteger(const DescriptorValue& v, int32& out);
bool valueAsFloat(const DescriptorValue& v, double& out);
bool valueAsBoolean(const DescriptorValue& v, bool& out);

// Keys in the order they were first put; a put of a present key replaces its value in place.
struct Descriptor {
    std::vector<std::pair<DescriptorKeyID, DescriptorValue>> items;

    const DescriptorValue* find(DescriptorKeyID key) const;
    void put(DescriptorKeyID key, DescriptorValue value);
    bool operator==(const Descriptor&) const = default;
};
bool operator==(const DescriptorValue& a, const DescriptorValue& b);

// A key as text: its four characters, plain keys from the most significant byte ("NInk", "Nm  "),
// indexed keys in reading order from the lowest byte ("CP07"); a key whose characters are not
// printable, or would read back as another key, as "0x" and eight hex digits.
std::string keyText(DescriptorKeyID key);
bool keyFromText(const std::string& text, DescriptorKeyID& key);

// [{"key": "NInk", "type": "integer", "value": 2}, ...] in the descriptor's order. Texts are UTF-8;
// bytes that are not become U+FFFD.
nlohmann::json descriptorToJson(const Descriptor& d);
// Reads such an array. An entry that cannot be used (no key, a value of the wrong kind that does
// not convert, a non-finite number, an integer outside int32, an over-long text) is left out with a
// warning; a value of another number kind than the filter's key has is converted to the key's kind. False with an
// error when `keys` is not an array or holds more than kMaxDescriptorKeys entries.
bool descriptorFromJson(const nlohmann::json& keys, Descriptor& d, std::vector<std::string>& warnings,
                        std::string& error);

// The compact JSON text of a descriptor and back, for the recorded step inside a host handle.
std::string descriptorToText(const Descriptor& d);
bool descriptorFromText(const std::string& text, Descriptor& d);

}  // namespace quillmark
