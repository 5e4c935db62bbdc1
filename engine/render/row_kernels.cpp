// Built with -fno-math-errno and -fno-trapping-math (see CMakeLists.txt): the square roots here
// never see a negative number and nothing reads the floating-point flags, so neither changes a
// result, and they let the selects and roots run in vector form.
#include "row_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::atomic<uint8_t> gIsaCap{uint8_t(RowIsa::Avx512)};

RowIsa processorIsa() {
    static const RowIsa isa = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
            return RowIsa::Avx512;
        if (__builtin_cpu_supports("avx2")) return RowIsa::Avx2;
        return RowIsa::Base;
    }();
    return isa;
}

#define QM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#define QM_AVX2 __attribute__((target("avx2")))
#define QM_INLINE inline __attribute__((always_inline))

// The three builds of one kernel body and the dispatch between them.
#define QM_ROW_KERNEL(name, params, args)                             \
    QM_AVX512 void name##Avx512 params { name##Body args; }           \
    QM_AVX2 void name##Avx2 params { name##Body args; }               \
    void name##Base params { name##Body args; }                       \
    void name##Dispatch params {                                      \
        switch (rowIsa()) {                                           \
            case RowIsa::Avx512: name##Avx512 args; break;            \
            case RowIsa::Avx2: name##Avx2 args; break;                \
            default: name##Base args; break;                          \
        }                                                             \
    }

template <IntensityRoad kRoad, bool kInvert>
QM_INLINE void intensityLoop(const uint8_t* src, uint8_t* dst, size_t w, int ink, int pr, int pg, int pb) {
#pragma omp simd
    for (size_t i = 0; i < w; ++i) {
        const int R = src[4 * i], G = src[4 * i + 1], B = src[4 * i + 2];
        float a = float(src[4 * i + 3]);
        float v;
        if constexpr (kRoad == IntensityRoad::CMYK) {
            const int cc = 255 - R, mm = 255 - G, yy = 255 - B;
            const int key = std::min(cc, std::min(mm, yy)) / 4;
            const int part = ink == 0 ? cc - key : ink == 1 ? mm - key : ink == 2 ? yy - key : key;
            v = a * float(part) / 255.0f;
        } else {
            const int sum = R + G + B;
            const float faded = a * float(255 - sum / 3) / 5.0f;
            a = sum >= 750 ? faded : a;
            float d;
            if constexpr (kRoad == IntensityRoad::Palette || kRoad == IntensityRoad::RGB) {
                const int dr = R - pr, dg = G - pg, db = B - pb;
                d = std::sqrt(float(dr * dr + dg * dg + db * db) / 3.0f);
                if constexpr (kRoad == IntensityRoad::RGB) d = d > 255.0f ? 255.0f : d;
            } else {
                d = std::sqrt(float(R * R + G * G + B * B) / 3.0f);
            }
            v = (255.0f - d) * a / 255.0f;
        }
        if constexpr (kInvert) v = 255.0f - v;
        // v lies in 0..255.
        dst[i] = uint8_t(int(v));
    }
}

QM_INLINE void intensityRowBody(const uint8_t* src, uint8_t* dst, size_t w, IntensityRoad road, bool invert, int ink,
                                int pr, int pg, int pb) {
    switch (road) {
        case IntensityRoad::CMYK:
            if (invert) intensityLoop<IntensityRoad::CMYK, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::CMYK, false>(src, dst, w, ink, pr, pg, pb);
            break;
        case IntensityRoad::Palette:
            if (invert) intensityLoop<IntensityRoad::Palette, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::Palette, false>(src, dst, w, ink, pr, pg, pb);
            break;
        case IntensityRoad::RGB:
            if (invert) intensityLoop<IntensityRoad::RGB, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::RGB, false>(src, dst, w, ink, pr, pg, pb);
            break;
        default:
            if (invert) intensityLoop<IntensityRoad::Grey, true>(src, dst, w, ink, pr, pg, pb);
            else intensityLoop<IntensityRoad::Grey, false>(src, dst, w, ink, pr, pg, pb);
            break;
    }
}

QM_ROW_KERNEL(intensityRow,
              (const uint8_t* src, uint8_t* dst, size_t w, IntensityRoad road, bool invert, int ink, int pr, int pg,
               int pb),
              (src, dst, w, road, invert, ink, pr, pg, pb))

QM_INLINE void embossRowBody(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w,
                             float lx, float ly, float lz, float e) {
#pragma omp simd
    for (int32_t x = 1; x < w - 1; ++x) {
        const int gx = (up[x - 1] + mid[x - 1] + down[x - 1]) - (up[x + 1] + mid[x + 1] + down[x + 1]);
        const int gy = (down[x - 1] + down[x] + down[x + 1]) - (up[x - 1] + up[x] + up[x + 1]);
        const float lit = (float(gx) * lx + float(gy) * ly + lz) / std::sqrt(float(gx * gx + gy * gy + 1));
        const float shade = (gx | gy) != 0 ? lit : 0.0f;
        const int t = up[x];
        const float rising = float(t) / 127.0f, falling = float(254 - t) / 127.0f;
        const float weight = t <= 126 ? rising : falling;
        float v = float(out[x]) + weight * shade * e * 127.0f;
        v = v < 0.0f ? 0.0f : v;
        v = 255.0f < v ? 255.0f : v;
        out[x] = uint8_t(int(v));
    }
}

QM_ROW_KERNEL(embossRow,
              (const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w, float lx, float ly,
               float lz, float e),
              (up, mid, down, out, w, lx, ly, lz, e))

}  // namespace

RowIsa rowIsa() {
    const RowIsa have = processorIsa();
    const RowIsa cap = RowIsa(gIsaCap.load(std::memory_order_relaxed));
    return uint8_t(have) < uint8_t(cap) ? have : cap;
}

RowIsa setRowIsaCap(RowIsa cap) { return RowIsa(gIsaCap.exchange(uint8_t(cap), std::memory_order_relaxed)); }

void intensityRow(const uint8_t* rgba, uint8_t* out, size_t w, IntensityRoad road, bool invert, int ink, int pr,
                  int pg, int pb) {
    intensityRowDispatch(rgba, out, w, road, invert, ink, pr, pg, pb);
}

void embossRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t w, float lx,
               float ly, float lz, float e) {
    embossRowDispatch(up, mid, down, out, w, lx, ly, lz, e);
}
