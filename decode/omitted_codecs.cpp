// The decode program links FreeImage statically for the papers' conversion to RGBA alone: the
// formats' own readers (picture_reader.h) decode every picture. The library's plug-in table comes
// with it, and with it the codecs of every format it registers; those of the formats quillmark
// reads stay (their libraries are linked for the readers anyway), and every other format's
// registration is replaced here by one that only names the format: FreeImage numbers its formats
// in the order it registers them, so each keeps its number (FIF_PNG stays 13), while its reader,
// and the libraries it would bring (RAW, OpenEXR, JPEG 2000, JPEG XR, WebP, ...), are left out of
// the program, which then starts in a fraction of the time the shared library takes.
#include <FreeImage.h>

#include <array>
#include <cstdint>

#define QM_NAME_ONLY(INIT, NAME) \
    void INIT(Plugin* plugin, int) { plugin->format_proc = [] { return NAME; }; }

QM_NAME_ONLY(InitCUT, "CUT")
QM_NAME_ONLY(InitDDS, "DDS")
QM_NAME_ONLY(InitEXR, "EXR")
QM_NAME_ONLY(InitG3, "G3")
QM_NAME_ONLY(InitHDR, "HDR")
QM_NAME_ONLY(InitICO, "ICO")
QM_NAME_ONLY(InitIFF, "IFF")
QM_NAME_ONLY(InitJ2K, "J2K")
QM_NAME_ONLY(InitJNG, "JNG")
QM_NAME_ONLY(InitJP2, "JP2")
QM_NAME_ONLY(InitJXR, "JXR")
QM_NAME_ONLY(InitKOALA, "KOALA")
QM_NAME_ONLY(InitMNG, "MNG")
QM_NAME_ONLY(InitPCD, "PCD")
QM_NAME_ONLY(InitPCX, "PCX")
QM_NAME_ONLY(InitPFM, "PFM")
QM_NAME_ONLY(InitPICT, "PICT")
QM_NAME_ONLY(InitPNM, "PNM")
QM_NAME_ONLY(InitPSD, "PSD")
QM_NAME_ONLY(InitRAS, "RAS")
QM_NAME_ONLY(InitRAW, "RAW")
QM_NAME_ONLY(InitSGI, "SGI")
QM_NAME_ONLY(InitWBMP, "WBMP")
QM_NAME_ONLY(InitWEBP, "WEBP")
QM_NAME_ONLY(InitXBM, "XBM")
QM_NAME_ONLY(InitXPM, "XPM")

namespace {

// IEEE half to single precision, bit for bit.
constexpr uint32_t halfToFloatBits(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    if (exponent == 0x1F) return sign | 0x7F800000 | mantissa << 13;  // infinity, NaN
    if (exponent == 0) {
        if (mantissa == 0) return sign;
        // A subnormal half is a normal float.
        exponent = 127 - 15 + 1;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --exponent;
        }
        return sign | exponent << 23 | (mantissa & 0x3FF) << 13;
    }
    return sign | (exponent + 127 - 15) << 23 | mantissa << 13;
}

// Made when the program is compiled: read-only pages, read only by a picture that needs them.
constexpr std::array<uint32_t, 1 << 16> kHalfTable = [] {
    std::array<uint32_t, 1 << 16> bits{};
    for (uint32_t h = 0; h < bits.size(); ++h) bits[h] = halfToFloatBits(uint16_t(h));
    return bits;
}();

static_assert(kHalfTable[0x3C00] == 0x3F800000 && kHalfTable[0xC000] == 0xC0000000 && kHalfTable[0x0001] == 0x33800000);

}  // namespace

// FreeImage's TIFF reader turns 16-bit floating-point samples into single precision through
// Imath's table; the table is made here rather than bringing Imath's library for it.
extern "C" {
extern const void* imath_half_to_float_table;
const void* imath_half_to_float_table = kHalfTable.data();
}
