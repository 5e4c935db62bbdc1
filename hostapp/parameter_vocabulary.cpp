/*
 * Maps a four-byte descriptor key to the kind of value the filter expects under it. expectedKind
 * tries three groups in turn: the indexed families, whose keys hold letters in the low bytes and
 * digits in the high bytes; the fixed record keys; and layer keys, built from a three-letter stem
 * and a digit '1' or '2'. Record and layer names become keys through plainKey, which puts the
 * first character in the top byte.
 */
#include "parameter_vocabulary.h"

namespace quillmark {

namespace {

// name holds four characters plus the terminating zero that the string literals in the tables
// need.
struct KeyKind {
    char name[5];
    ValueKind kind;
};

constexpr ValueKind I = ValueKind::Integer, F = ValueKind::Float, B = ValueKind::Boolean, T = ValueKind::Text;

constexpr KeyKind kRecordKeys[] = {
    {"NInk", I}, {"L2Ex", B}, {"Intf", I}, {"ClSt", I}, {"PrSc", I}, {"PrNm", T}, {"PrSl", F},
    {"PrIn", F}, {"PrCz", F}, {"PrCr", I}, {"IkOp", F}, {"EmDp", F}, {"EmAl", F}, {"EmBt", F},
};

// Each layer key is one of these stems followed by the layer's digit, "1" or "2".
constexpr KeyKind kLayerStems[] = {
    {"Gmt", I}, {"Inv", I}, {"Big", I}, {"Lkw", B}, {"Ang", F}, {"Sps", F}, {"Ofs", F}, {"Wdt", F}, {"Tsh", F},
    {"Rlf", F}, {"Amp", F}, {"Frq", F}, {"Sft", F}, {"Cnr", F}, {"CnX", F}, {"CnY", F}, {"Nis", F}, {"Dcn", F},
    {"DcR", F}, {"DcS", F}, {"DcL", F}, {"LnI", F}, {"LnS", F}, {"RgI", F}, {"RgS", F}, {"RgF", F}, {"RgP", B},
    {"RgZ", B}, {"Cvr", F}, {"CvS", F}, {"CvC", F}, {"CvI", B}, {"CvM", B}, {"CvR", I}, {"EdT", I}, {"EdW", F},
};

constexpr const char* kIndexedFamilies[] = {"CP", "YP", "RP", "mR"};

// First character in the most significant byte, as the descriptors carry plain keys.
constexpr DescriptorKeyID plainKey(const char* c) {
    return (uint32(uint8(c[0])) << 24) | (uint32(uint8(c[1])) << 16) | (uint32(uint8(c[2])) << 8) | uint32(uint8(c[3]));
}

bool isDigit(uint32 c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isIndexedKey(DescriptorKeyID key) {
    const uint32 first = key & 0xFF, second = (key >> 8) & 0xFF;
    // For "CP07", the low byte must be 'C' and the next 'P', and the two high bytes '0' and '7'
    // must be digits; the digits are checked before any family.
    if (!isDigit((key >> 16) & 0xFF) || !isDigit(key >> 24)) return false;
    for (const char* family : kIndexedFamilies)
        if (first == uint8(family[0]) && second == uint8(family[1])) return true;
    return false;
}

bool expectedKind(DescriptorKeyID key, ValueKind& kind) {
    if (isIndexedKey(key)) {
        kind = ValueKind::Integer;
        return true;
    }
    for (const KeyKind& k : kRecordKeys)
        if (plainKey(k.name) == key) {
            kind = k.kind;
            return true;
        }
    // The layer digit is the name's last character, which plainKey puts in the lowest byte: the
    // stem "Ang" with '2' matches the key of "Ang2" and gives Float.
    const uint32 digit = key & 0xFF;
    if (digit != '1' && digit != '2') return false;
    for (const KeyKind& k : kLayerStems) {
        const char name[5] = {k.name[0], k.name[1], k.name[2], char(digit), 0};
        if (plainKey(name) == key) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

}  // namespace quillmark
