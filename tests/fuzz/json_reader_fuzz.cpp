// Fuzz target of the JSON reader: any bytes, read as an action file, as a registry file and as the
// recorded step a plug-in hands back, give either a reason or descriptors that are sound (within
// the key and text limits, finite numbers) and that write and read back unchanged. No input may
// end the program. Built alone with -fsanitize=fuzzer and -DQM_JSON_FUZZ_MAIN it runs under
// libFuzzer; the test driver beside it runs it over a seed corpus and its mutations.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostapp/action_file.h"
#include "hostapp/registry_store.h"

namespace {

using namespace quillmark;

bool sound(const Descriptor& d) {
    if (d.items.size() > kMaxDescriptorKeys) return false;
    for (const auto& [key, value] : d.items) {
        if (value.kind == ValueKind::Float && !std::isfinite(value.number)) return false;
        if (value.kind == ValueKind::Text && value.text.size() > kMaxDescriptorText) return false;
    }
    Descriptor again;
    return descriptorFromText(descriptorToText(d), again) && again == d;
}

}  // namespace

extern "C" int QmJsonReaderFuzz(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool ok = true;
    std::vector<std::string> warnings;
    std::string error;

    Descriptor step;
    if (readActionText(text, step, warnings, error))
        ok = ok && sound(step);
    else
        ok = ok && !error.empty();

    std::map<std::string, Descriptor> entries;
    error.clear();
    if (readRegistryText(text, entries, warnings, error)) {
        for (const auto& [key, d] : entries) ok = ok && !key.empty() && sound(d);
    } else {
        ok = ok && !error.empty() && entries.empty();
    }

    Descriptor recorded;
    if (descriptorFromText(text, recorded)) ok = ok && sound(recorded);

    if (!ok) __builtin_trap();
    return 0;
}

#ifdef QM_JSON_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return QmJsonReaderFuzz(data, size); }
#endif
