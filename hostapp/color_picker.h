// The host's colour picker, and whether a user is there to answer windows at all.
#pragma once

#include <array>
#include <string>

#include "sdk/filter_sdk.h"

namespace quillmark {

// True when windows can reach a user: a display (DISPLAY or WAYLAND_DISPLAY) that answers, and a
// Qt platform other than offscreen or minimal.
bool interactiveDisplay();

// Shows a colour dialog on `rgb` (0..255 each) titled `prompt`; false when the user cancels.
// Makes the application object first when nobody has made one yet; false without a display.
bool pickColorInteractively(const std::string& prompt, std::array<int16, 3>& rgb);

}  // namespace quillmark
