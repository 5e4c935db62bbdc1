// The ink palette: up to four ink colours, built lazily from the record and the picture.
#pragma once

#include <cstdint>

struct TPalItem {
    uint8_t r, g, b, unused;
};

extern TPalItem iPalette[4];    // the current inks, entries 0.._iNPal-1; palette build
extern uint8_t _iNPal;          // inks in use, 1..4; palette build, final render, record resync
extern uint8_t _PaletteCreated;  // the palette matches the record; cleared by whoever changes inks
extern uint8_t _NeedHistogram;  // the picture's colour histogram must be rebuilt; same
extern uint8_t _NeedMedianCut;  // the median cut must be redone from the kept histogram; same

// Builds the palette when _PaletteCreated is 0.
void CreateColorPalette();
