// A colour-space suite for in-process tests, in the host's CMYK convention (S = no ink, S = 255
// for 8-bit and 32768 for 16-bit colours): R = C * K / S, and back K = max(R, G, B),
// C = S * R / K, each rounded to nearest. RGB colours are (unused, R, G, B).
#pragma once

#include "sdk/filter_sdk.h"

namespace qmtest {

// The suite to hand to FakeHost::provideSuite under kPSColorSpaceSuite, version 1.
const PSColorSpaceSuite1& fakeColorSpaceSuite();
// How many conversions the suite has made since the last reset.
int fakeColorSpaceConversions();
void resetFakeColorSpaceConversions();

// The suite's arithmetic on one colour, for expected values.
void fakeConvert8(ColorSpace from, ColorSpace to, Color8& colour);
void fakeConvert16(ColorSpace from, ColorSpace to, Color16& colour);

}  // namespace qmtest
