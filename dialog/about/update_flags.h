// The two flags the update server sets, kept between runs in a small file of the plug-in:
// $XDG_CONFIG_HOME/quillmark/update-flags (or ~/.config/quillmark/update-flags), two lines
// "newversion N" and "newpresets N", written whole.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t NewVersionFlag;  // the server reported a new version; written by the update reply
extern uint8_t NewPresetsFlag;  // the server reported new presets; written by the update reply

// Where the flags live; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string UpdateFlagsPath();
// Reads both flags; a missing or foreign file leaves each flag as it was, every value is kept
// within 0..255.
void LoadUpdateFlags();
// Writes both flags (temporary file, then rename); false when it could not.
bool SaveUpdateFlags();
