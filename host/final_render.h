// The final render with the host, the write-back of the result and the engine's progress report.
#pragma once

#include <cstdint>

void StartWithAdvanceState();
void DoFilter();
// Progress to the host, or to the dialog while it runs.
void SETPROGRESSOR(float done, float total);
// Frees every engine buffer and the whole-image copies.
void EngineDelete();
// A host 16-bit sample (0..32768) as a byte.
inline uint8_t Convert16to8(uint16_t v) { return uint8_t(v >> 7 > 255 ? 255 : v >> 7); }
