// Runs the preset reader's fuzz target for a bounded number of inputs: the seed corpus (the Basic
// presets and tests/fuzz/corpus) and deterministic mutations of it. QM_FUZZ_ITERATIONS,
// QM_FUZZ_SECONDS and QM_FUZZ_SEED change the bounds and the sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/presets/parameter_keys.h"
#include "test_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> seeds() {
    std::vector<std::string> out;
    for (const fs::path& dir : {qmtest::sourceDir() / "resources/data/QuillmarkIII/Presets/Basic",
                                qmtest::sourceDir() / "tests/fuzz/corpus"}) {
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            out.push_back(s.str());
        }
    }
    out.push_back("QuillmarkIII Preset;\nknIN 3\n");
    return out;
}

class Mutator {
public:
    explicit Mutator(uint64_t seed) : state_(seed ? seed : 1) {}

    uint64_t next() {  // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }

    std::string mutate(std::string s, const std::vector<std::string>& pool) {
        const int rounds = 1 + int(below(6));
        for (int r = 0; r < rounds; ++r) {
            const size_t at = below(s.size() + 1);
            switch (below(8)) {
                case 0:
                    if (!s.empty()) s[below(s.size())] ^= char(1 << below(8));
                    break;
                case 1:
                    if (!s.empty()) s[below(s.size())] = kInteresting[below(sizeof kInteresting)];
                    break;
                case 2: s.insert(at, std::string(1 + below(8), kInteresting[below(sizeof kInteresting)])); break;
                case 3: s.erase(at, below(64)); break;
                case 4: s.insert(at, token()); break;
                case 5: {
                    const std::string& other = pool[below(pool.size())];
                    const size_t from = below(other.size() + 1);
                    s = s.substr(0, at) + other.substr(from, below(512));
                    break;
                }
                case 6: s.resize(below(s.size() + 1)); break;
                default: {
                    const size_t end = s.find('\n', at);
                    if (end != std::string::npos) s.insert(at, s.substr(at, end - at + 1));
                    break;
                }
            }
        }
        return s;
    }

private:
    // A key line with a value that is hard to take.
    std::string token() {
        static const char* const kValues[] = {"nan",  "1e30", "-1e999", "2147483648", "-", "", "255", "-129",
                                              "0.005", "1,5", "E",     "--1",        "99999999999999999999"};
        std::string key;
        switch (below(3)) {
            case 0: key = keyFileChars(parameterKeys()[below(parameterKeys().size())].key); break;
            case 1: key = keyFileChars(MakeKeyI(kIndexedFamilies[below(4)]->prefix, int(below(100)))); break;
            default: key = std::string(4, char(below(256))); break;
        }
        std::string value = below(8) ? kValues[below(std::size(kValues))] : std::string(below(2000), 'n');
        return "\n" + key + std::string(below(3), ' ') + value + (below(2) ? "\r\n" : "\n");
    }

    static constexpr char kInteresting[] = {'\0', '\r', '\n', '\t', ';', ' ', '-', '.', 'e', '9', '\x80', '\xFF'};
    uint64_t state_;
};

}  // namespace

TEST(PresetReaderFuzz, SeedsAndMutationsKeepTheRecordSound) {
    const std::vector<std::string> pool = seeds();
    ASSERT_FALSE(pool.empty());
    for (const std::string& s : pool) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());

    const uint64_t iterations = envNumber("QM_FUZZ_ITERATIONS", 50000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(envNumber("QM_FUZZ_SECONDS", 20));
    Mutator mutator(envNumber("QM_FUZZ_SEED", 20261214));
    uint64_t done = 0;
    for (; done < iterations && std::chrono::steady_clock::now() < deadline; ++done) {
        const std::string input = mutator.mutate(pool[mutator.below(pool.size())], pool);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    EXPECT_GT(done, 0u);
}
