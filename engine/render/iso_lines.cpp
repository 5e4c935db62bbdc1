#include "iso_lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../platform/hooks.h"
#include "../platform/memory.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "halftone.h"
#include "line_pattern.h"
#include "palette.h"
#include "parallel.h"
#include "pattern_drawers.h"
#include "random.h"
#include "simplex_noise.h"

namespace {

constexpr uint8_t kIsoLinesOfTheImage = 46;

// The surface of one call: where it comes from and how it is cut into bands. Positions are the
// picture's supersampled pixels.
struct Surface {
    bool fromImage = false;  // "Iso Lines 2": the blurred intensity map
    const uint8_t* blurred = nullptr;
    PlaneFrame canvas;       // where the blurred map (canvas-sized) lies in the picture
    float g = 0;             // noise step
    float ox = 0, oy = 0;    // noise origin
    float bias = 0;
    float levels = 0;        // L
    float band = 1;          // q
    int8_t invert = 0;

    // The surface of the noise field from the noise value n.
    float fromNoise(float n) const {
        n = n + bias;
        if (n > 0.9f) n = std::pow(n, 1.5f);
        return (n + 1) * 0.5f;
    }
    float fromPicture(int32_t x, int32_t y) const {
        float v = samplePicture(blurred, canvas, float(x) / 3, float(y) / 3) / 255 + bias;
        if (invert == 1) v = 1 - v;
        return v;
    }

    // The band of a value; the low 8 bits are kept, so bands past 255 wrap and still differ from
    // their neighbours.
    uint8_t bandOf(float v) const {
        if (!(levels > 0) || !(v >= 0)) return 0;
        const float root = 1000 * std::sqrt(v);
        // Below 2^23 truncation is a conversion to int and back, with no rounding on the way.
        if (root < 8388608.0f) {
            const float quotient = float(int32_t(root)) / band;
            if (quotient < 8388608.0f) {
                const float b = float(int32_t(quotient)) * band;
                if (b < 2147483648.0f) return uint8_t(int32_t(b) & 0xFF);
            }
        }
        const float scaled = std::trunc(root);
        const float b = std::trunc(std::trunc(scaled / band) * band);
        // Beyond the integers every band is 0.
        if (!(b < 9.2e18f)) return 0;
        return uint8_t(uint32_t(int64_t(b)) & 0xFF);
    }

    // The bands of picture row y at the W columns from x0; xs holds (x + ox) g for each of them.
    void bandRow(int32_t y, int32_t x0, int32_t W, const float* xs, uint8_t* out) const {
        if (fromImage) {
            for (int32_t x = 0; x < W; ++x) out[x] = bandOf(fromPicture(x0 + x, y));
            return;
        }
        // A run of columns at a time through the noise's widest groups, then four at a time
        // through the bands.
        constexpr int32_t kRun = 64;
        float ys[kRun], n[kRun];
        std::fill_n(ys, kRun, (float(y) + oy) * g);
        for (int32_t x0 = 0; x0 < W; x0 += kRun) {
            const int32_t m = std::min(kRun, W - x0);
            SimplexNoise1234::noiseMany(xs + x0, ys, n, size_t(m));
            int32_t k = 0;
            for (; k + 4 <= m; k += 4)
                if (!bands4(n + k, out + x0 + k))
                    for (int i = k; i < k + 4; ++i) out[x0 + i] = bandOf(fromNoise(n[i]));
            for (; k < m; ++k) out[x0 + k] = bandOf(fromNoise(n[k]));
        }
    }

    // fromNoise and bandOf for four noise values at once, when none of them needs the power or
    // the slow path of bandOf; false (nothing written) otherwise.
    bool bands4(const float* noise, uint8_t* out) const {
#if defined(__SSE2__)
        if (!(levels > 0)) return false;
        const __m128 n = _mm_add_ps(_mm_loadu_ps(noise), _mm_set1_ps(bias));
        if (_mm_movemask_ps(_mm_cmpgt_ps(n, _mm_set1_ps(0.9f)))) return false;
        const __m128 v = _mm_mul_ps(_mm_add_ps(n, _mm_set1_ps(1.0f)), _mm_set1_ps(0.5f));
        const __m128 valid = _mm_cmpge_ps(v, _mm_setzero_ps());
        const __m128 root = _mm_mul_ps(_mm_set1_ps(1000.0f), _mm_sqrt_ps(_mm_and_ps(v, valid)));
        const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(root)), _mm_set1_ps(band));
        const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(q)), _mm_set1_ps(band));
        const __m128 fast = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(root, _mm_set1_ps(8388608.0f)),
                                                  _mm_cmplt_ps(q, _mm_set1_ps(8388608.0f))),
                                       _mm_cmplt_ps(b, _mm_set1_ps(2147483648.0f)));
        if (_mm_movemask_ps(fast) != 15) return false;
        alignas(16) int32_t bands[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bands),
                        _mm_and_si128(_mm_cvttps_epi32(b), _mm_castps_si128(valid)));
        for (int k = 0; k < 4; ++k) out[k] = uint8_t(bands[k] & 0xFF);
        return true;
#else
        (void)noise;
        (void)out;
        return false;
#endif
    }
};

// The intensity map over the source at the picture's canvas pixel (i, j), 0.5 off the picture
// (and beyond the source, where only dots that cannot reach the shown region read).
inline float intensityAt(const PlaneFrame& source, int64_t i, int64_t j) {
    const uint8_t* map = intensityOverSource();
    if (!map || i < 0 || j < 0 || i >= source.width || j >= source.height || !source.holds(i, j)) return 0.5f;
    return float(map[size_t(j - source.y0) * size_t(source.planeWidth) + size_t(i - source.x0)]) / 255;
}

// trunc(v) for a position that may lie anywhere; far-off positions stay far off.
int64_t wholePart(float v) {
    if (!(std::fabs(v) < 1.0e15f)) return v < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
    return int64_t(v);
}

}  // namespace

namespace {

// One row of edge marks from three rows of band values (u the row itself, m and l the two below,
// already clamped to the last row): 1 where the Sobel response of the window at and after the pixel
// reaches 8. Columns past the last are read as the last.
inline bool edgeAt(const uint8_t* u, const uint8_t* m, const uint8_t* l, int x0, int x1, int x2) {
    const int gx = (u[x2] + 2 * m[x2] + l[x2]) - (u[x0] + 2 * m[x0] + l[x0]);
    const int gy = (u[x0] + 2 * u[x1] + u[x2]) - (l[x0] + 2 * l[x1] + l[x2]);
    return std::abs(gx) + std::abs(gy) >= 8;
}
template <class Mark>
inline void edgeRow(const uint8_t* u, const uint8_t* m, const uint8_t* l, int width, Mark mark) {
    int x = 0;
    for (; x + 2 < width; ++x) mark(x, edgeAt(u, m, l, x, x + 1, x + 2));
    for (; x < width; ++x) mark(x, edgeAt(u, m, l, x, std::min(x + 1, width - 1), width - 1));
}

// Marks of the band boundaries, one bit per plane pixel, rows of whole 64-bit words.
struct ContourMarks {
    uint64_t* bits = nullptr;
    size_t words = 0;  // per row
    const uint64_t* row(int32_t y) const { return bits + size_t(y) * words; }
};

// Band values and their edge marks in one pass, rows in parallel strips: each strip keeps the band
// values of three rows and works out the two rows past its end again, so that the marks are those
// EdgeDedect leaves in a band plane of the whole picture. The W x H plane lies at `frame` in the
// picture: the window reads two columns and rows past its end, held to the picture's last ones.
// Counts the marks of every row.
void markContours(const Surface& surface, const PlaneFrame& frame, const ContourMarks& marks, uint32_t* rowMarks) {
    const int32_t W = frame.planeWidth, H = frame.planeHeight;
    // Columns and rows of the picture the window's marks read: two past it, within the picture.
    const int32_t columns = int32_t(std::min<int64_t>(int64_t(W) + 2, int64_t(frame.width) - frame.x0));
    const int32_t lastRow = int32_t(std::min<int64_t>(int64_t(H) + 1, int64_t(frame.height) - 1 - frame.y0));
    std::vector<float> xs(static_cast<size_t>(columns));
    for (int32_t x = 0; x < columns; ++x) xs[size_t(x)] = (float(frame.x0 + x) + surface.ox) * surface.g;
    // Each run of rows works out two rows past its end again: runs of at least 32 rows.
    const int64_t runs = std::max<int64_t>(1, H / 32);
    parallelRows(runs, double(W) * double(H) / double(runs), [&](int64_t r0, int64_t r1) {
        const int32_t first = int32_t(int64_t(H) * r0 / runs), end = int32_t(int64_t(H) * r1 / runs);
        std::vector<uint8_t> values(3 * size_t(columns));
        auto slot = [&](int32_t y) { return values.data() + size_t(y % 3) * size_t(columns); };
        auto fill = [&](int32_t y) { surface.bandRow(frame.y0 + y, frame.x0, columns, xs.data(), slot(y)); };
        for (int32_t y = first; y <= std::min(first + 1, lastRow); ++y) fill(y);
        for (int32_t y = first; y < end; ++y) {
            if (y + 2 <= lastRow) fill(y + 2);
            uint64_t* out = marks.bits + size_t(y) * marks.words;
            std::fill(out, out + marks.words, 0);
            uint32_t count = 0;
            edgeRow(slot(y), slot(std::min(y + 1, lastRow)), slot(std::min(y + 2, lastRow)), columns,
                    [&](int x, bool edge) {
                        if (x >= W) return;
                        out[x >> 6] |= uint64_t(edge) << (x & 63);
                        count += edge;
                    });
            rowMarks[y] = count;
        }
    });
}

// The dots of the iso lines, one per marked pixel. A displaced dot takes one random draw, the one
// at its own pixel's place in the sequence (its row of the picture's supersampled plane, then its
// column), so a region draws each dot with the draw the whole picture gives it.
struct IsoDots {
    const Surface& surface;
    const SurfaceDrawArgs& args;
    const ContourMarks& marks;
    PlaneFrame frame;   // the supersampled plane in the picture
    PlaneFrame source;  // the source (and the intensity over it) in the picture
    uint64_t firstDraw; // the draw of the picture's pixel (0, 0)
    float tt, kc, dotWidth;
    bool still;  // no jitter, relief or low noise: dots stay on their pixel and draw no number

    // Draws the picture's plane takes: one per pixel unless the dots stay still.
    uint64_t draws() const { return still ? 0 : uint64_t(frame.width) * uint64_t(frame.height); }

    // The dots of the plane's row y, in order.
    template <class Sink>
    void row(int32_t y, Sink& sink) const {
        const uint64_t* words = marks.row(y);
        EngineRandom random(engineRandom().seed(), 0);
        for (size_t w = 0; w < marks.words; ++w) {
            for (uint64_t bits = words[w]; bits; bits &= bits - 1) {
                const int32_t x = int32_t(w * 64 + size_t(std::countr_zero(bits)));
                dot(frame.x0 + x, frame.y0 + y, random, sink);
            }
        }
    }

    // The dot of the marked picture pixel (x, y) of the supersampled plane.
    template <class Sink>
    void dot(int32_t x, int32_t y, EngineRandom& random, Sink& sink) const {
        const float p = intensityAt(source, x / 3, y / 3);
        float factor;
        int64_t px = x, py = y;
        if (still) {
            factor = p * kc + (1 - tt) * 0.5f + 0.5f;
        } else {
            random.seek(firstDraw + uint64_t(y) * uint64_t(frame.width) + uint64_t(x));
            const float jitter = float(random.next() % 1000 - 500) / 2000 * args.N;
            float gx, gy, e;
            if (surface.fromImage) {
                const float sx = float(x) / 3, sy = float(y) / 3;
                const float tc = samplePicture(surface.blurred, surface.canvas, sx, sy);
                const float tr = samplePicture(surface.blurred, surface.canvas, sx + 1, sy);
                const float tb = samplePicture(surface.blurred, surface.canvas, sx, sy + 1);
                gx = (tr - tc) / 255 * 100;
                gy = (tb - tc) / 255 * 100;
                e = p * args.R;
            } else {
                const float X = (float(x) + surface.ox) * surface.g, Y = (float(y) + surface.oy) * surface.g;
                // The noise here, one step right and one step down.
                const float xs[4] = {X, X + surface.g, X, X}, ys[4] = {Y, Y, Y + surface.g, Y};
                float n[4];
                SimplexNoise1234::noise4(xs, ys, n);
                gx = (n[1] - n[0]) * 400;
                gy = (n[2] - n[0]) * 400;
                e = 2 * p * args.R;
            }
            float dx = float(x) + gx * (jitter + e);
            float dy = float(y) + gy * (jitter + e);
            if (_tIntensity != 0) {
                const float k = 2 * _tIntensity * ApplyLoNoiseij(x / 3, y / 3);
                dx += gx * k;
                dy += gy * k;
            }
            const float moved = intensityAt(source, wholePart(dx / 3 + 0.5f), wholePart(dy / 3 + 0.5f));
            factor = moved * kc + (1 - tt) + 0.5f;
            px = wholePart(dx);
            py = wholePart(dy);
        }
        if (_RoughnessIntensity != 0) factor = ApplyRoughnessij(factor, x, y);
        // A dot pushed beyond any plane position cannot touch the plane.
        if (px < INT32_MIN / 2 || px > INT32_MAX / 2 || py < INT32_MIN / 2 || py > INT32_MAX / 2) return;
        sink.stamp(factor * dotWidth, int(px), int(py));
    }
};

// Instead of stamping, the plane's rows a row's dots reach: [top, bottom], empty while top > bottom.
struct RowReach {
    const StampPlane& plane;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    void stamp(float d, int x, int y) {
        const int n = coneRadius(d, plane.pictureWidth(), plane.pictureHeight());
        const int64_t column = int64_t(x) - plane.originX, row = int64_t(y) - plane.originY;
        if (n == 0 || column + (n - 1) < 0 || column - (n - 1) >= plane.width) return;
        top = std::min(top, row - (n - 1));
        bottom = std::max(bottom, row + (n - 1));
    }
};

// Progress of the dot pass at row y.
void dotProgress(int32_t y, const SurfaceDrawArgs& args, float H, float total) {
    if (y % 5 != 0) return;
    const float done = H * float(args.ink) + float(y);
    SETPROGRESSOR(done < -20 ? 0 : done + 20, total + 20);
}

// The dot pass. With several threads the plane is cut into bands of rows: every row's dots are
// first followed to see which rows they reach, then each band draws the rows whose dots reach it,
// clipped to the band; the thread of the first band reports progress for every row, as the
// one-thread pass does.
void drawContourDots(const IsoDots& iso, const uint32_t* rowMarks) {
    const int32_t H = iso.frame.planeHeight;
    const float progressTotal = float(_iNPal) * float(H);
    StampPlane plane;
    plane.data = _byteScale;
    plane.width = iso.frame.planeWidth;
    plane.height = H;
    plane.originX = iso.frame.x0;
    plane.originY = iso.frame.y0;
    plane.frameWidth = iso.frame.width;
    plane.frameHeight = iso.frame.height;
    const int bands = patternBands(H);

    if (bands == 1) {
        ConeStamper stamper(plane);
        for (int32_t y = 0; y < H; ++y) {
            dotProgress(y, iso.args, float(H), progressTotal);
            iso.row(y, stamper);
        }
    } else {
        std::vector<int64_t> top(static_cast<size_t>(H)), bottom(static_cast<size_t>(H));
        parallelBands((H + 15) / 16, bands, [&](int64_t chunk) {
            for (int32_t y = int32_t(16 * chunk); y < std::min(H, int32_t(16 * chunk + 16)); ++y) {
                RowReach reach{plane};
                if (rowMarks[y]) iso.row(y, reach);
                top[size_t(y)] = reach.top;
                bottom[size_t(y)] = reach.bottom;
            }
        });
        parallelBands(bands, bands, [&](int64_t b) {
            StampPlane band = plane;
            band.rowBegin = int(int64_t(H) * b / bands);
            band.rowEnd = int(int64_t(H) * (b + 1) / bands);
            ConeStamper stamper(band);
            // Band 0 is the calling thread's.
            const bool reporting = b == 0;
            for (int32_t y = 0; y < H; ++y) {
                if (reporting) dotProgress(y, iso.args, float(H), progressTotal);
                if (top[size_t(y)] >= band.rowEnd || bottom[size_t(y)] < band.rowBegin) continue;
                iso.row(y, stamper);
            }
        });
    }
    engineRandom().seek(iso.firstDraw + iso.draws());
}

}  // namespace

void EdgeDedect(unsigned char* plane, int width, int height) {
    if (!plane || width <= 0 || height <= 0) return;
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y) {
        const unsigned char* u = plane + size_t(y) * w;
        const unsigned char* m = plane + size_t(y + 1 < height ? y + 1 : height - 1) * w;
        const unsigned char* l = plane + size_t(y + 2 < height ? y + 2 : height - 1) * w;
        unsigned char* out = plane + size_t(y) * w;
        // The window lies at and after the pixel, so it reads nothing already rewritten.
        edgeRow(u, m, l, width, [&](int x, bool edge) { out[x] = edge ? 255 : 0; });
    }
}

void DrawSurfacePattern(const SurfaceDrawArgs& args) {
    const int32_t W = _widthSCALE, H = _heightSCALE;
    if (W <= 0 || H <= 0) return;
    // The surface, its contours and their dots are the picture's; the plane is a window of it.
    const PlaneFrame frame = planeFrame(W, H), canvas = planeFrame(_width, _height);

    Surface surface;
    surface.fromImage = args.geometry == kIsoLinesOfTheImage;
    const float f = (args.Q < 0 ? -1.0f : 1.0f) * std::sqrt(std::fabs(args.Q));
    surface.g = f / 1250;
    const float s = args.S0 / 50;
    surface.levels = (2 * s + 25 * (1 - s)) * ScaleF;
    surface.band = 255 / surface.levels;
    if (!(surface.band > 0)) surface.band = 1;
    surface.bias = (args.O - 20) / 2000;
    surface.ox = float(args.ink + 1) * args.h * 1000 - args.cx;
    surface.oy = float(args.ink + 1) * args.h * 1000 - args.cy;
    surface.invert = args.inv;

    if (surface.fromImage) {
        if (!_byteDistance) return;
        if (!_byteEmboss) {
            _byteEmboss = reinterpret_cast<uint8_t*>(NewPtr(canvasPixels()));
            sizeScaledEmboss = 0;
            if (!_byteEmboss) {
                engineOutOfMemory();
                return;
            }
        }
        std::memcpy(_byteEmboss, _byteDistance, canvasPixels());
        // A window wider than the plane is refused by the blur; the bound only keeps the
        // arithmetic finite for extreme frequencies.
        const float half = std::fmin(std::fmax(0.0f, f + 3.5f) * 3.5f, float(std::max(canvas.width, canvas.height)));
        const int window = 2 * int(std::trunc(half)) + 1;
        TGaussianBlur<unsigned char>().Filter(_byteEmboss, nullptr, _width, _height, window);
        surface.blurred = _byteEmboss;
        surface.canvas = canvas;
    }

    const float progressTotal = float(_iNPal) * float(H);
    SETPROGRESSOR(std::fmax(0.0f, float(H) * float(args.ink)), progressTotal + 30);
    ContourMarks marks;
    marks.words = (size_t(W) + 63) / 64;
    // One bit per pixel of a plane that must itself be a size a buffer may have.
    if (checkedBufferSize(size_t(W), size_t(H)))
        marks.bits = reinterpret_cast<uint64_t*>(NewPtr(checkedBufferSize(marks.words, size_t(H), sizeof(uint64_t))));
    if (!marks.bits) {
        engineOutOfMemory();
        return;
    }
    std::vector<uint32_t> rowMarks(static_cast<size_t>(H));
    markContours(surface, frame, marks, rowMarks.data());
    SETPROGRESSOR(float(H) * float(args.ink) + 10, progressTotal + 30);

    const float tt = (args.T + 1) * 0.5f;
    const IsoDots iso{surface,
                      args,
                      marks,
                      frame,
                      sourceFrame(),
                      engineRandom().position(),
                      tt,
                      4 * args.c * tt,
                      args.w * 3 / 10 / ScaleF + args.cw,
                      _tIntensity == 0 && args.R == 0 && args.N == 0};
    drawContourDots(iso, rowMarks.data());
    DisposePtr(marks.bits);
}
