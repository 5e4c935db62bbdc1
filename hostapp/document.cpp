#include "document.h"

namespace quillmark {

Document makeDocument(int32 width, int32 height, int16 mode, int16 planes, int32 depth, bool hasTransparency) {
    Document doc;
    doc.width = width;
    doc.height = height;
    doc.mode = mode;
    doc.planes = planes;
    doc.depth = depth;
    doc.hasTransparency = hasTransparency;
    const size_t n = size_t(width) * size_t(height) * size_t(planes);
    if (depth == 16)
        doc.words.assign(n, 0);
    else
        doc.bytes.assign(n, 0);
    return doc;
}

const char* modeName(int16 mode) {
    switch (mode) {
        case plugInModeBitmap: return "bitmap";
        case plugInModeGrayScale:
        case plugInModeGray16: return "grey";
        case plugInModeIndexedColor: return "indexed colour";
        case plugInModeRGBColor:
        case plugInModeRGB48: return "RGB";
        case plugInModeCMYKColor:
        case plugInModeCMYK64: return "CMYK";
        case plugInModeHSLColor: return "HSL";
        case plugInModeHSBColor: return "HSB";
        case plugInModeMultichannel:
        case plugInModeDeepMultichannel: return "multichannel";
        case plugInModeDuotone:
        case plugInModeDuotone16: return "duotone";
        case plugInModeLabColor:
        case plugInModeLab48: return "Lab";
        default: return "unknown mode";
    }
}

}  // namespace quillmark
