// The host's 16-bit samples (0..32768) and bytes, one to the other.
#pragma once

#include <cstdint>

// A host 16-bit sample as a byte.
inline uint8_t Convert16to8(uint16_t v) { return uint8_t(v >> 7 > 255 ? 255 : v >> 7); }
// A host 16-bit sample from a byte, rounded to nearest.
inline uint16_t Convert8to16(uint8_t v) { return uint16_t((uint32_t(v) * 32768u + 127u) / 255u); }
