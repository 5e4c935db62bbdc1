#include "update_check.h"

// No update server is set in this build, so no request is ever sent.
void LayersInit() {}

void ClickStopConnect() {}
