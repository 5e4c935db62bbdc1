#include "halftone.h"

uint8_t _HTElement[100 * 100];
uint8_t HTElementCreated = 0;

void GenerateHTElementCircle() {}
