#include "paper.h"

#include <strings.h>

#include <cstring>

#include "../presets/parameter_record.h"
#include "engine_state.h"
#include "texture.h"

void SetPaperFile(const char* name) {
    if (!gParams || !name) return;
    if (surfTexture && strcasecmp(gParams->PrNm, name) == 0) return;
    DropPaperTexture();
    const size_t n = strnlen(name, sizeof(gParams->PrNm) - 1);
    std::memmove(gParams->PrNm, name, n);
    std::memset(gParams->PrNm + n, 0, sizeof(gParams->PrNm) - n);
}

void FillPaper() {}
