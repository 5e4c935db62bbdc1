// The update check's entry points the dialog's controller calls.
#pragma once

// The automatic check, sent when the dialog opens; at most once while the plug-in stays loaded.
void LayersInit();
// Ends a running request (its partial reply is still read); nothing when none runs.
void ClickStopConnect();
