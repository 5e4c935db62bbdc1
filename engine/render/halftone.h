// The cone dot: a 100 x 100 table sampled to stamp round dots into the pattern plane.
#pragma once

#include <cstdint>

extern uint8_t _HTElement[100 * 100];  // the dot table; GenerateHTElementCircle
extern uint8_t HTElementCreated;       // the table is filled; doEngine sets, Parameters clears

void GenerateHTElementCircle();
