// The one choice of instruction set for every vector kernel of the engine (the blur, the row
// kernels, the edge and noise kernels). The build stays at the x86-64 baseline; the wider roads
// are built beside it and taken when the processor has them. Each road does the same IEEE
// operations in the same order, so it gives the same bytes; tests cap the choice to hold every
// road against the baseline. QUILLMARK_MAX_ISA (sse2, avx2, avx512 or avx512vbmi), read once,
// caps the road for a whole process: a benchmark or a user can take a narrower road than the
// processor's.
#pragma once

#include <cstdint>
#include <string>

// The instruction sets of each road's kernels, as function attributes. FMA comes with every wide
// road (the probe asks for it) but the build never fuses on its own (-ffp-contract=off): sums and
// products stay apart, as on the baseline, and FMA is used only where a kernel writes it (the
// noise's exact single-precision steps) or asks for fusing (the blur, whose bytes do not depend
// on how its sums are rounded).
#if defined(__x86_64__) && defined(__GNUC__)
#define QM_VECTOR_ROADS 1
#define QM_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define QM_TARGET_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl")))
#define QM_TARGET_VBMI __attribute__((target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#else
#define QM_VECTOR_ROADS 0
#endif

// Ordered: each road has everything of the ones before it.
enum class VectorIsa : uint8_t {
    Baseline = 0,    // SSE2
    Avx2 = 1,        // AVX2 (and FMA)
    Avx512 = 2,      // AVX-512 F, BW, VL and DQ
    Avx512Vbmi = 3,  // and VBMI (byte permutes)
};

inline constexpr const char* kVectorIsaSetting = "QUILLMARK_MAX_ISA";

// The widest road the processor has.
VectorIsa processorVectorIsa();
// The road the kernels take: the processor's, no wider than the cap. The cap starts as the
// environment's setting; a value that names no road is reported on standard error and ignored.
VectorIsa vectorIsa();
// Caps the road (tests compare the roads on one machine); returns the previous cap.
VectorIsa setVectorIsaCap(VectorIsa cap);
// A road's setting name ("sse2", "avx2", "avx512", "avx512vbmi", in any letter case); false for
// any other text.
bool parseVectorIsa(const char* text, VectorIsa& isa);
// A name for reports: "SSE2", "AVX2", "AVX-512", "AVX-512 VBMI".
const char* vectorIsaName(VectorIsa isa);
// The road in use for reports, with the processor's own when a cap holds it back:
// "AVX2 (capped; the processor has AVX-512 VBMI)".
std::string vectorRoadReport();

// Caps the road for a scope and puts the previous cap back.
class VectorIsaCap {
public:
    explicit VectorIsaCap(VectorIsa cap) : previous_(setVectorIsaCap(cap)) {}
    ~VectorIsaCap() { setVectorIsaCap(previous_); }
    VectorIsaCap(const VectorIsaCap&) = delete;
    VectorIsaCap& operator=(const VectorIsaCap&) = delete;

private:
    VectorIsa previous_;
};
