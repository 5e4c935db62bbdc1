// The Gaussian blur and the per-pixel stages around a layer's pattern.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "engine/render/gaussian_blur.h"
#include "engine/render/ink_blend.h"
#include "engine/render/render_driver.h"
#include "engine/render/stages.h"
#include "engine_fixture.h"
#include "vector_roads.h"

namespace {

using qmtest::EngineFixture;

std::vector<uint8_t> noisePlane(int w, int h) {
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 23);
    }
    return v;
}

// The blur written out plainly: a mirrored work row per row and per column, taps summed in order.
std::vector<uint8_t> referenceBlur(std::vector<uint8_t> p, int w, int h, int n) {
    const int r = n / 2;
    std::vector<double> wt(static_cast<size_t>(n), 0.0);
    wt[size_t(r)] = 1.0;
    for (int k = 1; k <= r; ++k) wt[size_t(r - k)] = wt[size_t(r + k)] = std::exp(-0.5 * std::pow(3.0 * k / r, 2));
    double sum = 0;
    for (double x : wt) sum += x;
    for (double& x : wt) x /= sum;
    auto pass = [&](int len, auto get, auto put) {
        std::vector<uint8_t> work(size_t(len + 2 * r));
        for (int i = 0; i < len; ++i) work[size_t(r + i)] = get(i);
        for (int j = 1; j <= r; ++j) {
            work[size_t(r - j)] = work[size_t(r + j)];
            work[size_t(r + len - 1 + j)] = work[size_t(r + len - 1 - j)];
        }
        for (int i = 0; i < len; ++i) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += double(work[size_t(i + j)]) * wt[size_t(j)];
            put(i, uint8_t(s + 0.5));
        }
    };
    for (int y = 0; y < h; ++y)
        pass(w, [&](int x) { return p[size_t(y * w + x)]; }, [&](int x, uint8_t v) { p[size_t(y * w + x)] = v; });
    for (int x = 0; x < w; ++x)
        pass(h, [&](int y) { return p[size_t(y * w + x)]; }, [&](int y, uint8_t v) { p[size_t(y * w + x)] = v; });
    return p;
}

TEST(GaussianBlur, RefusesBadArgumentsAndLeavesThePlane) {
    const int w = 9, h = 20;
    struct Case {
        const char* what;
        int width, height, window;
        bool nullPlane;
    } cases[] = {
        {"no plane", w, h, 3, true},  {"zero width", 0, h, 3, false},   {"zero height", w, 0, 3, false},
        {"window 0", w, h, 0, false}, {"window -1", w, h, -1, false},   {"window -3", w, h, -3, false},
        {"even window", w, h, 12, false}, {"half reaches the width", w, h, 19, false},
        {"half reaches the height", 30, 4, 9, false},
    };
    TGaussianBlur<unsigned char> blur;
    for (const Case& c : cases) {
        auto plane = noisePlane(30, 30);
        const auto before = plane;
        EXPECT_FALSE(blur.Filter(c.nullPlane ? nullptr : plane.data(), nullptr, c.width, c.height, c.window)) << c.what;
        EXPECT_EQ(plane, before) << c.what;
    }
}

TEST(GaussianBlur, MatchesThePlainTwoPassBlur) {
    TGaussianBlur<unsigned char> blur;
    // 600 columns cross the band boundary of the column pass; window 1 leaves the plane as it is.
    for (auto [w, h, n] : {std::tuple{37, 23, 11}, std::tuple{600, 7, 5}, std::tuple{8, 8, 3}, std::tuple{13, 5, 1}}) {
        const auto src = noisePlane(w, h);
        const auto expected = referenceBlur(src, w, h, n);
        auto inPlace = src;
        ASSERT_TRUE(blur.Filter(inPlace.data(), nullptr, w, h, n));
        EXPECT_EQ(inPlace, expected) << w << "x" << h << " window " << n;
        auto source = src;
        std::vector<uint8_t> out(src.size());
        ASSERT_TRUE(blur.Filter(source.data(), out.data(), w, h, n));
        EXPECT_EQ(out, expected);
        EXPECT_EQ(source, src) << "a separate destination leaves the source alone";
    }
}

TEST(GaussianBlur, SameBytesAsThePlainBlurOnAnyNumberOfThreads) {
    // Planes large enough for the threads and for the column blocks, windows from 3 to one whose
    // half exceeds the fixed weight table. Random planes put some sums within the fast sum's
    // error of the rounding point, where the defining sum decides.
    // Strokes on a flat ground with a patch of noise: flat stretches come out as they are, and
    // their borders, near the plane's edges too, are summed.
    auto strokes = [](int w, int h) {
        auto p = noisePlane(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t& v = p[size_t(y) * size_t(w) + size_t(x)];
                if (x < w / 2 || y < h / 3) v = (x / 37 + y / 53) % 3 == 0 ? 255 : ((x + y) / 90) % 2 == 0 ? 0 : 17;
            }
        return p;
    };
    const int saved = omp_get_max_threads();
    for (bool flat : {false, true})
        for (auto [w, h, n] : {std::tuple{300, 260, 11}, std::tuple{511, 129, 29}, std::tuple{257, 300, 3},
                               std::tuple{400, 180, 131}}) {
            const auto src = flat ? strokes(w, h) : noisePlane(w, h);
            const auto expected = referenceBlur(src, w, h, n);
            for (int threads : {1, 3, 8}) {
                omp_set_num_threads(threads);
                auto plane = src;
                ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(plane.data(), nullptr, w, h, n));
                EXPECT_EQ(plane, expected) << w << "x" << h << " window " << n << " on " << threads << " threads"
                                           << (flat ? ", strokes" : ", noise");
            }
        }
    omp_set_num_threads(saved);
}

// Empty when the planes agree; else where and how often they differ.
std::string planeDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int w) {
    size_t count = 0, first = 0;
    for (size_t i = got.size(); i-- > 0;)
        if (got[i] != want[i]) ++count, first = i;
    if (!count) return {};
    return std::to_string(count) + " bytes differ, the first at x " + std::to_string(first % size_t(w)) + ", y " +
           std::to_string(first / size_t(w)) + ": " + std::to_string(got[first]) + " for " +
           std::to_string(want[first]);
}

// The window's weights as the definition has them, for building planes whose sums lie on the
// rounding point.
std::vector<double> definedWeights(int n) {
    CWindow window;
    EXPECT_TRUE(window.Create(n));
    return std::vector<double>(window.weights(), window.weights() + n);
}

// Planes whose tap sums lie within a hair of a half integer, where only the defining double sum
// can decide: a + b(j) over the taps j, b a pattern of small steps (0 .. 7) whose weighted sum
// comes as near to a half integer as can be found, laid down in blocks of n so that every n-th
// pixel sees the whole pattern. Every second band of rows carries it along the rows, the others
// down the columns (their row sums are flat), so that both passes meet such sums.
std::vector<uint8_t> nearHalfPlane(int w, int h, int n) {
    const auto wt = definedWeights(n);
    std::vector<uint8_t> best(static_cast<size_t>(n), 0);
    double bestGap = 1;
    uint32_t s = 777u + uint32_t(n);
    for (int attempt = 0; attempt < 20000; ++attempt) {
        std::vector<uint8_t> steps(static_cast<size_t>(n));
        double sum = 0;
        for (int j = 0; j < n; ++j) {
            s = s * 1664525u + 1013904223u;
            steps[size_t(j)] = uint8_t(s >> 29);
            sum += steps[size_t(j)] * wt[size_t(j)];
        }
        const double gap = std::fabs(sum - std::floor(sum) - 0.5);
        if (gap < bestGap) bestGap = gap, best = steps;
    }
    std::vector<uint8_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool alongRows = (y / 8) % 2 == 0;
            const int base = (alongRows ? y * 37 : x * 37) % 248;
            const int along = alongRows ? x : y;
            p[size_t(y) * size_t(w) + size_t(x)] = uint8_t(base + best[size_t(along % n)]);
        }
    return p;
}

// Runs f once for every kernel width this processor has (128-bit baseline, AVX2, AVX-512).
template <class F>
void forEveryVectorWidth(F f) {
    int last = 0;
    qmtest::onEveryVectorRoad([&](VectorIsa) {
        const int bits = blurVectorWidth();
        if (bits != last) f(bits);
        last = bits;
    });
}

TEST(GaussianBlur, EveryVectorWidthGivesTheDefinedBytes) {
    // Every window up to 41 and one past the fixed weight table; planes from the least the window
    // allows to some that are no multiple of any vector width.
    std::vector<int> windows;
    for (int n = 1; n <= 41; n += 2) windows.push_back(n);
    windows.push_back(131);
    for (int n : windows) {
        const int least = n / 2 + 1;
        for (auto [w, h] : {std::pair{least, least}, std::pair{least + 37, least + 2}, std::pair{least + 3, least + 24},
                            std::pair{173, 35 + least}}) {
            for (bool nearHalf : {false, true}) {
                const auto src = nearHalf ? nearHalfPlane(w, h, n) : noisePlane(w, h);
                const auto expected = referenceBlur(src, w, h, n);
                forEveryVectorWidth([&](int bits) {
                    auto plane = src;
                    ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(plane.data(), nullptr, w, h, n));
                    EXPECT_EQ(planeDifference(plane, expected, w), "")
                        << w << "x" << h << " window " << n << ", " << bits << "-bit vectors"
                        << (nearHalf ? ", sums near half integers" : ", noise");
                });
            }
        }
    }
}

TEST(GaussianBlur, NearHalfPlanesPutTheSumsOnTheRoundingPoint) {
    // The planes above are only a test of the exact road if their sums come that close.
    for (int n : {11, 21, 41}) {
        const auto p = nearHalfPlane(n, 1, n);
        const auto wt = definedWeights(n);
        double sum = 0;
        for (int j = 0; j < n; ++j) sum += p[size_t(j)] * wt[size_t(j)];
        EXPECT_LT(std::fabs(sum - std::floor(sum) - 0.5), 1e-4) << "window " << n;
    }
}

TEST(GaussianBlur, BandsAndTilesOnManyThreads) {
    // Planes shorter than the team or than the window's reach across a thread's band, and planes
    // wider than one tile of the column sums, in place and into a separate plane.
    const int saved = omp_get_max_threads();
    for (auto [w, h, n] : {std::tuple{20000, 5, 9}, std::tuple{9000, 13, 11}, std::tuple{5000, 40, 41},
                           std::tuple{2500, 90, 131}, std::tuple{12001, 17, 3}}) {
        const auto src = w % 2 ? nearHalfPlane(w, h, n) : noisePlane(w, h);
        const auto expected = referenceBlur(src, w, h, n);
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            forEveryVectorWidth([&](int bits) {
                auto plane = src;
                ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(plane.data(), nullptr, w, h, n));
                EXPECT_EQ(planeDifference(plane, expected, w), "")
                    << w << "x" << h << " window " << n << " on " << threads << " threads, " << bits << "-bit vectors";
                auto source = src;
                std::vector<uint8_t> out(src.size());
                ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(source.data(), out.data(), w, h, n));
                EXPECT_EQ(planeDifference(out, expected, w), "") << "separate destination, " << w << "x" << h;
            });
        }
    }
    omp_set_num_threads(saved);
}

TEST(GaussianBlur, FlatBandsComeOutAsTheBlurOfTheirValue) {
    // Whole planes of one value, and planes whose top and bottom bands are flat around a band of
    // noise (a band is flat only when the rows its window reaches are), in place and into a
    // separate plane: the same bytes as the plain blur.
    auto banded = [](int w, int h, uint8_t top, uint8_t bottom) {
        auto p = noisePlane(w, h);
        for (int y = 0; y < h; ++y)
            if (y < h * 2 / 5 || y >= h * 4 / 5)
                std::fill_n(p.begin() + ptrdiff_t(y) * w, w, y < h / 2 ? top : bottom);
        return p;
    };
    struct Case {
        int w, h, n;
        std::vector<uint8_t> plane;
    };
    const std::vector<Case> cases = {
        {300, 400, 29, std::vector<uint8_t>(300 * 400, 255)}, {300, 400, 11, std::vector<uint8_t>(300 * 400, 0)},
        {257, 300, 3, std::vector<uint8_t>(257 * 300, 1)},     {400, 180, 131, std::vector<uint8_t>(400 * 180, 128)},
        {300, 900, 11, banded(300, 900, 255, 0)},              {511, 700, 29, banded(511, 700, 0, 254)},
    };
    const int saved = omp_get_max_threads();
    for (const Case& c : cases) {
        const auto expected = referenceBlur(c.plane, c.w, c.h, c.n);
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            auto plane = c.plane;
            ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(plane.data(), nullptr, c.w, c.h, c.n));
            EXPECT_EQ(planeDifference(plane, expected, c.w), "") << c.w << "x" << c.h << " window " << c.n << " on "
                                                                   << threads << " threads";
            auto source = c.plane;
            std::vector<uint8_t> out(source.size(), 77);
            ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(source.data(), out.data(), c.w, c.h, c.n));
            EXPECT_EQ(planeDifference(out, expected, c.w), "") << "separate destination, " << c.w << "x" << c.h;
        }
    }
    omp_set_num_threads(saved);
}

TEST(GaussianBlur, WindowWeightsSpanThreeDeviations) {
    CWindow window;
    ASSERT_TRUE(window.Create(7));
    const double* wt = window.weights();
    double sum = 0;
    for (int j = 0; j < 7; ++j) sum += wt[j];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(wt[0], wt[6]);
    EXPECT_NEAR(wt[0] / wt[3], std::exp(-4.5), 1e-12);  // the outer tap sits at 3 deviations
}

TEST(BlurWindows, InterferenceAndEmboss) {
    EXPECT_EQ(interferenceBlurWindow(15, 8, 1), 29);
    EXPECT_EQ(interferenceBlurWindow(15, 8, 2), 2 * int(11.5f / 2 + 3) + 1);
    EXPECT_EQ(embossBlurWindow(100.0f / 50), 25);
    EXPECT_EQ(embossBlurWindow(20.0f / 50), 9);
    EXPECT_EQ(embossBlurWindow(-100.0f / 50), 25);
}

TEST(Separation, QuarterOfTheGreyGoesToBlack) {
    int c, m, y, k, grey;
    RGBTOCMYK(255, 0, 0, &c, &m, &y, &k, &grey);
    EXPECT_EQ((std::vector<int>{c, m, y, k, grey}), (std::vector<int>{0, 255, 255, 0, 255}));
    RGBTOCMYK(0, 0, 0, &c, &m, &y, &k, &grey);
    EXPECT_EQ((std::vector<int>{c, m, y, k, grey}), (std::vector<int>{192, 192, 192, 63, 0}));
}

class IntensityTest : public EngineFixture {
protected:
    int intensity(uint8_t schema, int ink, int8_t invert = 0) {
        record.ClSt = schema;
        record.layer[0].Inv = invert;
        EXPECT_TRUE(CalculateIntensity(0, ink));
        return _byteDistance[0];
    }
};

TEST_F(IntensityTest, WhiteAndTransparentPixelsTakeNoInk) {
    makeEngine(2, 2);
    iPalette[0] = TPalItem{0, 0, 0, 0};
    for (uint8_t alpha : {uint8_t(255), uint8_t(128)}) {
        fillSource(255, 255, 255, alpha);
        for (uint8_t schema : {0, 1, 3, 4}) EXPECT_EQ(intensity(schema, 0), 0) << int(schema);
    }
    fillSource(10, 20, 30, 0);
    for (uint8_t schema : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(intensity(schema, 0), 0) << int(schema);
        EXPECT_EQ(intensity(schema, 0, 1), 255) << int(schema);
    }
}

TEST_F(IntensityTest, SchemasMeasureTheirOwnWay) {
    makeEngine(1, 1);
    fillSource(255, 0, 0, 255);
    EXPECT_EQ(intensity(2, 0), 0);
    EXPECT_EQ(intensity(2, 1), 255);
    EXPECT_EQ(intensity(2, 2), 255);
    EXPECT_EQ(intensity(2, 3), 0);
    fillSource(0, 0, 0, 255);
    EXPECT_EQ(intensity(2, 0), 192);
    EXPECT_EQ(intensity(2, 3), 63);
    EXPECT_EQ(intensity(0, 0), 255);  // black takes full ink
    // Picture inks: an exact match takes full ink, the distance lowers it.
    fillSource(100, 50, 20, 255);
    iPalette[1] = TPalItem{100, 50, 20, 0};
    EXPECT_EQ(intensity(1, 1), 255);
    iPalette[1] = TPalItem{130, 50, 20, 0};
    EXPECT_EQ(intensity(1, 1), int((255.0f - std::sqrt(900.0f / 3.0f)) * 255.0f / 255.0f));
}

TEST(Overlay, PixelValues) {
    EXPECT_EQ(overlayPixel(0, 200), 0);
    EXPECT_EQ(overlayPixel(255, 255), 255);
    EXPECT_EQ(overlayPixel(100, 127), 33);  // o = 99, t = 15, 15 * 2.2222223 = 33.3
    EXPECT_EQ(overlayPixel(100, -300), 0);  // intensities below 0 truncate toward zero
}

TEST_F(EngineFixture, OverlayAtLowestThresholdIgnoresTheIntensity) {
    makeEngine(2, 1);
    _UseScale = 1;
    record.layer[0].Tsh = -100;
    _byteDistance[0] = 0;
    _byteDistance[1] = 255;
    for (size_t i = 0; i < scaledPixels(); ++i) _byteScale[i] = 100;
    PatternOverlay(0);
    for (size_t i = 0; i < scaledPixels(); ++i) ASSERT_EQ(_byteScale[i], 33) << i;
    _UseScale = 0;
}

TEST_F(EngineFixture, ReductionInvertAndInterference) {
    makeEngine(2, 1);
    for (size_t i = 0; i < scaledPixels(); ++i) _byteScale[i] = uint8_t(i < 9 ? 10 * i : 0);
    // Left block: rows 0..2, columns 0..2 of a 6-wide plane.
    int sum = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) sum += _byteScale[size_t(y * 6 + x)];
    InterlaceScale();
    EXPECT_EQ(_bytePattern[0], sum / 9);

    _byteInvert = reinterpret_cast<uint8_t*>(NewPtr(2));
    _byteDistance[0] = 128;
    _byteDistance[1] = 127;
    FillInvert();
    EXPECT_EQ(_byteDistance[0], 127);
    EXPECT_EQ(_byteInvert[0], 255);
    EXPECT_EQ(_byteDistance[1], 127);
    EXPECT_EQ(_byteInvert[1], 0);

    _byteInterfere = reinterpret_cast<uint8_t*>(NewPtr(scaledPixels()));
    struct Case {
        uint8_t mode, s, i, expected;
    } cases[] = {{1, 255, 26, 0}, {1, 255, 25, 5}, {4, 200, 30, 0},   {2, 255, 10, 100},
                 {5, 200, 255, 255}, {3, 40, 100, 60}, {0, 77, 200, 77}};
    for (const Case& c : cases) {
        record.Intf = c.mode;
        _byteScale[0] = c.s;
        _byteInterfere[0] = c.i;
        InterfereLayer();
        EXPECT_EQ(_byteScale[0], c.expected) << "mode " << int(c.mode);
    }
    _byteInterfere[0] = 200;
    _byteScale[0] = 100;
    bytesAdd();
    EXPECT_EQ(_byteInterfere[0], 255);
}

}  // namespace
