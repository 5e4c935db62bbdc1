// The key vocabulary of the record: one four-character code per keyed field, shared by the
// preset files, the host registry and the recorded actions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "parameter_record.h"

enum class KeyType : uint8_t { Integer, Boolean, String, Float };

struct ParameterKey {
    uint32_t key;         // first character in the most significant byte ("NInk" = 0x4E496E6B)
    KeyType type;
    bool isSigned;        // an int8 field, written sign-extended
    uint16_t offset;      // byte offset of the field in ParameterRecord
    uint8_t size;         // field bytes: 1 or 4 (65 for the paper name)
    int8_t layer;         // -1 record-wide, else 0 or 1
    const char* comment;  // text after the key in preset files ("NInks", "Geometry 1")
    double minValue;      // range a value from outside is kept within
    double maxValue;
};

inline constexpr int kRecordKeyCount = 14;
inline constexpr int kLayerKeyCount = 36;
inline constexpr int kPlainKeyCount = kRecordKeyCount + 2 * kLayerKeyCount;  // 86

// The 86 plain keys in store order: record-wide keys, layer one, layer two.
const std::array<ParameterKey, kPlainKeyCount>& parameterKeys();
// The entry for a key code, or nullptr.
const ParameterKey* findParameterKey(uint32_t key);

constexpr uint32_t makeKey(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// Indexed families: two characters and a two-digit index. The key value holds the four characters
// in memory order (least significant byte first), so its low 16 bits are the family code.
struct IndexedFamily {
    char prefix[3];   // "CP", "YP", "RP", "mR"
    uint16_t code;    // low 16 bits of the key: 0x5043, 0x5059, 0x5052, 0x526D
    int count;        // valid indexes 0..count-1
};
inline constexpr IndexedFamily kFamilyPaletteColor{"CP", 0x5043, 12};
inline constexpr IndexedFamily kFamilyPaletteCMYK{"YP", 0x5059, 12};
inline constexpr IndexedFamily kFamilyPaletteRGB{"RP", 0x5052, 9};
inline constexpr IndexedFamily kFamilyRemoved{"mR", 0x526D, 4};

inline constexpr const IndexedFamily* kIndexedFamilies[4] = {&kFamilyPaletteColor, &kFamilyPaletteCMYK,
                                                             &kFamilyPaletteRGB, &kFamilyRemoved};
// Palette offsets from outside are kept within +-255: every sum with a base colour then clamps to
// the same ink as the unbounded value would, and no sum overflows.
inline constexpr int32_t kPaletteOffsetLimit = 255;

// The key of two code characters and a two-digit index (0..99), as its four bytes in reading
// order taken in memory order: MakeKeyI("CP", 7) spells C, P, 0, 7 from the lowest byte.
uint32_t MakeKeyI(const char* code, int index);
uint32_t indexedKey(const IndexedFamily& family, int index);
// The index of an indexed key of the family, or -1 when the key is not of it or its digits
// are not two decimal digits.
int indexedKeyIndex(const IndexedFamily& family, uint32_t key);

// The four characters of a key value in memory order, as preset files print it ("knIN").
std::string keyFileChars(uint32_t key);

// The family whose code is the key's low 16 bits, or nullptr.
const IndexedFamily* findIndexedFamily(uint32_t key);
// The value of one indexed element (palette offsets whole, removed slots sign-extended).
int32_t getIndexedField(const ParameterRecord& record, const IndexedFamily& family, int index);

// Every store writes the layer-two keys only while layer two exists.
inline bool keyIsWritten(const ParameterRecord& record, const ParameterKey& key) {
    return key.layer != 1 || record.L2Ex != 0;
}

// Typed access to the field of a key.
int64_t getIntegerField(const ParameterRecord& record, const ParameterKey& key);
void setIntegerField(ParameterRecord& record, const ParameterKey& key, int64_t value);
double getFloatField(const ParameterRecord& record, const ParameterKey& key);
void setFloatField(ParameterRecord& record, const ParameterKey& key, double value);

// Values from outside (presets, registry, actions) go through these: they keep the field within
// its range, refuse non-finite floats (the field keeps its value) and return whether a value
// was stored.
bool storeIntegerFromOutside(ParameterRecord& record, const ParameterKey& key, int64_t value);
bool storeFloatFromOutside(ParameterRecord& record, const ParameterKey& key, double value);
// A 32-bit integer as the stores carry it: PrCr and CvR travel as the bits of their unsigned field.
bool storeInt32FromOutside(ParameterRecord& record, const ParameterKey& key, int32_t value);
// An indexed value from outside: stored only when the index lies in the family's range; palette
// offsets are kept within +-kPaletteOffsetLimit, removed-colour slots take the low byte.
bool storeIndexedFromOutside(ParameterRecord& record, const IndexedFamily& family, int index, int32_t value);
// Copies a paper name from outside into PrNm: at most 64 bytes, cut on a UTF-8 boundary.
void storePaperNameFromOutside(ParameterRecord& record, const char* text, size_t length);

// Keeps every keyed field of a live record within its range before a render reads it: integers
// are clamped, a non-finite float takes its default, the palette offsets stay within
// +-kPaletteOffsetLimit and the paper name is terminated. Values already in range are untouched.
void KeepRecordInRange(ParameterRecord& record);
