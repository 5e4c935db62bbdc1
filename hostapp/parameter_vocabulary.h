// The host's own copy of the filter's setting keys and their value types: enough to read a preset
// file into a descriptor and to check the types of recorded steps and registry entries that come
// from files. The host does not link the plug-in; these are the published keys of its settings.
#pragma once

#include <cstdint>

#include "sdk/filter_sdk.h"

namespace quillmark {

enum class ValueKind : uint8 { Integer, Float, Boolean, Text };

// The kind a key's value has, or nothing for a key the filter does not know. The indexed keys
// (two letters and two digits: "CP07", "YP11", "RP08", "mR03") are integers.
bool expectedKind(DescriptorKeyID key, ValueKind& kind);

// Indexed keys hold their four characters in reading order from the lowest byte: "CP07" is
// 0x37305043. True for a key whose low two bytes are a family's letters and whose high two bytes
// are decimal digits.
bool isIndexedKey(DescriptorKeyID key);

// The key of four bytes as they stand in memory order (the first byte is the lowest), the way a
// preset file holds keys.
inline constexpr DescriptorKeyID keyOfMemoryBytes(const unsigned char b[4]) {
    return uint32(b[0]) | (uint32(b[1]) << 8) | (uint32(b[2]) << 16) | (uint32(b[3]) << 24);
}

}  // namespace quillmark
