#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>

#include "engine/render/pattern.h"
#include "engine/render/ring_pattern.h"
#include "pattern_fixture.h"

namespace {

using pattern_test::PatternFixture;

class RingDrawer : public PatternFixture {
protected:
    RingDrawArgs ring(float cx, float cy, float r, float w) {
        RingDrawArgs a;
        a.cx = cx;
        a.cy = cy;
        a.r = r;
        a.w = w;
        a.B = 2 * w;
        return a;
    }
    uint64_t draw(const RingDrawArgs& a) {
        engineSrand(0);
        DrawCircleCirclesPattern(a);
        return engineRandom().position();
    }
    // Ink-weighted mean radius along the ray at angle phi from (cx, cy), within r +- band.
    double ridgeRadius(float cx, float cy, double phi, double r, double band) {
        double sum = 0, weight = 0;
        for (double rho = r - band; rho < r + band; rho += 0.25) {
            const int x = int(cx + rho * std::cos(phi)), y = int(cy + rho * std::sin(phi));
            if (x < 0 || y < 0 || x >= planeWidth() || y >= planeHeight()) continue;
            sum += rho * at(x, y);
            weight += at(x, y);
        }
        return weight > 0 ? sum / weight : r;
    }
    // Wave periods around the ring: half the crossings of the ridge through the radius r, counted
    // on the second of two turns so that the first crossing is not lost at the seam.
    int wavesAround(float cx, float cy, float r, float A) {
        int changes = 0, previous = 0;
        for (int k = 0; k < 2 * 2880; ++k) {
            const double d = ridgeRadius(cx, cy, k * 2 * M_PI / 2880, r, 2 * A) - r;
            const int side = d > A / 2 ? 1 : d < -A / 2 ? -1 : 0;
            if (k >= 2880 && side != 0 && previous != 0 && side != previous) ++changes;
            if (side != 0) previous = side;
        }
        return changes / 2;
    }
};

TEST(RingWave, KindsMapToWaveShapes) {
    EXPECT_EQ(ringWaveOf(0).kind, 0);
    EXPECT_EQ(ringWaveOf(3).kind, 3);
    EXPECT_FALSE(ringWaveOf(4).alongArc);
    EXPECT_EQ(ringWaveOf(5).kind, 1);
    EXPECT_TRUE(ringWaveOf(5).alongArc);
    EXPECT_EQ(ringWaveOf(6).kind, 2);
    EXPECT_TRUE(ringWaveOf(6).alongArc);
    EXPECT_EQ(ringWaveOf(7).kind, 5);
    EXPECT_EQ(ringWaveOf(9).kind, 7);
    EXPECT_EQ(ringWaveOf(12).kind, 0);
}

TEST_F(RingDrawer, PlainRingIsAClosedChainOfEqualDots) {
    canvas(40, 40, 128, true);
    const uint64_t draws = draw(ring(60, 60, 30, 6));
    EXPECT_EQ(draws, 189u);  // one dot per pixel of arc: k / 30 < 2 pi
    for (int k = 0; k < 360; ++k) {
        const double phi = k * M_PI / 180;
        EXPECT_GE(at(int(60 + 30 * std::cos(phi)), int(60 + 30 * std::sin(phi))), 150) << k;
        EXPECT_EQ(at(int(60 + 36 * std::cos(phi)), int(60 + 36 * std::sin(phi))), 0) << k;
        EXPECT_EQ(at(int(60 + 24 * std::cos(phi)), int(60 + 24 * std::sin(phi))), 0) << k;
    }
    EXPECT_EQ(draw(ring(60, 60, 0, 6)), 0u);  // a radius of 0 draws nothing
}

TEST_F(RingDrawer, WavesPerTurnOrPerPixel) {
    canvas(60, 60, 128, true);
    for (float r : {30.0f, 60.0f}) {
        RingDrawArgs a = ring(90, 90, r, 4);
        a.kind = 1;  // measured by angle: ten waves on every ring
        a.A = 6;
        a.freq = 10;
        plane().assign(plane().size(), 0);
        draw(a);
        EXPECT_EQ(wavesAround(90, 90, r, a.A), 10) << r;

        a.kind = 5;  // measured along the arc: one wave every 2 pi / F pixels, r F per turn
        a.freq = 0.4f;
        plane().assign(plane().size(), 0);
        draw(a);
        EXPECT_EQ(wavesAround(90, 90, r, a.A), int(r * 0.4f)) << r;
    }
}

TEST_F(RingDrawer, AmplitudeSetsTheAngularStep) {
    canvas(40, 40, 128, true);
    RingDrawArgs a = ring(60, 60, 30, 2);
    a.kind = 1;
    a.freq = 4;
    struct Case {
        float A;
        uint64_t draws;
    } cases[] = {{0.5f, 189}, {1, 189}, {2, 377}, {3, 566}, {4, 754}, {40, 754}};
    for (const Case& c : cases) {
        a.A = c.A;
        EXPECT_EQ(draw(a), c.draws) << c.A;
    }
    a.kind = 0;  // plain rings keep one dot per pixel whatever the amplitude
    EXPECT_EQ(draw(a), 189u);
}

TEST_F(RingDrawer, SpiralTurnDescendsAndLeavesOutNegativeRadii) {
    canvas(40, 40, 128, true);
    RingDrawArgs a = ring(60, 60, 40, 3);
    a.spiral = 1;
    a.B = 20;
    EXPECT_EQ(draw(a), 252u);  // k / 40 < 2 pi: every radius stays positive
    EXPECT_GE(at(60 + 40, 60), 196);
    EXPECT_GE(at(60, 60 + 35), 196);  // a quarter turn down by B / 4
    EXPECT_EQ(at(60 + 23, 60), 0);    // the turn ends just above r - B

    a.r = 10;  // past half a turn the radius would be negative: those dots take no draw
    uint64_t live = 0;
    for (uint64_t k = 0; float(k) * 0.1f < 6.283184f; ++k) live += float(k) * 0.1f / -6.283184f * 20 + 10 >= 0;
    EXPECT_EQ(draw(a), live);
    EXPECT_LT(live, 40u);
}

TEST_F(RingDrawer, QuarterTurnAngleRotatesTheWaves) {
    canvas(40, 40, 128, true);
    RingDrawArgs a = ring(60, 60, 35, 2);
    a.kind = 1;
    a.A = 6;
    a.freq = 3;  // three waves per turn: a quarter turn moves the peaks
    draw(a);
    const std::vector<uint8_t> straight = plane();
    plane().assign(plane().size(), 0);
    a.a = 1.570796f;
    draw(a);
    double same = 0, turned = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            same += std::abs(at(x, y) - straight[y * 120 + x]);
            turned += std::abs(at(x, y) - straight[(119 - x) * 120 + y]);  // turned back a quarter
        }
    EXPECT_LT(turned, same / 4);
}

TEST_F(RingDrawer, DotsOffThePlaneAreSkippedWithoutChangingThePicture) {
    // Rings and spiral turns about centres far outside and inside a small canvas: skipping the dots
    // that cannot be drawn gives the plane and the random draws of computing every dot, and so does
    // drawing the ring band by band (uneven bands, one of a single row) from its own place of the
    // random sequence.
    canvas(10, 8, 100, true);
    for (size_t k = 0; k < distance.size(); ++k) distance[k] = uint8_t(k * 7 % 251);
    _tIntensity = 2;
    _tScale = 0.02f;
    struct Case {
        float cx, cy, r;
    } cases[] = {{990, 750, 1222}, {-400, 12, 410}, {15, -3000, 3010}, {12, 9, 7},
                 {12, 9, 40},      {990, 750, 600}, {15, 40, 16},     {-3, 30, 25}};
    const int cuts[] = {0, 5, 6, 13, 20, 24};
    for (const Case& c : cases) {
        for (uint8_t spiral : {0, 1}) {
            RingDrawArgs a = ring(c.cx, c.cy, c.r, 5);
            a.spiral = spiral;
            a.B = 40;
            a.kind = 7;
            a.A = 7;
            a.freq = 30;
            a.N = 9;
            a.R = 4;
            a.cw = 2;
            a.c = 0.4f;
            engineSrand(0);
            drawRing(a, false);
            const uint64_t every = engineRandom().position();
            const std::vector<uint8_t> all = plane();
            plane().assign(plane().size(), 0);
            EXPECT_EQ(draw(a), every) << c.r << " " << int(spiral);
            EXPECT_EQ(plane(), all) << c.r << " " << int(spiral);
            plane().assign(plane().size(), 0);

            const DotContext ctx = currentDotContext();
            const RingWalk walk = ringWalk(a, ctx);
            EXPECT_EQ(walk.draws(), every) << c.r << " " << int(spiral);
            for (size_t b = 0; b + 1 < std::size(cuts); ++b) {
                StampPlane band = ctx.plane;
                band.rowBegin = cuts[b];
                band.rowEnd = cuts[b + 1];
                ConeStamper stamper(band);
                drawRingWalk(walk, ctx, 0, stamper);
            }
            EXPECT_EQ(plane(), all) << c.r << " " << int(spiral) << " in bands";
            plane().assign(plane().size(), 0);
        }
    }
}

TEST_F(RingDrawer, PolarRoughnessFollowsAngleAndRing) {
    // With the polar switch the roughness of a dot depends on its angle and ring, not its pixel:
    // the same ring about another centre is the same picture moved.
    canvas(50, 50, 128, true);
    _RoughnessIntensity = 0.9f;
    _RoughnessScale = 0.05f;
    RingDrawArgs a = ring(60, 60, 40, 6);
    auto moved = [&](uint8_t polar) {
        _RoughnessPolar = polar;
        plane().assign(plane().size(), 0);
        draw(a);
        const std::vector<uint8_t> first = plane();
        plane().assign(plane().size(), 0);
        RingDrawArgs b = a;
        b.cx += 27;
        b.cy += 21;
        draw(b);
        double sum = 0;
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 110; ++x) sum += std::abs(at(x + 27, y + 21) - first[y * 150 + x]);
        return sum;
    };
    EXPECT_LT(moved(1), moved(0) / 4);
}

TEST_F(RingDrawer, ExtremeArgumentsFinishQuickly) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    canvas(20, 16, 128, true);
    const auto start = std::chrono::steady_clock::now();
    for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 1e-30f, 3e9f}) {
        for (int field = 0; field < 14; ++field) {
            RingDrawArgs a = ring(30, 24, 20, 4);
            a.kind = 2;
            a.A = 3;
            a.freq = 4;
            a.N = 3;
            a.R = 2;
            a.spiral = uint8_t(field & 1);
            a.big = uint8_t(field % 3 == 0);
            float* fields[] = {&a.cx, &a.cy, &a.c, &a.cw, &a.B, &a.a, &a.r, &a.A, &a.freq, &a.h, &a.R, &a.w, &a.T, &a.N};
            *fields[field] = bad;
            DrawCircleCirclesPattern(a);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
