// The picture the render benchmarks engrave: colour gradients with some texture, so that the
// palette and the dots have work to do.
#pragma once

#include <vector>

#include "sdk/filter_sdk.h"

namespace qmtest {

// w x h interleaved RGB samples in 0..255.
std::vector<uint16> gradientPicture(int32 w, int32 h);

}  // namespace qmtest
