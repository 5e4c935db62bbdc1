/*
 * Chooses the instruction set the vector kernels run on. The processor's widest set is probed
 * once, and a cap narrows it; the cap is read from the environment on first use and can be moved
 * later by setVectorIsaCap. vectorIsa takes the smaller of the two by the enum's order, so a cap
 * wider than the processor changes nothing. The cap is one atomic byte shared by all threads.
 */
#include "vector_isa.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

VectorIsa probe() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // The wide roads use FMA (the blur, the noise); every processor with AVX2 has it.
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) return VectorIsa::Baseline;
    // Each wider road needs every feature of the narrower one, so the first feature missing
    // settles the answer.
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")))
        return VectorIsa::Avx2;
    if (!__builtin_cpu_supports("avx512vbmi")) return VectorIsa::Avx512;
    return VectorIsa::Avx512Vbmi;
#else
    return VectorIsa::Baseline;
#endif
}

// The cap when none is set is no narrower than any processor, so it holds nothing back.
constexpr VectorIsa kWidest = VectorIsa::Avx512Vbmi;

// The cap the environment sets, read once. A value that names no road is said once and leaves
// the road uncapped: a typing slip must not quietly make every render slower.
VectorIsa environmentCap() {
    const char* text = std::getenv(kVectorIsaSetting);
    // An empty setting counts as none.
    if (!text || !*text) return kWidest;
    VectorIsa cap;
    if (parseVectorIsa(text, cap)) return cap;
    std::fprintf(stderr, "%s=%s names no vector road (sse2, avx2, avx512 or avx512vbmi); it is ignored\n",
                 kVectorIsaSetting, text);
    return kWidest;
}

std::atomic<uint8_t>& cap() {
    // Initialised once, on first use and thread-safely. Relaxed loads and exchanges suffice
    // because only the value itself is shared.
    static std::atomic<uint8_t> value{uint8_t(environmentCap())};
    return value;
}

}  // namespace

bool parseVectorIsa(const char* text, VectorIsa& isa) {
    static constexpr struct {
        const char* name;
        VectorIsa isa;
    } kNames[] = {{"sse2", VectorIsa::Baseline},
                  {"avx2", VectorIsa::Avx2},
                  {"avx512", VectorIsa::Avx512},
                  {"avx512vbmi", VectorIsa::Avx512Vbmi}};
    // Matches the whole text in any letter case; null text and partial names give false and leave
    // isa unchanged.
    for (const auto& n : kNames)
        if (text && strcasecmp(text, n.name) == 0) {
            isa = n.isa;
            return true;
        }
    return false;
}

VectorIsa processorVectorIsa() {
    static const VectorIsa isa = probe();
    return isa;
}

VectorIsa vectorIsa() {
    const uint8_t capped = cap().load(std::memory_order_relaxed);
    const VectorIsa have = processorVectorIsa();
    // The smaller by number wins: processor Avx512Vbmi (3) under cap Avx2 (1) gives Avx2, and
    // processor Avx2 under the default cap gives Avx2.
    return uint8_t(have) < capped ? have : VectorIsa(capped);
}

VectorIsa setVectorIsaCap(VectorIsa isa) { return VectorIsa(cap().exchange(uint8_t(isa), std::memory_order_relaxed)); }

const char* vectorIsaName(VectorIsa isa) {
    switch (isa) {
        case VectorIsa::Baseline: return "SSE2";
        case VectorIsa::Avx2: return "AVX2";
        case VectorIsa::Avx512: return "AVX-512";
        case VectorIsa::Avx512Vbmi: return "AVX-512 VBMI";
    }
    return "?";
}

std::string vectorRoadReport() {
    const VectorIsa road = vectorIsa(), own = processorVectorIsa();
    std::string report = vectorIsaName(road);
    if (road != own) report += std::string(" (capped; the processor has ") + vectorIsaName(own) + ")";
    return report;
}
