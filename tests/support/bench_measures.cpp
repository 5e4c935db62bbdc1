/*
 * Reads the process's peak resident memory from Linux's /proc files and falls back to getrusage.
 * It also fills the heavy parameter settings that the benchmarks time.
 */
#include "bench_measures.h"

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

namespace qmtest {

void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 to clear_refs resets the peak resident size reported as VmHWM.
    clear << "5";
}

double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void heavySettings(ParameterRecord& p) {
    p.L2Ex = 1;
    p.Intf = InterfereSubtractFromOne;
    p.ClSt = ColorSchemaPalette;
    p.NInk = 4;
    p.EmDp = 60;
    p.layer[0].EdT = EdgeDouble;
    std::strcpy(p.PrNm, "Laid.png");
    p.PrSc = PaperSchemaColorize;
}

}  // namespace qmtest
