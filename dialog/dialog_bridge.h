// The dialog's side of the bridge. dialog_bridge.cpp installs, as the plug-in is loaded, the
// dialog's answers to what the host bridge asks of it (host/dialog_hooks.h: the dialog, About,
// the application object, the progress bar), to what the engine asks (engine/platform/hooks.h:
// the layer view, the preview origin, the preset prompts) and the alert windows. Each answer
// gives the headless one while no controller lives.
#pragma once

#include "engine/platform/hooks.h"
#include "host/dialog_hooks.h"

// True when windows can be shown to a user.
bool HasInteractiveDisplay();
