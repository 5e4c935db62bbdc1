// Every setting of the filter in one flat record that lives in the host's parameters handle.
// The layout is fixed (532 and 124 bytes): the host keeps the bytes between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct PatternLayerParams {
    uint8_t Gmt;   // geometry code 0..46
    int8_t Inv;    // invert mode
    int8_t Big;    // big-dot switch
    uint8_t Lkw;   // link width
    float Ang;     // angle, degrees
    float Sps;     // line spacing
    float Ofs;     // offset
    float Wdt;     // stroke width
    float Tsh;     // threshold
    float Rlf;     // relief
    float Amp;     // wave amplitude
    float Frq;     // wave frequency
    float Sft;     // wave shift
    float Cnr;     // contrast
    float CnX;     // pattern centre X, -100..100
    float CnY;     // pattern centre Y, -100 (bottom)..100 (top)
    float Nis;     // dot jitter
    float Dcn;     // discontinuity
    float DcR;     // discontinuity randomness
    float DcS;     // discontinuity shift
    float DcL;     // discontinuity length
    float LnI;     // low-frequency noise intensity
    float LnS;     // low-frequency noise scale
    float RgI;     // roughness intensity
    float RgS;     // roughness scale
    float RgF;     // roughness shift
    uint8_t RgP;   // roughness polar
    uint8_t RgZ;   // roughness positive
    float Cvr;     // coverage, percent
    float CvS;     // coverage scale
    float CvC;     // coverage contrast
    uint8_t CvI;   // coverage invert
    uint8_t CvM;   // coverage smooth
    uint32_t CvR;  // coverage random seed
    uint8_t EdT;   // edge type
    float EdW;     // edge width
};

struct ParameterRecord {
    int32_t reserved[8];
    int32_t PaletteColorADD[12];  // R, G, B offsets per ink; schema 0: elements 0..2 are the ink
    int32_t PaletteCMYKADD[12];   // offsets of the four fixed CMYK inks
    int32_t PaletteRGBADD[9];     // offsets of the three fixed RGB inks
    int8_t removedColors[4];      // palette positions removed, in order; a byte above 3 is empty
    int32_t NInk;                 // ink count of the picture-ink schema
    uint8_t L2Ex;                 // layer two exists
    uint8_t reservedByte;
    uint8_t Intf;  // interference mode
    PatternLayerParams layer[2];
    uint8_t ClSt;         // colour schema
    uint8_t paperSwitch;  // 0 clears the canvas in place of paper
    uint8_t PrSc;         // paper schema
    char PrNm[65];        // paper name
    float PrSl;           // paper scale, percent
    float PrIn;           // paper intensity, percent
    float PrCz;           // paper colourisation, percent
    uint32_t PrCr;        // paper colour 0x00BBGGRR
    float IkOp;           // inks opacity, -100..100
    float EmDp;           // emboss depth
    float EmAl;           // emboss light azimuth, degrees
    float EmBt;           // emboss light elevation, degrees
    int32_t reservedTail;
    uint8_t reservedCancelByte;  // saved by Start, restored on cancel
};

#pragma pack(pop)

static_assert(sizeof(PatternLayerParams) == 124, "PatternLayerParams is 124 bytes");
static_assert(sizeof(ParameterRecord) == 532, "ParameterRecord is 532 bytes");
static_assert(offsetof(ParameterRecord, layer) == 176);
static_assert(offsetof(ParameterRecord, PrNm) == 427);
static_assert(offsetof(ParameterRecord, PrSl) == 492);
static_assert(offsetof(ParameterRecord, reservedCancelByte) == 528);

// Colour schema codes (`ClSt`).
enum ColorSchema : uint8_t { ColorSchemaOneInk = 0, ColorSchemaPalette = 1, ColorSchemaCMYK = 2, ColorSchemaRGB = 3, ColorSchemaOriginal = 4 };
// Paper schema codes (`PrSc`).
enum PaperSchema : uint8_t { PaperSchemaImage = 0, PaperSchemaColorize = 1, PaperSchemaMultiply = 2 };
// Invert mode codes (`Inv`).
enum InvertMode : int8_t { InvertOff = 0, InvertFull = 1, InvertFold = 2 };
// Interference codes (`Intf`).
enum InterfereMode : uint8_t {
    InterfereNone = 0,
    InterfereSubtract = 1,
    InterfereMultiply = 2,
    InterfereDifference = 3,
    InterfereSubtractFromOne = 4,
    InterfereMultiplyFromOne = 5,
};
// Edge type codes (`EdT`).
enum EdgeType : uint8_t { EdgeNone = 0, EdgeRough1 = 1, EdgeRough2 = 2, EdgeDouble = 3 };

inline constexpr int kGeometryCount = 47;
// Titles of the 47 geometries, in code order.
extern const char* const kGeometryTitles[kGeometryCount];

// The locked parameters handle of the current host call.
extern ParameterRecord* gParams;

// Loads every default into *gParams.
void ResetParameters();
// Brings the engine's palette and paper state in line with a record just filled from a store.
void ResetPaletteAndTextures();
// Defaults of one layer (0 or 1), for the layer strip's reset and for tests.
void ResetLayerParameters(PatternLayerParams& layer, int layerIndex);
