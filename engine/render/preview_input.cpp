/*
 * Gives each preview input step an empty body; both initializers return false, so neither reports
 * success.
 */
#include "input_step.h"

void PreviewPixToByte(int) {}
void CropBackground() {}
bool InitializeUnderlied() { return false; }
bool InitializeUnderSource(ReadChannelDesc*) { return false; }
