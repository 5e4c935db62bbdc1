// The one choice of instruction set for every vector kernel of the engine (the blur, the row
// kernels, the edge and noise kernels). The build stays at the x86-64 baseline; the wider roads
// are built beside it and taken when the processor has them. Each road does the same IEEE
// operations in the same order, so it gives the same bytes; tests cap the choice to hold every
// road against the baseline.
#pragma once

#include <cstdint>

// Ordered: each road has everything of the ones before it.
enum class VectorIsa : uint8_t {
    Baseline = 0,    // SSE2
    Avx2 = 1,        // AVX2
    Avx512 = 2,      // AVX-512 F, BW, VL and DQ
    Avx512Vbmi = 3,  // and VBMI (byte permutes)
};

// The widest road the processor has.
VectorIsa processorVectorIsa();
// The road the kernels take: the processor's, no wider than the cap.
VectorIsa vectorIsa();
// Caps the road (tests compare the roads on one machine); returns the previous cap.
VectorIsa setVectorIsaCap(VectorIsa cap);
// A name for reports: "SSE2", "AVX2", "AVX-512", "AVX-512 VBMI".
const char* vectorIsaName(VectorIsa isa);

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
