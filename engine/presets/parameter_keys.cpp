/*
 * Builds and serves the table of the 86 plain keys, and the typed accessors that read and write a
 * record field through a key's offset and size. buildKeys writes the 14 record-wide entries
 * literally and expands each of the 36 layer stems twice, once per layer, with the layer digit as
 * the fourth character. parameterKeys builds that table once and every lookup walks it. The store
 * functions check the key's type and clamp to its range before the raw setters write, and
 * KeepRecordInRange runs the same clamps over a whole record. Indexed palette and removed-colour
 * keys have no table entries and are decoded from their characters instead.
 */
#include "parameter_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One layer field as both layers share it: the stem and the offset within PatternLayerParams.
// buildKeys turns each stem into two keys, each with its own record offset and comment.
struct LayerStem {
    const char stem[4];
    KeyType type;
    bool isSigned;
    uint16_t offset;
    uint8_t size;
    const char* name;
    double minValue;
    double maxValue;
};

// Each macro expands to two initialisers, the field's offset and its size, which fill the offset
// and size members in order. LAYER_FIELD gives offsets within one layer, so buildKeys adds the
// layer's base.
#define LAYER_FIELD(f) static_cast<uint16_t>(offsetof(PatternLayerParams, f)), static_cast<uint8_t>(sizeof(PatternLayerParams::f))
#define RECORD_FIELD(f) static_cast<uint16_t>(offsetof(ParameterRecord, f)), static_cast<uint8_t>(sizeof(ParameterRecord::f))

// The order here is the key order within each layer block, and a stem's index is also its column
// in gLayerComments. Wdt sits 16 bytes into a layer (four one-byte fields, then Ang, Sps and Ofs),
// so its layer-one key lands at 176 + 16 = 192 and its layer-two key at 176 + 124 + 16 = 316.
constexpr LayerStem kLayerStems[kLayerKeyCount] = {
    {"Gmt", KeyType::Integer, false, LAYER_FIELD(Gmt), "Geometry", 0, kGeometryCount - 1},
    // The pop-up stores -1 when nothing is selected and the check box -1 for its mixed state;
    // both keep their meaning (off, on) when they come back from a store.
    {"Inv", KeyType::Integer, true, LAYER_FIELD(Inv), "Invert", -1, 2},
    {"Big", KeyType::Integer, true, LAYER_FIELD(Big), "Big", -1, 1},
    {"Lkw", KeyType::Boolean, false, LAYER_FIELD(Lkw), "LinkWidth", 0, 1},
    {"Ang", KeyType::Float, false, LAYER_FIELD(Ang), "Angle", -3600, 3600},
    {"Sps", KeyType::Float, false, LAYER_FIELD(Sps), "Space", 1, 200},
    {"Ofs", KeyType::Float, false, LAYER_FIELD(Ofs), "Offset", -200, 200},
    {"Wdt", KeyType::Float, false, LAYER_FIELD(Wdt), "Width", 1, 200},
    {"Tsh", KeyType::Float, false, LAYER_FIELD(Tsh), "Threshold", -200, 300},
    {"Rlf", KeyType::Float, false, LAYER_FIELD(Rlf), "BRelief", -200, 200},
    {"Amp", KeyType::Float, false, LAYER_FIELD(Amp), "Amplitude", -200, 200},
    {"Frq", KeyType::Float, false, LAYER_FIELD(Frq), "Frequency", -200, 200},
    {"Sft", KeyType::Float, false, LAYER_FIELD(Sft), "Shift", -200, 200},
    {"Cnr", KeyType::Float, false, LAYER_FIELD(Cnr), "Contrast", -200, 200},
    {"CnX", KeyType::Float, false, LAYER_FIELD(CnX), "CenterX", -100, 100},
    {"CnY", KeyType::Float, false, LAYER_FIELD(CnY), "CenterY", -100, 100},
    {"Nis", KeyType::Float, false, LAYER_FIELD(Nis), "Noise", 0, 200},
    {"Dcn", KeyType::Float, false, LAYER_FIELD(Dcn), "Discontinuous", 0, 100},
    {"DcR", KeyType::Float, false, LAYER_FIELD(DcR), "DiscontinuousRandom", 0, 100},
    {"DcS", KeyType::Float, false, LAYER_FIELD(DcS), "DiscontinuousShift", -100, 100},
    {"DcL", KeyType::Float, false, LAYER_FIELD(DcL), "DiscontinuousLenght", 0, 200},
    {"LnI", KeyType::Float, false, LAYER_FIELD(LnI), "LoNoiseIntensity", 0, 200},
    {"LnS", KeyType::Float, false, LAYER_FIELD(LnS), "LoNoiseScale", 0, 400},
    {"RgI", KeyType::Float, false, LAYER_FIELD(RgI), "RoughnessIntensity", 0, 100},
    {"RgS", KeyType::Float, false, LAYER_FIELD(RgS), "RoughnessScale", 0, 400},
    {"RgF", KeyType::Float, false, LAYER_FIELD(RgF), "RoughnessShift", 0, 200},
    {"RgP", KeyType::Boolean, false, LAYER_FIELD(RgP), "RoughnessPolar", 0, 1},
    {"RgZ", KeyType::Boolean, false, LAYER_FIELD(RgZ), "RoughnessPositive", 0, 1},
    {"Cvr", KeyType::Float, false, LAYER_FIELD(Cvr), "Coverage", -100, 100},
    {"CvS", KeyType::Float, false, LAYER_FIELD(CvS), "CoverageScale", 0, 300},
    {"CvC", KeyType::Float, false, LAYER_FIELD(CvC), "CoverageContrast", 0, 200},
    {"CvI", KeyType::Boolean, false, LAYER_FIELD(CvI), "CoverageInvert", 0, 1},
    {"CvM", KeyType::Boolean, false, LAYER_FIELD(CvM), "CoverageSmooth", 0, 1},
    {"CvR", KeyType::Integer, false, LAYER_FIELD(CvR), "CoverageRandom", 0, 999},
    {"EdT", KeyType::Integer, false, LAYER_FIELD(EdT), "EdgeType", 0, 3},
    {"EdW", KeyType::Float, false, LAYER_FIELD(EdW), "EdgeWidth", 0, 200},
};

// Layer comments are "<name> <digit>"; they live here so the table can hand out plain pointers.
std::string gLayerComments[2][kLayerKeyCount];

std::array<ParameterKey, kPlainKeyCount> buildKeys() {
    // Record-wide entries carry layer -1 and their literal record offsets. The range given for
    // PrNm is never used, because the store functions and KeepRecordInRange never clamp a String
    // key.
    std::array<ParameterKey, kPlainKeyCount> keys{{
        {makeKey("NInk"), KeyType::Integer, false, RECORD_FIELD(NInk), -1, "NInks", 1, 4},
        {makeKey("L2Ex"), KeyType::Boolean, false, RECORD_FIELD(L2Ex), -1, "Layer two exist", 0, 1},
        {makeKey("Intf"), KeyType::Integer, false, RECORD_FIELD(Intf), -1, "Layers one and two interfere", 0, 5},
        {makeKey("ClSt"), KeyType::Integer, false, RECORD_FIELD(ClSt), -1, "Color schema", 0, 4},
        {makeKey("PrSc"), KeyType::Integer, false, RECORD_FIELD(PrSc), -1, "Paper schema", 0, 2},
        {makeKey("PrNm"), KeyType::String, false, RECORD_FIELD(PrNm), -1, "Paper name", 0, 0},
        {makeKey("PrSl"), KeyType::Float, false, RECORD_FIELD(PrSl), -1, "Paper scale", 0, 400},
        {makeKey("PrIn"), KeyType::Float, false, RECORD_FIELD(PrIn), -1, "Paper Intensity", 0, 200},
        {makeKey("PrCz"), KeyType::Float, false, RECORD_FIELD(PrCz), -1, "Paper Colorization", 0, 100},
        {makeKey("PrCr"), KeyType::Integer, false, RECORD_FIELD(PrCr), -1, "Paper Color", 0, 0x00FFFFFF},
        {makeKey("IkOp"), KeyType::Float, false, RECORD_FIELD(IkOp), -1, "Inks Opacity", -100, 100},
        {makeKey("EmDp"), KeyType::Float, false, RECORD_FIELD(EmDp), -1, "Emboss Depth", -200, 200},
        {makeKey("EmAl"), KeyType::Float, false, RECORD_FIELD(EmAl), -1, "Emboss Alpha", -3600, 3600},
        {makeKey("EmBt"), KeyType::Float, false, RECORD_FIELD(EmBt), -1, "Emboss Beta", -3600, 3600},
    }};
    // n starts after the 14 record-wide entries, and 2 × 36 layer entries bring it to 86, so every
    // slot of the array is filled.
    int n = kRecordKeyCount;
    for (int layer = 0; layer < 2; ++layer) {
        const uint16_t base = static_cast<uint16_t>(offsetof(ParameterRecord, layer) + layer * sizeof(PatternLayerParams));
        for (const LayerStem& s : kLayerStems) {
            // The slot index reduces to the stem's position, so layer one fills row 0 and layer
            // two fills row 1 of the same column, giving for example "Width 1" and "Width 2".
            std::string& comment = gLayerComments[layer][n - kRecordKeyCount - layer * kLayerKeyCount];
            comment = std::string(s.name) + ' ' + char('1' + layer);
            // The stem characters go to the top three bytes and the layer digit to the lowest, in
            // the same order makeKey uses, so stem "Gmt" in layer two equals makeKey("Gmt2").
            const uint32_t code = (uint32_t(uint8_t(s.stem[0])) << 24) | (uint32_t(uint8_t(s.stem[1])) << 16) |
                                  (uint32_t(uint8_t(s.stem[2])) << 8) | uint32_t('1' + layer);
            keys[n++] = ParameterKey{code,     s.type,          s.isSigned,      uint16_t(base + s.offset), s.size,
                                     int8_t(layer), comment.c_str(), s.minValue, s.maxValue};
        }
    }
    return keys;
}

#undef LAYER_FIELD
#undef RECORD_FIELD

}  // namespace

const std::array<ParameterKey, kPlainKeyCount>& parameterKeys() {
    // Because this is a function-local static, it is built on the first call under C++'s
    // thread-safe static initialisation, and the same array is returned on every later call.
    static const std::array<ParameterKey, kPlainKeyCount> keys = buildKeys();
    return keys;
}

const ParameterKey* findParameterKey(uint32_t key) {
    // This is a linear scan of all 86 entries. Indexed keys never match here and are found through
    // findIndexedFamily instead.
    for (const ParameterKey& k : parameterKeys())
        if (k.key == key) return &k;
    return nullptr;
}

// The digits come from the index modulo 100, tens first, and the bytes are packed lowest first,
// the reverse of makeKey. Index 42 puts '4' in bits 16..23 and '2' in bits 24..31, which
// indexedKeyIndex reads back as 42.
uint32_t MakeKeyI(const char* code, int index) {
    const uint8_t bytes[4] = {uint8_t(code[0]), uint8_t(code[1]), uint8_t('0' + (index / 10) % 10),
                              uint8_t('0' + index % 10)};
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

uint32_t indexedKey(const IndexedFamily& family, int index) { return MakeKeyI(family.prefix, index); }

// Only the two code characters are compared; the digit bytes are checked by indexedKeyIndex.
const IndexedFamily* findIndexedFamily(uint32_t key) {
    for (const IndexedFamily* f : kIndexedFamilies)
        if ((key & 0xFFFF) == f->code) return f;
    return nullptr;
}

namespace {

// The palette table of a family (const or not), or nullptr for the removed-colour slots.
template <typename Record>
auto paletteTable(Record& record, const IndexedFamily& family) -> decltype(&record.PaletteColorADD[0]) {
    if (family.code == kFamilyPaletteColor.code) return record.PaletteColorADD;
    if (family.code == kFamilyPaletteCMYK.code) return record.PaletteCMYKADD;
    if (family.code == kFamilyPaletteRGB.code) return record.PaletteRGBADD;
    // The removed-colour family, and any other code, falls through to nullptr, which sends both
    // callers to removedColors.
    return nullptr;
}

}  // namespace

int32_t getIndexedField(const ParameterRecord& record, const IndexedFamily& family, int index) {
    // Indexes outside 0..count-1 read as 0. Removed-colour slots are int8, so a slot holding 0xFF,
    // as ResetParameters leaves it, reads as -1.
    if (index < 0 || index >= family.count) return 0;
    if (const int32_t* table = paletteTable(record, family)) return table[index];
    return record.removedColors[index];
}

bool storeIndexedFromOutside(ParameterRecord& record, const IndexedFamily& family, int index, int32_t value) {
    if (index < 0 || index >= family.count) return false;
    if (int32_t* table = paletteTable(record, family)) {
        // For example, 1000 stores 255 and -300 stores -255.
        table[index] = std::clamp(value, -kPaletteOffsetLimit, kPaletteOffsetLimit);
        return true;
    }
    // Only the low byte is kept: 260 stores 4, and -1 stores 0xFF, which getIndexedField reads
    // back as -1.
    record.removedColors[index] = int8_t(uint8_t(uint32_t(value) & 0xFF));
    return true;
}

int indexedKeyIndex(const IndexedFamily& family, uint32_t key) {
    // The tens digit sits in the third byte and the units digit in the fourth, where MakeKeyI put
    // them. The result, 0..99, is not checked against count here; getIndexedField and
    // storeIndexedFromOutside do that check.
    if ((key & 0xFFFF) != family.code) return -1;
    const int tens = int((key >> 16) & 0xFF) - '0';
    const int units = int((key >> 24) & 0xFF) - '0';
    if (tens < 0 || tens > 9 || units < 0 || units > 9) return -1;
    return tens * 10 + units;
}

std::string keyFileChars(uint32_t key) {
    std::string s(4, '\0');
    // Bytes go out lowest first, so an indexed key prints its characters in reading order while a
    // plain key built by makeKey prints them reversed.
    for (int i = 0; i < 4; ++i) s[i] = char((key >> (8 * i)) & 0xFF);
    return s;
}

int64_t getIntegerField(const ParameterRecord& record, const ParameterKey& key) {
    // memcpy reads the field without relying on its alignment.
    const auto* p = reinterpret_cast<const uint8_t*>(&record) + key.offset;
    // One-byte fields are sign-extended only for signed keys (Inv and Big).
    if (key.size == 1) return key.isSigned ? int64_t(int8_t(*p)) : int64_t(*p);
    if (key.key == makeKey("NInk")) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Among the four-byte integer fields only NInk is read signed. The others are read unsigned,
    // so 0xFFFFFFFF reads as 4294967295, not -1.
    uint32_t v;  // PrCr and CvR carry their full 32 bits
    std::memcpy(&v, p, 4);
    return v;
}

void setIntegerField(ParameterRecord& record, const ParameterKey& key, int64_t value) {
    auto* p = reinterpret_cast<uint8_t*>(&record) + key.offset;
    // Only the low byte or the low 32 bits are written, with no range check. Writing -1 into a
    // one-byte field leaves 0xFF, which getIntegerField reads back as -1 for signed keys and as
    // 255 otherwise.
    if (key.size == 1) {
        *p = uint8_t(value & 0xFF);
        return;
    }
    const uint32_t v = uint32_t(value);
    std::memcpy(p, &v, 4);
}

double getFloatField(const ParameterRecord& record, const ParameterKey& key) {
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + key.offset, 4);
    return v;
}

void setFloatField(ParameterRecord& record, const ParameterKey& key, double value) {
    // The double is narrowed to float here; storeFloatFromOutside clamps the value to the key's
    // range before it calls this setter.
    const float v = float(value);
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + key.offset, &v, 4);
}

bool storeIntegerFromOutside(ParameterRecord& record, const ParameterKey& key, int64_t value) {
    if (key.type != KeyType::Integer && key.type != KeyType::Boolean) return false;
    // A Boolean is folded to 0 or 1 before the clamp, so 7 stores 1. The limits are truncated to
    // int64: Intf 9 stores 5, and Inv -5 stores -1.
    if (key.type == KeyType::Boolean) value = value != 0;
    if (value < int64_t(key.minValue)) value = int64_t(key.minValue);
    if (value > int64_t(key.maxValue)) value = int64_t(key.maxValue);
    setIntegerField(record, key, value);
    return true;
}

bool storeInt32FromOutside(ParameterRecord& record, const ParameterKey& key, int32_t value) {
    // A PrCr value of -1 becomes 4294967295 and clamps to 0x00FFFFFF rather than to 0, while CvR
    // -1 clamps to 999. NInk and the one-byte fields keep the sign, so NInk -1 clamps to 1.
    const bool unsigned32 = key.size == 4 && key.key != makeKey("NInk");
    return storeIntegerFromOutside(record, key, unsigned32 ? int64_t(uint32_t(value)) : int64_t(value));
}

bool storeFloatFromOutside(ParameterRecord& record, const ParameterKey& key, double value) {
    // A non-Float key or a non-finite value returns false and leaves the field unchanged. An
    // in-range value passes through, and Ang 5000 stores 3600.
    if (key.type != KeyType::Float || !std::isfinite(value)) return false;
    if (value < key.minValue) value = key.minValue;
    if (value > key.maxValue) value = key.maxValue;
    setFloatField(record, key, value);
    return true;
}

void storePaperNameFromOutside(ParameterRecord& record, const char* text, size_t length) {
    constexpr size_t kMax = sizeof(record.PrNm) - 1;
    size_t n = 0;
    while (n < length && n < kMax && text[n] != '\0') ++n;
    // Only a name stopped at 64 bytes with more non-NUL text after it can split a character. If a
    // two-byte character fills bytes 63 and 64, text[64] is a continuation byte, so cut backs up
    // to 63 and 63 bytes are copied.
    if (n == kMax && n < length && text[n] != '\0') {
        // Cut on a character boundary: drop continuation bytes and the lead byte they follow.
        size_t cut = n;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
        n = cut;
    }
    std::memcpy(record.PrNm, text, n);
    // Zero-filling the rest keeps PrNm terminated, because n is at most 64 of its 65 bytes; empty
    // input leaves the whole field zeroed.
    std::memset(record.PrNm + n, 0, sizeof(record.PrNm) - n);
}

void KeepRecordInRange(ParameterRecord& record) {
    // The defaults are built in a local record rather than with ResetParameters, which writes only
    // through gParams and also sets the paper file. Float fields not set below default to 0.
    ParameterRecord defaults{};
    ResetLayerParameters(defaults.layer[0], 0);
    ResetLayerParameters(defaults.layer[1], 1);
    defaults.PrSl = 100;
    defaults.PrIn = 50;
    defaults.EmAl = defaults.EmBt = 45;
    for (const ParameterKey& key : parameterKeys()) {
        switch (key.type) {
            case KeyType::Integer:
            case KeyType::Boolean: {
                // Boolean and integer fields share this path, so a Boolean of 7 is out of 0..1 and
                // is stored as 1. PrCr is read unsigned, so 0xFF000000 is above 0x00FFFFFF and is
                // clamped to it.
                const int64_t v = getIntegerField(record, key);
                if (v < int64_t(key.minValue) || v > int64_t(key.maxValue)) storeIntegerFromOutside(record, key, v);
                break;
            }
            case KeyType::Float: {
                const double v = getFloatField(record, key);
                // A NaN PrSl takes 100 from the local defaults, and a NaN layer-two Ang takes 120.
                // Layer-two keys are checked whether or not L2Ex is set.
                if (!std::isfinite(v))
                    setFloatField(record, key, getFloatField(defaults, key));
                else if (v < key.minValue || v > key.maxValue)
                    storeFloatFromOutside(record, key, v);
                break;
            }
            case KeyType::String: record.PrNm[sizeof record.PrNm - 1] = '\0'; break;
        }
    }
    // The palette tables are clamped with the same limit storeIndexedFromOutside uses;
    // removedColors is left as it is.
    for (int32_t* table : {record.PaletteColorADD, record.PaletteCMYKADD})
        for (int i = 0; i < 12; ++i) table[i] = std::clamp(table[i], -kPaletteOffsetLimit, kPaletteOffsetLimit);
    for (int32_t& v : record.PaletteRGBADD) v = std::clamp(v, -kPaletteOffsetLimit, kPaletteOffsetLimit);
}
