// Makes the picture of the whole-process benchmark (bench/whole_process.sh): a photograph scaled
// to the asked size (Catmull-Rom) with a faint, fixed grain so that enlarged areas are not flat,
// written as an uncompressed 8-bit RGB TIFF.
//
//   bench_whole_process_picture SOURCE OUTPUT.tif WIDTH HEIGHT
#include <FreeImage.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct DibDeleter {
    void operator()(FIBITMAP* dib) const {
        if (dib) FreeImage_Unload(dib);
    }
};
using DibPtr = std::unique_ptr<FIBITMAP, DibDeleter>;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT.tif WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    if (w <= 0 || h <= 0) {
        std::fprintf(stderr, "%s: WIDTH and HEIGHT must be positive\n", argv[0]);
        return 2;
    }
    // libtiff reports every EXIF tag FreeImage asks about on standard error; the results are
    // checked here instead.
    using SetHandler = void* (*)(void*);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"))) set(nullptr);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(argv[1], 0);
    DibPtr source(fif == FIF_UNKNOWN ? nullptr : FreeImage_Load(fif, argv[1], 0));
    DibPtr rgb(source ? FreeImage_ConvertTo24Bits(source.get()) : nullptr);
    DibPtr scaled(rgb ? FreeImage_Rescale(rgb.get(), w, h, FILTER_CATMULLROM) : nullptr);
    if (!scaled) {
        std::fprintf(stderr, "%s: cannot read or scale %s\n", argv[0], argv[1]);
        return 1;
    }
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(scaled.get(), y);
        for (int i = 0; i < 3 * w; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int v = row[i] + int(seed >> 29) - 4;  // -4..3
            row[i] = BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    if (!FreeImage_Save(FIF_TIFF, scaled.get(), argv[2], TIFF_NONE)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
