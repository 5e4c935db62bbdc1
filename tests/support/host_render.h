// One whole render through the in-process host: the filter's Parameters, Prepare and Start on an
// 8-bit RGB picture, the settings edited after Parameters. Paper images come from the staged data
// folder.
#pragma once

#include <functional>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "sdk/filter_sdk.h"

namespace qmtest {

// The picture as the filter leaves it; empty when a selector fails.
std::vector<uint16> renderThroughHost(int32 width, int32 height, const std::vector<uint16>& rgb,
                                      const std::function<void(ParameterRecord&)>& edit);

}  // namespace qmtest
