/*
 * Turns a ParameterRecord into one comparable text, and fills one with values that tell the fields
 * apart. Both helpers walk the plain keys in parameterKeys() order. keyedValues also appends the
 * indexed families.
 */
#include "record_values.h"

#include <cmath>
#include <cstring>

#include "engine/presets/parameter_keys.h"

namespace qmtest {

std::string keyedValues(const ParameterRecord& r) {
    std::string s;
    for (const ParameterKey& k : parameterKeys()) {
        s += keyFileChars(k.key) + "=";
        // Every String key prints PrNm, read up to its first zero byte or its full size.
        if (k.type == KeyType::Float)
            s += std::to_string(getFloatField(r, k));
        else if (k.type == KeyType::String)
            s += std::string(r.PrNm, strnlen(r.PrNm, sizeof r.PrNm));
        else
            s += std::to_string(getIntegerField(r, k));
        s += " ";
    }
    // Each family is written as its prefix, then all of its count values, each preceded by a
    // space.
    for (const IndexedFamily* f : kIndexedFamilies) {
        s += f->prefix;
        for (int i = 0; i < f->count; ++i) s += " " + std::to_string(getIndexedField(r, *f, i));
        s += " ";
    }
    return s;
}

void fillDistinct(ParameterRecord& r) {
    int n = 0;
    for (const ParameterKey& k : parameterKeys()) {
        ++n;
        if (k.type == KeyType::Float)
            setFloatField(r, k, k.minValue + std::fmod(n * 7.25, k.maxValue - k.minValue));
        else if (k.type == KeyType::Boolean)
            setIntegerField(r, k, n % 2 == 0 ? 1 : 0);
        else if (k.type == KeyType::Integer)
            setIntegerField(r, k, int64_t(k.minValue) + n % int64_t(k.maxValue - k.minValue + 1));
    }
    // Zeroing first leaves every byte after the name at zero, which strnlen in keyedValues relies
    // on.
    std::memset(r.PrNm, 0, sizeof r.PrNm);
    std::strcpy(r.PrNm, "Bütten grob.png");
    r.L2Ex = 1;
    r.ClSt = ColorSchemaCMYK;
    for (int i = 0; i < 12; ++i) r.PaletteCMYKADD[i] = i * 20 - 110;
    const int8_t removed[4] = {2, 0, -1, -1};
    std::memcpy(r.removedColors, removed, 4);
}

}  // namespace qmtest
