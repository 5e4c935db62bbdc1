// The paper under the inks: white, transparent, a solid colour or a tiled paper image.
#pragma once

// Fills the canvas _byte with the paper of the current record.
void FillPaper();
// Stores a paper name in PrNm; drops the cached texture when the name changes.
void SetPaperFile(const char* name);
