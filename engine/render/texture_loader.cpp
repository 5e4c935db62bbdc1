#include "texture_loader.h"

bool RasterImgTill(TMyTexture*&, const char*, int32_t, int32_t, int32_t, int32_t, float) { return false; }
