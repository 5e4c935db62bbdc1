// What the render and dialog benchmarks share: the process's peak memory and the heavy settings
// they time.
#pragma once

#include "engine/presets/parameter_record.h"

namespace qmtest {

// Starts a new peak-memory measurement (Linux resets the peak resident size on request).
void resetPeakMemory();
// Peak resident size since the last reset, in MiB.
double peakMemoryMiB();

// Heavy: two layers with interference 4 (layer one shapes layer two, then prints), four picture
// inks, emboss 60, double edge (type 3) on layer one, the colourised paper image "Laid.png".
void heavySettings(ParameterRecord& p);

}  // namespace qmtest
