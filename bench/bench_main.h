// The main function of the Google Benchmark programs: the header of every report names the
// vector road the engine takes (QUILLMARK_MAX_ISA caps it), since the figures depend on it.
#pragma once

#include <benchmark/benchmark.h>

#include "engine/render/vector_isa.h"

namespace qmbench {

inline int runBenchmarks(int argc, char** argv) {
    benchmark::AddCustomContext("vector road", vectorRoadReport());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qmbench

#define QM_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return qmbench::runBenchmarks(argc, argv); }
