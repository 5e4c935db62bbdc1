// Whole renders on every instruction-set road the processor has: the blur, the row kernels and
// the edge and noise kernels all follow the one choice, and no road may change a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "host_render.h"
#include "vector_roads.h"

namespace {

constexpr int kWidth = 130, kHeight = 90;

// Interleaved RGB in 0..255: gradients across x and y for red and green, and a blue pattern masked
// to a byte. A flat disc around (60, 45) with a radius of about 26 adds sharp colour edges.
std::vector<uint16> picture() {
    std::vector<uint16> v(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint16* p = &v[(size_t(y) * kWidth + x) * 3];
            const bool disc = (x - 60) * (x - 60) + (y - 45) * (y - 45) < 700;
            p[0] = uint16(disc ? 210 : x * 255 / kWidth);
            p[1] = uint16(disc ? 50 : y * 255 / kHeight);
            p[2] = uint16((x * y / 4 + 40) & 0xFF);
        }
    return v;
}

struct Setting {
    const char* name;
    std::function<void(ParameterRecord&)> edit;
};

// Each setting is rendered through the host once per road and compared with the baseline road's
// render, so any stage that picks a vector road is covered.
TEST(VectorRoads, EveryRoadRendersTheBaselineBytes) {
    const Setting settings[] = {
        {"defaults", [](ParameterRecord&) {}},
        {"two layers, one shapes two, four picture inks, emboss, double edge",
         [](ParameterRecord& p) {
             p.L2Ex = 1;
             p.Intf = InterfereSubtractFromOne;
             p.ClSt = ColorSchemaPalette;
             p.NInk = 4;
             p.EmDp = 60;
             p.layer[0].EdT = EdgeDouble;
         }},
        {"cmyk plates, rough edge, coverage",
         [](ParameterRecord& p) {
             p.ClSt = ColorSchemaCMYK;
             p.layer[0].EdT = EdgeRough1;
             p.layer[0].EdW = 90;
             p.layer[0].Cvr = 40;
         }},
        {"rgb plates, rings with roughness and low noise",
         [](ParameterRecord& p) {
             p.ClSt = ColorSchemaRGB;
             p.layer[0].Gmt = 13;
             p.layer[0].RgI = 50;
             p.layer[0].LnI = 40;
         }},
        {"iso lines, second rough edge", [](ParameterRecord& p) {
             p.layer[0].Gmt = 45;
             p.layer[0].EdT = EdgeRough2;
             p.layer[0].EdW = 60;
         }},
    };
    const std::vector<uint16> rgb = picture();
    for (const Setting& s : settings) {
        std::vector<uint16> baseline;
        qmtest::onEveryVectorRoad([&](VectorIsa road) {
            const std::vector<uint16> out = qmtest::renderThroughHost(kWidth, kHeight, rgb, s.edit);
            // An empty result means the render failed; that fails the test and is not compared.
            ASSERT_FALSE(out.empty()) << s.name << " on " << vectorIsaName(road);
            if (road == VectorIsa::Baseline)
                baseline = out;
            else
                EXPECT_EQ(out, baseline) << s.name << " on " << vectorIsaName(road);
        });
    }
    // When only the baseline exists, nothing was compared, so the test reports itself skipped
    // rather than passed.
    if (qmtest::vectorRoads().size() == 1) GTEST_SKIP() << "this processor has the baseline road only";
}

}  // namespace
