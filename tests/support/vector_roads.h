// Every instruction-set road of the engine's vector kernels that this processor can take, up to
// the cap QUILLMARK_MAX_ISA sets for the process.
#pragma once

#include <vector>

#include "engine/render/vector_isa.h"

namespace qmtest {

// The roads from the baseline up to the widest the engine takes, in order.
inline std::vector<VectorIsa> vectorRoads() {
    std::vector<VectorIsa> roads;
    for (int r = 0; r <= int(vectorIsa()); ++r) roads.push_back(VectorIsa(r));
    return roads;
}

// Runs f(road) on every road, the engine capped to it meanwhile.
template <class F>
void onEveryVectorRoad(F f) {
    for (VectorIsa road : vectorRoads()) {
        const VectorIsaCap cap(road);
        f(road);
    }
}

}  // namespace qmtest
