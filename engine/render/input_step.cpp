/*
 * An empty AdvancedState and a CMYK-to-RGB formula that subtracts each ink plus black from 255.
 */
#include "input_step.h"

void AdvancedState() {}

void CMYKtoRGB(int c, int m, int y, int k, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = uint8_t(c + k < 255 ? 255 - (c + k) : 0);
    *g = uint8_t(m + k < 255 ? 255 - (m + k) : 0);
    *b = uint8_t(y + k < 255 ? 255 - (y + k) : 0);
}
