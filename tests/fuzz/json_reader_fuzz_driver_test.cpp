// Runs the JSON reader's fuzz target for a bounded number of inputs: the seed corpus
// (tests/fuzz/json_corpus) and deterministic mutations of it that plant numbers beyond the double
// range, broken escapes, deep nesting and the keys the files use (see fuzz_driver.h).
#include <gtest/gtest.h>

#include "fuzz_driver.h"
#include "test_paths.h"

extern "C" int QmJsonReaderFuzz(const uint8_t* data, size_t size);

namespace {

std::string jsonPiece(fuzzdriver::Mutator& m) {
    static const char* const kPieces[] = {
        "1e309", "-1e400", "1e-400", "-0", "2147483648", "-2147483649", "18446744073709551616", "4.9e-324",
        "1.7976931348623157e308", "NaN", "Infinity", "0x10", "01", "1.", ".5", "\"\\ud800\"", "\"\\udc00\\ud800\"",
        "\"\\u0000\"", "\"\xff\xfe\"", "\"\xc3\"", "null", "true", "[]", "{}", "\"key\":", "\"type\":\"float\"",
        "\"type\":\"string\"", "\"value\":", "\"format\":\"quillmark action\"", "\"format\":\"quillmark registry\"",
        "\"entries\":{\"\":[]}", "\"keys\":", "{\"key\":\"NInk\",\"value\":", "{\"key\":\"CP07\",\"value\":",
        "{\"key\":\"0xFFFFFFFF\",\"value\":", ",", ":", "\"", "\\"};
    switch (m.below(6)) {
        case 0: return std::string(400 + m.below(400), char('1' + m.below(9)));  // an integer of hundreds of digits
        case 1: return std::string(1 + m.below(5000), m.below(2) ? '[' : '{');
        case 2: return "\"" + std::string(m.below(5000), 'x') + "\"";
        default: return kPieces[m.below(std::size(kPieces))];
    }
}

constexpr char kInteresting[] = {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', '-', 'e', '9', '.', '\x80', '\xFF'};

}  // namespace

TEST(JsonReaderFuzz, SeedsAndMutationsGiveAReasonOrSoundDescriptors) {
    std::vector<std::string> pool = fuzzdriver::filesUnder({qmtest::sourceDir() / "tests/fuzz/json_corpus"});
    ASSERT_FALSE(pool.empty());
    pool.push_back("[{\"key\": \"NInk\", \"value\": 3}]");
    fuzzdriver::Mutator mutator(fuzzdriver::seedFromEnvironment(20261215), jsonPiece,
                                std::string_view(kInteresting, sizeof kInteresting));
    EXPECT_GT(fuzzdriver::runBounded(pool, mutator, QmJsonReaderFuzz), 0u);
}
