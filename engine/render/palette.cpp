#include "palette.h"

#include "../presets/parameter_record.h"

TPalItem iPalette[4];
uint8_t _iNPal = 2;
uint8_t _PaletteCreated = 0;
uint8_t _NeedHistogram = 1;
uint8_t _NeedMedianCut = 1;

void CreateColorPalette() {}
