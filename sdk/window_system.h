// Whether windows can reach a user, and the window system's application object, made only for a
// display that answers. The host program and the plug-in share this: either may be the first to
// make the application object in a process.
#pragma once

#include <string>

namespace qmwindows {

// True when windows can be shown to a user. With an application object: its platform is neither
// offscreen nor minimal. Before one: a display is named (DISPLAY or WAYLAND_DISPLAY), the Qt
// platform is not offscreen or minimal, and a display Qt would use answered within a few seconds.
// The displays are tried once per process.
bool WindowsReachUser();

// Makes the application object, when none exists, on the displays that answered; a display that
// stops answering in between gives an application without windows rather than an abort. True when
// windows can then be shown.
bool MakeWindowApplication(const char* programName);

// "the display ":7" does not answer" when a named display was tried and did not answer in time
// (or refused us); empty otherwise. For the messages of the windows that are not shown.
std::string UnansweredDisplay();

}  // namespace qmwindows
