#include "vector_isa.h"

#include <atomic>

namespace {

std::atomic<uint8_t> gCap{uint8_t(VectorIsa::Avx512Vbmi)};

VectorIsa probe() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return VectorIsa::Baseline;
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")))
        return VectorIsa::Avx2;
    if (!__builtin_cpu_supports("avx512vbmi")) return VectorIsa::Avx512;
    return VectorIsa::Avx512Vbmi;
#else
    return VectorIsa::Baseline;
#endif
}

}  // namespace

VectorIsa processorVectorIsa() {
    static const VectorIsa isa = probe();
    return isa;
}

VectorIsa vectorIsa() {
    const uint8_t cap = gCap.load(std::memory_order_relaxed);
    const VectorIsa have = processorVectorIsa();
    return uint8_t(have) < cap ? have : VectorIsa(cap);
}

VectorIsa setVectorIsaCap(VectorIsa cap) { return VectorIsa(gCap.exchange(uint8_t(cap), std::memory_order_relaxed)); }

const char* vectorIsaName(VectorIsa isa) {
    switch (isa) {
        case VectorIsa::Baseline: return "SSE2";
        case VectorIsa::Avx2: return "AVX2";
        case VectorIsa::Avx512: return "AVX-512";
        case VectorIsa::Avx512Vbmi: return "AVX-512 VBMI";
    }
    return "?";
}
