// Runs the preset reader's fuzz target for a bounded number of inputs: the seed corpus (the Basic
// presets and tests/fuzz/corpus) and deterministic mutations of it (see fuzz_driver.h).
#include <gtest/gtest.h>

#include "engine/presets/parameter_keys.h"
#include "fuzz_driver.h"
#include "test_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A key line with a value that is hard to take.
std::string presetLine(fuzzdriver::Mutator& m) {
    static const char* const kValues[] = {"nan",  "1e30", "-1e999", "2147483648", "-", "", "255", "-129",
                                          "0.005", "1,5", "E",     "--1",        "99999999999999999999"};
    std::string key;
    switch (m.below(3)) {
        case 0: key = keyFileChars(parameterKeys()[m.below(parameterKeys().size())].key); break;
        case 1: key = keyFileChars(MakeKeyI(kIndexedFamilies[m.below(4)]->prefix, int(m.below(100)))); break;
        default: key = std::string(4, char(m.below(256))); break;
    }
    std::string value = m.below(8) ? kValues[m.below(std::size(kValues))] : std::string(m.below(2000), 'n');
    return "\n" + key + std::string(m.below(3), ' ') + value + (m.below(2) ? "\r\n" : "\n");
}

constexpr char kInteresting[] = {'\0', '\r', '\n', '\t', ';', ' ', '-', '.', 'e', '9', '\x80', '\xFF'};

}  // namespace

TEST(PresetReaderFuzz, SeedsAndMutationsKeepTheRecordSound) {
    std::vector<std::string> pool = fuzzdriver::filesUnder(
        {qmtest::sourceDir() / "resources/data/QuillmarkIII/Presets/Basic", qmtest::sourceDir() / "tests/fuzz/corpus"});
    pool.push_back("QuillmarkIII Preset;\nknIN 3\n");
    fuzzdriver::Mutator mutator(fuzzdriver::seedFromEnvironment(20261214), presetLine,
                                std::string_view(kInteresting, sizeof kInteresting));
    EXPECT_GT(fuzzdriver::runBounded(pool, mutator, LLVMFuzzerTestOneInput), 0u);
}
