/*
 * Holds the single process-wide generator, built on first call with seed 0, position 0.
 */
#include "random.h"

EngineRandom& engineRandom() {
    static EngineRandom generator;
    return generator;
}
