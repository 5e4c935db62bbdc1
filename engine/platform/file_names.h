// Names from outside (presets, registry, recorded actions, the user) become part of a path only
// when they are a bare file name: nothing that climbs out of, or reaches past, the folder.
#pragma once

#include <string_view>

// Non-empty; no "/" or "\"; does not start with "."; no control characters.
bool IsBareFileName(std::string_view name);
