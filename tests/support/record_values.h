// Record helpers for the tests of the stores: every keyed value as one text, and a record whose
// every keyed field differs from the defaults while staying within range.
#pragma once

#include <string>

#include "engine/presets/parameter_record.h"

namespace qmtest {

// "knIN=2 xE2L=0 ..." over the 86 plain keys, then the four indexed families in full.
std::string keyedValues(const ParameterRecord& record);
// Distinct in-range values in every keyed field; both layers; CMYK plates with offsets; two
// removed colours; paper "Bütten grob.png".
void fillDistinct(ParameterRecord& record);

}  // namespace qmtest
