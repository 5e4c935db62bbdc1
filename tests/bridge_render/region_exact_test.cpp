// The preview at 100 % is the engraving: a region of the picture rendered the way the dialog renders
// it (asked of the host with its margin, the input step, the render, the region written out) gives,
// byte for byte, the same place of the final render, for every family of geometry and the settings
// that reach across a region's border.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "fake_host.h"
#include "render_session.h"

namespace {

using qmtest::FakeHost;
using qmtest::PreviewSession;

constexpr int32 kWidth = 240, kHeight = 180;

// Gradients, a disc, a bright patch and a fine texture: strokes of every weight, and empty paper.
const std::vector<uint16>& picture() {
    static const std::vector<uint16> v = [] {
        std::vector<uint16> s(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double dx = x - 150.0, dy = y - 70.0;
                const bool disc = dx * dx + dy * dy < 45 * 45;
                const bool bright = x > 30 && x < 80 && y > 110 && y < 160;
                uint16* p = &s[(size_t(y) * kWidth + x) * 3];
                p[0] = uint16(bright ? 250 : disc ? 210 : (x * 255) / kWidth);
                p[1] = uint16(bright ? 248 : disc ? 50 : (y * 255) / kHeight);
                p[2] = uint16(bright ? 245 : ((x * y / 5 + (x ^ y) % 9 * 4) & 0xFF));
            }
        return s;
    }();
    return v;
}

using Edit = std::function<void(ParameterRecord&)>;

struct Geometry {
    const char* name;
    uint8_t code;
};
const Geometry kGeometries[] = {{"lines", 0},  {"waves", 1},  {"zigzag", 5}, {"rings", 9},    {"spiral", 20},
                                {"boxes", 31}, {"stars", 43}, {"iso_noise", 45}, {"iso_picture", 46}};

struct Setting {
    const char* name;
    Edit edit;
};
const Setting kSettings[] = {
    {"default", [](ParameterRecord&) {}},
    {"jitter_dashes",
     [](ParameterRecord& p) {
         p.layer[0].Nis = 40;
         p.layer[0].Rlf = 60;  // strong enough to put more dots on each stroke
         p.layer[0].Dcn = 40;
         p.layer[0].DcR = 50;
         p.layer[0].LnI = 40;
         p.layer[0].RgI = 40;
     }},
    {"coverage", [](ParameterRecord& p) { p.layer[0].Cvr = 55; p.layer[0].CvR = 7; }},
    {"edges",
     [](ParameterRecord& p) {
         // Layer one doubles its strokes, layer two roughens its own by the chained walk.
         p.L2Ex = 1;
         p.layer[1].Gmt = p.layer[0].Gmt;
         p.layer[1].Ang = 60;
         p.layer[0].EdT = EdgeDouble;
         p.layer[0].EdW = 70;
         p.layer[1].EdT = EdgeRough2;
         p.layer[1].EdW = 120;
     }},
    {"emboss", [](ParameterRecord& p) { p.EmDp = 80; p.EmAl = 120; p.layer[0].EdT = EdgeRough1; }},
    {"interference",
     [](ParameterRecord& p) {
         p.L2Ex = 1;
         p.Intf = InterfereSubtractFromOne;
         p.layer[1].Gmt = 8;
         p.layer[0].Inv = InvertFold;
         p.ClSt = ColorSchemaPalette;
         p.NInk = 2;
     }},
    {"paper",
     [](ParameterRecord& p) {
         std::strcpy(p.PrNm, "Laid.png");
         p.PrSc = PaperSchemaColorize;
         p.PrSl = 60;
     }},
};

struct Region {
    const char* name;
    VRect rect;
};
const Region kRegions[] = {
    {"corner", VRect{0, 0, 48, 64}},
    {"middle", VRect{70, 96, 110, 144}},
    {"right_and_bottom", VRect{kHeight - 48, kWidth - 64, kHeight, kWidth}},
    {"one_pixel_strip", VRect{0, 131, kHeight, 132}},
};

// The final render's RGB of the whole picture.
std::vector<uint8_t> finalRender(const Edit& edit) {
    qmtest::usePluginFolder();
    FakeHost host;
    host.setImage(kWidth, kHeight, plugInModeRGBColor, 3, 8, picture());
    host.offerDescriptorParameters(true, plugInDialogDontDisplay);
    EXPECT_EQ(host.call(filterSelectorParameters), 0);
    edit(*reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data()));
    EXPECT_EQ(host.call(filterSelectorPrepare), 0);
    EXPECT_EQ(host.call(filterSelectorStart), 0);
    return {host.image().begin(), host.image().end()};
}

// Two threads: the bands of the drawers are drawn on more than one, and tiny planes do not wait
// for a team of every core on a busy machine.
class RegionOfTheFinalRender : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override {
        threads_ = omp_get_max_threads();
        omp_set_num_threads(2);
    }
    void TearDown() override { omp_set_num_threads(threads_); }

private:
    int threads_ = 1;
};

TEST_P(RegionOfTheFinalRender, IsTheSameBytes) {
    const Geometry& g = kGeometries[std::get<0>(GetParam())];
    const Setting& s = kSettings[std::get<1>(GetParam())];
    const Edit edit = [&](ParameterRecord& p) {
        p.layer[0].Gmt = g.code;
        p.layer[0].CnX = 25;  // the rings' and boxes' centre in the middle region's sight
        p.layer[0].CnY = 20;
        s.edit(p);
    };
    const std::vector<uint8_t> whole = finalRender(edit);
    for (const Region& r : kRegions) {
        PreviewSession session(picture(), kWidth, kHeight, r.rect, edit);
        ASSERT_TRUE(session.ok()) << r.name;
        ASSERT_TRUE(session.render()) << r.name;
        const std::vector<uint8_t> part = session.regionRGB();
        const int32 w = r.rect.right - r.rect.left, h = r.rect.bottom - r.rect.top;
        ASSERT_EQ(part.size(), 3 * size_t(w) * size_t(h)) << r.name;
        int differ = 0, first = -1;
        for (int32 y = 0; y < h; ++y)
            for (int32 x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (size_t(y) * w + x) * 3 + c;
                    const size_t there = ((size_t(y) + r.rect.top) * kWidth + size_t(x) + r.rect.left) * 3 + c;
                    if (part[at] != whole[there]) {
                        if (first < 0) first = int(y * w + x);
                        ++differ;
                    }
                }
        EXPECT_EQ(differ, 0) << r.name << ": first at (" << (first < 0 ? 0 : first % w) << ", "
                             << (first < 0 ? 0 : first / w) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyAndSetting, RegionOfTheFinalRender,
                         ::testing::Combine(::testing::Range(0, int(std::size(kGeometries))),
                                            ::testing::Range(0, int(std::size(kSettings)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kGeometries[std::get<0>(info.param)].name) + "_" +
                                    kSettings[std::get<1>(info.param)].name;
                         });

}  // namespace
