// Whole renders through the in-process host: what the pattern stages draw reaches the picture,
// and no setting, however far out, hangs or crashes a render.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "fake_host.h"
#include "pattern_fixture.h"

using pattern_test::FieldRange;
using pattern_test::kLayerRanges;
using qmtest::FakeHost;

namespace {

ParameterRecord* recordOf(FakeHost& host) {
    return reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
}

struct Picture {
    int w, h;
    std::vector<uint16> rgb;  // the rendered samples
    uint16 at(int x, int y) const { return rgb[(size_t(y) * w + x) * 3]; }
};

// Renders a flat grey RGB picture with the record as `edit` leaves it (after the defaults).
template <class Edit>
Picture render(int w, int h, Edit edit, int16* result = nullptr) {
    FakeHost host;
    host.setImage(w, h, plugInModeRGBColor, 3, 8, std::vector<uint16>(size_t(w) * h * 3, 128));
    host.offerDescriptorParameters(true, plugInDialogDontDisplay);
    int16 r = host.call(filterSelectorParameters);
    if (r == 0) {
        ParameterRecord& p = *recordOf(host);
        std::strcpy(p.PrNm, "Solid");
        p.PrCr = 0x00FFFFFF;
        p.ClSt = 0;  // one black ink on white
        edit(p);
        r = host.call(filterSelectorPrepare);
    }
    if (r == 0) r = host.call(filterSelectorStart);
    if (result) *result = r;
    return {w, h, host.image()};
}

void plainLines(PatternLayerParams& p, float angle) {
    p.Gmt = 0;
    p.Ang = angle;
    p.Amp = 0;
    p.Nis = 0;
    p.Rlf = 0;
}

TEST(WholeRender, LinesOnFlatGreyAtZeroAndNinetyDegrees) {
    const Picture flat = render(36, 30, [](ParameterRecord& p) { plainLines(p.layer[0], 0); });
    for (int y = 0; y < flat.h; ++y)
        for (int x = 1; x < flat.w; ++x) ASSERT_EQ(flat.at(x, y), flat.at(0, y)) << x << "," << y;
    // Horizontal ridges of one period: the darkest rows come every D / 3 = 6.7 rows.
    std::vector<int> darkest;
    for (int y = 1; y + 1 < flat.h; ++y)
        if (flat.at(0, y) < flat.at(0, y - 1) && flat.at(0, y) <= flat.at(0, y + 1)) darkest.push_back(y);
    ASSERT_GE(darkest.size(), 3u);
    for (size_t k = 1; k < darkest.size(); ++k) {
        EXPECT_GE(darkest[k] - darkest[k - 1], 6);
        EXPECT_LE(darkest[k] - darkest[k - 1], 7);
    }

    // A wide picture: its lines run past the top and the bottom. (On a tall one they end exactly at
    // the edges, and 3.141592 leaves them 3e-7 rad off vertical, so the last row of half of them
    // can lose its dot.)
    const Picture upright = render(40, 30, [](ParameterRecord& p) { plainLines(p.layer[0], 90); });
    for (int y = 1; y < upright.h; ++y)
        for (int x = 0; x < upright.w; ++x) ASSERT_EQ(upright.at(x, y), upright.at(x, 0)) << x << "," << y;
    int dark = 0;
    for (int x = 0; x < upright.w; ++x) dark += upright.at(x, 0) < 128;
    EXPECT_GT(dark, 0);
}

TEST(WholeRender, SameSettingsGiveTheSameBytes) {
    auto settings = [](ParameterRecord& p) {
        p.L2Ex = 1;
        p.layer[0].Gmt = 24;
        p.layer[0].Nis = 50;
        p.layer[0].RgI = 40;
        p.layer[1].Gmt = 6;
        p.layer[1].LnI = 60;
        p.layer[1].Dcn = 30;
    };
    const Picture once = render(24, 20, settings);
    EXPECT_EQ(render(24, 20, settings).rgb, once.rgb);
}

const uint8_t kGeometries[] = {0, 1, 5, 7, 8, 13, 17, 18, 23, 27, 28, 33, 36, 40, 41, 44, 45, 46};

// Both layers with every float field set by `value`, for a run of geometries, each render within
// the budget.
template <class Value>
void renderEveryGeometry(const std::string& what, Value value) {
    for (uint8_t g : kGeometries) {
        const auto start = std::chrono::steady_clock::now();
        int16 result = -1;
        render(
            14, 10,
            [&](ParameterRecord& p) {
                p.L2Ex = 1;
                p.Intf = uint8_t(g % 6);
                for (PatternLayerParams& layer : p.layer) {
                    for (const FieldRange& f : kLayerRanges) layer.*f.field = value(f);
                    layer.Gmt = g;
                    layer.Big = int8_t(g & 1);
                    layer.Lkw = uint8_t((g >> 1) & 1);
                    layer.RgP = layer.RgZ = uint8_t(g & 1);
                    layer.EdT = uint8_t(g % 4);
                }
            },
            &result);
        EXPECT_EQ(result, 0) << what << " geometry " << int(g);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << what << " geometry " << int(g);
    }
}

TEST(WholeRender, FarEndsOfTheTypedRangesFinish) {
    renderEveryGeometry("low ends", [](const FieldRange& f) { return f.low; });
    renderEveryGeometry("high ends", [](const FieldRange& f) { return f.high; });
}

TEST(WholeRender, NonFiniteLayerFieldsFinish) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {std::nanf(""), inf, -inf})
        renderEveryGeometry(std::to_string(v), [v](const FieldRange&) { return v; });
}

TEST(WholeRender, NonFiniteRecordFieldsFinish) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {std::nanf(""), inf, -inf, 1e30f}) {
        for (uint8_t schema = 0; schema < 5; ++schema) {
            int16 result = -1;
            render(
                14, 10,
                [&](ParameterRecord& p) {
                    p.ClSt = schema;
                    p.PrSc = uint8_t(schema % 3);
                    for (float* f : {&p.PrSl, &p.PrIn, &p.PrCz, &p.IkOp, &p.EmDp, &p.EmAl, &p.EmBt}) *f = v;
                },
                &result);
            EXPECT_EQ(result, 0) << v << " schema " << int(schema);
        }
    }
}

}  // namespace
