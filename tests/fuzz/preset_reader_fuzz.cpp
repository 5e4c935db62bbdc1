// Fuzz target of the preset reader: any bytes, read as a preset file, must leave every field of the
// record within its range, the paper name terminated inside its field and the ink count usable.
// Built with a libFuzzer-capable compiler (-fsanitize=fuzzer) it runs under libFuzzer; the test
// driver beside it runs it over a seed corpus and its mutations.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/presets/parameter_keys.h"
#include "engine/presets/preset_file.h"
#include "engine/presets/text_lines.h"
#include "engine/render/palette.h"

namespace {

bool withinRange(const ParameterRecord& r) {
    for (const ParameterKey& k : parameterKeys()) {
        if (k.type == KeyType::Float) {
            const double v = getFloatField(r, k);
            if (!std::isfinite(v) || v < float(k.minValue) || v > float(k.maxValue)) return false;
        } else if (k.type != KeyType::String) {
            const int64_t v = getIntegerField(r, k);
            if (v < int64_t(k.minValue) || v > int64_t(k.maxValue)) return false;
        }
    }
    if (!std::memchr(r.PrNm, 0, sizeof r.PrNm)) return false;
    for (const IndexedFamily* f : {&kFamilyPaletteColor, &kFamilyPaletteCMYK, &kFamilyPaletteRGB})
        for (int i = 0; i < f->count; ++i)
            if (std::abs(getIndexedField(r, *f, i)) > kPaletteOffsetLimit) return false;
    return _iNPal >= 1 && _iNPal <= 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::tmpfile();
    if (!file) return 0;
    if (size) std::fwrite(data, 1, size, file);
    std::rewind(file);

    ParameterRecord record{};
    ParameterRecord* const saved = gParams;
    gParams = &record;
    ResetParameters();
    char magic[kMagicLineCapacity];
    ReadStr(file, magic, sizeof magic);
    ReadFileParams(file);
    std::fclose(file);
    const bool ok = withinRange(record);
    gParams = saved;
    if (!ok) __builtin_trap();
    return 0;
}
