// Makes the paper images that ship in the data folder: laid paper, rough watercolour, parchment
// and linen, each a seamless tile, written in one of the image formats the paper list accepts.
// Everything is computed from fixed seeds, so the same library versions give the same files.
//
//   make_papers <output folder>
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kSize = 512;
constexpr float kTwoPi = 6.28318530718f;

uint32_t hash(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float lattice(int x, int y, int period, uint32_t seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return float(hash(x, y, seed) & 0xFFFFFF) / float(0x1000000);
}

// Value noise on a lattice of `cells` cells across the tile, so it repeats with the tile.
float valueNoise(float x, float y, int cells, uint32_t seed) {
    const float s = float(cells) / kSize;
    const float fx = x * s, fy = y * s;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = lattice(ix, iy, cells, seed), b = lattice(ix + 1, iy, cells, seed);
    const float c = lattice(ix, iy + 1, cells, seed), d = lattice(ix + 1, iy + 1, cells, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Octaves of value noise, each with twice the cells and half the weight; about 0..1.
float fbm(float x, float y, int cells, int octaves, uint32_t seed) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * valueNoise(x, y, cells << o, seed + uint32_t(o) * 101);
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

struct Rgb {
    float r, g, b;
};

uint8_t byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

bool write(const std::string& path, FREE_IMAGE_FORMAT format, int flags, const std::function<Rgb(int, int)>& pixel) {
    FIBITMAP* dib = FreeImage_Allocate(kSize, kSize, 24);
    if (!dib) return false;
    for (int y = 0; y < kSize; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, kSize - 1 - y);  // the library keeps the bottom row first
        for (int x = 0; x < kSize; ++x) {
            const Rgb c = pixel(x, y);
            line[3 * x + FI_RGBA_RED] = byte(c.r);
            line[3 * x + FI_RGBA_GREEN] = byte(c.g);
            line[3 * x + FI_RGBA_BLUE] = byte(c.b);
        }
    }
    const bool ok = FreeImage_Save(format, dib, path.c_str(), flags);
    FreeImage_Unload(dib);
    if (!ok) std::fprintf(stderr, "make_papers: cannot write %s\n", path.c_str());
    return ok;
}

// Laid paper: the close laid lines of the mould, chain lines every 32 pixels, a cloudy formation.
Rgb laid(int x, int y) {
    const float fx = float(x), fy = float(y);
    const float formation = fbm(fx, fy, 8, 4, 11) - 0.5f;
    const float fibres = fbm(fx, fy, 128, 2, 12) - 0.5f;
    const float laidLine = 0.5f + 0.5f * std::cos(kTwoPi * fy / 4.0f + 0.6f * valueNoise(fx, fy, 16, 13));
    const float wobble = 2.0f * (valueNoise(fx, fy, 4, 14) - 0.5f);
    const float d = std::fabs(std::fmod(fx + wobble + 32.0f, 32.0f) - 16.0f);  // 16 on a chain line
    const float chain = std::max(0.0f, 1.0f - (16.0f - d) / 1.5f);
    const float v = 236 + 14 * formation + 6 * fibres - 5 * laidLine - 10 * chain;
    return {v + 4, v - 2, v - 16};
}

// Rough watercolour paper: a bumpy surface lit from the upper left.
Rgb watercolour(int x, int y) {
    auto height = [](float px, float py) { return fbm(px, py, 32, 5, 21) + 0.35f * fbm(px, py, 128, 2, 22); };
    const float fx = float(x), fy = float(y);
    const float dx = height(fx + 1, fy) - height(fx - 1, fy);
    const float dy = height(fx, fy + 1) - height(fx, fy - 1);
    const float shade = -(dx + dy) * 90.0f;
    const float v = 238 + shade + 6 * (fbm(fx, fy, 4, 3, 23) - 0.5f);
    return {v + 2, v, v - 4};
}

// Parchment: warm mottled skin with darker blotches and faint veins.
Rgb parchment(int x, int y) {
    const float fx = float(x), fy = float(y);
    const float mottle = fbm(fx, fy, 4, 5, 31);
    const float blotch = std::max(0.0f, fbm(fx, fy, 8, 4, 32) - 0.58f) * 2.5f;
    const float vein = std::max(0.0f, 1.0f - std::fabs(fbm(fx, fy, 8, 5, 33) - 0.5f) * 40.0f);
    const float grain = fbm(fx, fy, 256, 1, 34) - 0.5f;
    const float k = 1.0f - 0.16f * mottle - 0.25f * blotch - 0.07f * vein + 0.04f * grain;
    return {236 * k, 214 * k, 168 * k};
}

// Linen: a plain weave of uneven threads, 8 pixels apart.
Rgb linen(int x, int y) {
    constexpr int kThread = 8;
    const float fx = float(x), fy = float(y);
    const int column = x / kThread, row = y / kThread;
    const bool warpOnTop = ((column + row) & 1) == 0;
    // Thread thickness varies along each thread (slubs) and from thread to thread.
    const float warpSlub = valueNoise(float(column) * kThread, fy, 32, 41);
    const float weftSlub = valueNoise(fx, float(row) * kThread, 32, 42);
    const float across = warpOnTop ? (fx - float(column * kThread)) : (fy - float(row * kThread));
    const float along = warpOnTop ? (fy - float(row * kThread)) : (fx - float(column * kThread));
    const float slub = warpOnTop ? warpSlub : weftSlub;
    const float roundness = std::sin(3.14159265f * (across + 0.5f) / kThread);
    const float dip = std::sin(3.14159265f * (along + 0.5f) / kThread);
    const float fibre = fbm(fx, fy, 256, 1, warpOnTop ? 43 : 44) - 0.5f;
    const float v = 170 + 62 * roundness * (0.7f + 0.3f * dip) + 18 * (slub - 0.5f) + 10 * fibre;
    return {v + 6, v + 2, v - 10};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_papers <output folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    FreeImage_Initialise(FALSE);
    bool ok = write(dir + "Laid.png", FIF_PNG, PNG_Z_BEST_COMPRESSION, laid);
    ok = write(dir + "Watercolour.jpg", FIF_JPEG, 90 | JPEG_OPTIMIZE, watercolour) && ok;
    ok = write(dir + "Parchment.tif", FIF_TIFF, TIFF_ADOBE_DEFLATE, parchment) && ok;
    ok = write(dir + "Linen.bmp", FIF_BMP, BMP_DEFAULT, linen) && ok;
    FreeImage_DeInitialise();
    return ok ? 0 : 1;
}
