// What the bounded fuzz drivers share: seeds read from folders, a deterministic mutator of byte
// strings, and the loop that runs a target over the seeds and their mutations until a bound is
// reached. QM_FUZZ_ITERATIONS, QM_FUZZ_SECONDS and QM_FUZZ_SEED change the bounds and the sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzdriver {

inline uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The contents of every file under the folders that exist.
inline std::vector<std::string> filesUnder(const std::vector<std::filesystem::path>& dirs) {
    std::vector<std::string> out;
    for (const std::filesystem::path& dir : dirs) {
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            out.push_back(s.str());
        }
    }
    return out;
}

class Mutator {
public:
    // `token` makes a piece of input that is hard to take; `interesting` are bytes worth planting.
    Mutator(uint64_t seed, std::function<std::string(Mutator&)> token, std::string_view interesting)
        : state_(seed ? seed : 1), token_(std::move(token)), interesting_(interesting) {}

    uint64_t next() {  // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
    char interestingByte() { return interesting_[below(interesting_.size())]; }

    std::string mutate(std::string s, const std::vector<std::string>& pool) {
        const int rounds = 1 + int(below(6));
        for (int r = 0; r < rounds; ++r) {
            const size_t at = below(s.size() + 1);
            switch (below(8)) {
                case 0:
                    if (!s.empty()) s[below(s.size())] ^= char(1 << below(8));
                    break;
                case 1:
                    if (!s.empty()) s[below(s.size())] = interestingByte();
                    break;
                case 2: s.insert(at, std::string(1 + below(8), interestingByte())); break;
                case 3: s.erase(at, below(64)); break;
                case 4: s.insert(at, token_(*this)); break;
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
    uint64_t state_;
    std::function<std::string(Mutator&)> token_;
    std::string_view interesting_;
};

// Runs `target` over every seed, then over mutations of them until QM_FUZZ_ITERATIONS inputs
// (default 50000) or QM_FUZZ_SECONDS (default 20) are reached; the number of mutations run.
inline uint64_t runBounded(const std::vector<std::string>& pool, Mutator& mutator,
                           int (*target)(const uint8_t*, size_t)) {
    for (const std::string& s : pool) target(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    const uint64_t iterations = envNumber("QM_FUZZ_ITERATIONS", 50000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(envNumber("QM_FUZZ_SECONDS", 20));
    uint64_t done = 0;
    for (; done < iterations && std::chrono::steady_clock::now() < deadline; ++done) {
        const std::string input = mutator.mutate(pool[mutator.below(pool.size())], pool);
        target(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    return done;
}

inline uint64_t seedFromEnvironment(uint64_t fallback) { return envNumber("QM_FUZZ_SEED", fallback); }

}  // namespace fuzzdriver
