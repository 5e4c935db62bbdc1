// The final render with the host and the write-back of the result; the engine's progress goes to
// the host, or to the dialog while it runs.
#pragma once

void StartWithAdvanceState();
void DoFilter();
