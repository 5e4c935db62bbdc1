/*
 * Holds the pointer to the current record, the geometry titles and the defaults. ResetParameters
 * writes every default through gParams. ResetPaletteAndTextures, run after a record is filled,
 * sets the ink count _iNPal from NInk and ClSt, resets the palette flags and hands the trimmed
 * paper name to SetPaperFile. Both return at once while gParams is null, so it must be set before
 * either call.
 */
#include "parameter_record.h"

#include <cstring>

#include "../render/palette.h"
#include "../render/paper.h"

ParameterRecord* gParams = nullptr;

// The array is indexed by the Gmt code, and its declared bound makes a longer list fail to
// compile.
const char* const kGeometryTitles[kGeometryCount] = {
    "Lines",         "Waves 1",       "Waves 2",       "Waves 3",
    "Waves 4",       "ZigZag",        "ZigZag 1",      "ZigZag 2",
    "Rings",         "Rings Waves 1", "Rings Waves 2", "Rings Waves 3",
    "Rings Waves 4", "Rings Waves 5", "Rings Waves 6", "Rings ZigZag",
    "Rings ZigZag 1", "Rings ZigZag 2", "Spiral",      "Spiral Waves 1",
    "Spiral Waves 2", "Spiral Waves 3", "Spiral Waves 4", "Spiral Waves 5",
    "Spiral Waves 6", "Spiral ZigZag", "Spiral ZigZag 1", "Spiral ZigZag 2",
    "Box",           "Box Wave 1",    "Box Wave 2",    "Box Wave 3",
    "Box Wave 4",    "Box ZigZag",    "Box ZigZag 1",  "Box ZigZag 2",
    "Box Wave Nonuniform 1", "Box Wave Nonuniform 2", "Box Wave Nonuniform 3", "Box Wave Nonuniform 4",
    "Box ZigZag Nonuniform", "Star 4",  "Star 5",        "Star 6",
    "Star 8",        "Iso Lines 1",   "Iso Lines 2",
};

void ResetLayerParameters(PatternLayerParams& p, int layerIndex) {
    // The memset zeroes the padding and any bytes not assigned below. The two layers differ only
    // in Ang (30 or 120) and Wdt (8 or 20), so any layerIndex other than 0 takes the layer-two
    // values.
    std::memset(&p, 0, sizeof p);
    p.Gmt = 1;
    p.Inv = 0;
    p.Big = 0;
    p.Lkw = 1;
    p.Ang = layerIndex == 0 ? 30.0f : 120.0f;
    p.Sps = 15;
    p.Ofs = 20;
    p.Wdt = layerIndex == 0 ? 8.0f : 20.0f;
    p.Tsh = 0;
    p.Rlf = 0;
    p.Amp = 10;
    p.Frq = 10;
    p.Sft = 0;
    p.Cnr = 0;
    p.CnX = 0;
    p.CnY = 0;
    p.Nis = 0;
    p.Dcn = 0;
    p.DcR = 50;
    p.DcS = 0;
    p.DcL = 50;
    p.LnI = 0;
    p.LnS = 100;
    p.RgI = 0;
    p.RgS = 50;
    p.RgF = 0;
    p.RgP = 0;
    p.RgZ = 0;
    p.Cvr = 100;
    p.CvS = 100;
    p.CvC = 50;
    p.CvI = 0;
    p.CvM = 0;
    p.CvR = 0;
    p.EdT = 0;
    p.EdW = 50;
}

void ResetParameters() {
    ParameterRecord* p = gParams;
    if (!p) return;
    p->L2Ex = 0;
    p->reservedByte = 0;
    p->Intf = 0;
    p->ClSt = 0;
    p->paperSwitch = 1;
    p->PrSc = 0;
    SetPaperFile("Solid");
    p->PrSl = 100;
    p->PrIn = 50;
    p->PrCz = 0;
    p->PrCr = 0x00FFFFFF;
    p->IkOp = 0;
    p->EmDp = 0;
    p->EmAl = 45;
    p->EmBt = 45;
    p->NInk = 2;
    // The palette flags are reset the same way ResetPaletteAndTextures resets them.
    _PaletteCreated = 0;
    _NeedHistogram = 1;
    std::memset(p->PaletteColorADD, 0, sizeof p->PaletteColorADD);
    std::memset(p->PaletteCMYKADD, 0, sizeof p->PaletteCMYKADD);
    std::memset(p->PaletteRGBADD, 0, sizeof p->PaletteRGBADD);
    // Every removed-colour slot becomes 0xFF, which getIndexedField reads as -1.
    std::memset(p->removedColors, 0xFF, sizeof p->removedColors);
    ResetLayerParameters(p->layer[0], 0);
    ResetLayerParameters(p->layer[1], 1);
}

void ResetPaletteAndTextures() {
    ParameterRecord* p = gParams;
    if (!p) return;
    // _iNPal starts from NInk's low byte, and the switch below overrides it for every schema
    // except the palette schema and unknown codes. ClSt 2 gives 4 whatever NInk holds, while ClSt
    // 1 with NInk 3 keeps 3.
    _iNPal = uint8_t(p->NInk & 0xFF);
    _PaletteCreated = 0;
    _NeedHistogram = 1;

    // Forcing the last byte to NUL keeps strlen inside the 65 bytes of a stored record. Trailing
    // spaces are then trimmed, so "Solid  " becomes "Solid".
    p->PrNm[sizeof p->PrNm - 1] = '\0';
    size_t n = std::strlen(p->PrNm);
    while (n > 0 && p->PrNm[n - 1] == ' ') p->PrNm[--n] = '\0';
    // The name is copied out before PrNm is emptied, so SetPaperFile receives the trimmed name
    // from the local buffer.
    char name[sizeof p->PrNm];
    std::memcpy(name, p->PrNm, sizeof name);
    p->PrNm[0] = '\0';
    SetPaperFile(name);

    switch (p->ClSt) {
        case ColorSchemaOneInk: _iNPal = 1; break;
        case ColorSchemaCMYK: _iNPal = 4; break;
        case ColorSchemaRGB: _iNPal = 3; break;
        case ColorSchemaOriginal: _iNPal = 1; break;
        default: break;
    }
}
