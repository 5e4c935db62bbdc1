// Whole renders with 1, 2, 3 and 8 threads must give the same bytes: the pattern drawers split the
// plane into bands of rows and give every stroke its own share of the random sequence, and the
// per-row stages split rows; none of it may show in the picture.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "host_render.h"

namespace {

// Small enough to be quick, large enough that every thread count cuts the 3x plane into several
// bands of rows, and that two threads draw the pattern in more bands than threads (840 rows).
constexpr int kWidth = 120, kHeight = 280;

std::vector<uint16> picture() {
    std::vector<uint16> v(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - 50.0, dy = y - 40.0;
            const bool disc = dx * dx + dy * dy < 600;
            uint16* p = &v[(size_t(y) * kWidth + x) * 3];
            p[0] = uint16(disc ? 220 : (x * 255) / kWidth);
            p[1] = uint16(disc ? 30 : (y * 255) / kHeight);
            p[2] = uint16((x * y / 5 + (disc ? 10 : 100)) & 0xFF);
        }
    return v;
}

struct Setting {
    std::string name;
    std::function<void(ParameterRecord&)> edit;
};

// Jitter, relief, contrast and the per-dot noise fields: every dot then takes its own random draws
// and noise, so a stroke started at the wrong place of the sequence shows.
void busy(PatternLayerParams& p) {
    p.Nis = 40;
    p.Rlf = 30;
    p.Cnr = 30;
}

std::vector<Setting> settings() {
    std::vector<Setting> table;
    // Every family of geometry, plain and busy.
    for (uint8_t g : {0, 1, 5, 8, 13, 18, 25, 28, 31, 38, 41, 44, 45, 46}) {
        table.push_back({"geometry " + std::to_string(g), [g](ParameterRecord& p) { p.layer[0].Gmt = g; }});
        table.push_back({"busy geometry " + std::to_string(g), [g](ParameterRecord& p) {
                             p.layer[0].Gmt = g;
                             busy(p.layer[0]);
                         }});
    }
    table.push_back({"big linked dots, centre off the picture", [](ParameterRecord& p) {
                         p.layer[0].Gmt = 19;
                         p.layer[0].Big = 1;
                         p.layer[0].CnX = 90;
                         p.layer[0].CnY = -70;
                         busy(p.layer[0]);
                     }});
    table.push_back({"dashes, low noise and roughness", [](ParameterRecord& p) {
                         p.layer[0].Dcn = 40;
                         p.layer[0].DcR = 60;
                         p.layer[0].LnI = 80;
                         p.layer[0].RgI = 50;
                         busy(p.layer[0]);
                     }});
    table.push_back({"polar roughness on rings", [](ParameterRecord& p) {
                         p.layer[0].Gmt = 10;
                         p.layer[0].RgI = 60;
                         p.layer[0].RgP = 1;
                         p.layer[0].LnI = 50;
                     }});
    table.push_back({"iso lines with low noise and roughness", [](ParameterRecord& p) {
                         p.layer[0].Gmt = 45;
                         p.layer[0].LnI = 60;
                         p.layer[0].RgI = 40;
                         busy(p.layer[0]);
                     }});
    // Both layers with every interference mode, the second layer busy.
    for (uint8_t intf = 0; intf <= 5; ++intf)
        table.push_back({"interference " + std::to_string(intf), [intf](ParameterRecord& p) {
                             p.L2Ex = 1;
                             p.Intf = intf;
                             p.layer[1].Gmt = 8;
                             busy(p.layer[1]);
                         }});
    for (uint8_t edge = 1; edge <= 3; ++edge)
        table.push_back({"edge " + std::to_string(edge), [edge](ParameterRecord& p) {
                             p.layer[0].EdT = edge;
                             p.layer[0].EdW = 80;
                         }});
    table.push_back({"coverage", [](ParameterRecord& p) {
                         p.layer[0].Cvr = 50;
                         p.layer[0].CvR = 7;
                         p.layer[0].CvM = 1;
                     }});
    table.push_back({"four inks, emboss and a paper image", [](ParameterRecord& p) {
                         p.ClSt = 1;
                         p.NInk = 4;
                         p.EmDp = 60;
                         std::strcpy(p.PrNm, "Laid.png");
                         p.PrSc = 1;
                         p.PrSl = 80;
                     }});
    table.push_back({"heavy: two layers, interference 4, four inks, emboss, edge 3, paper", [](ParameterRecord& p) {
                         p.L2Ex = 1;
                         p.Intf = 4;
                         p.ClSt = 1;
                         p.NInk = 4;
                         p.EmDp = 60;
                         p.layer[0].EdT = 3;
                         std::strcpy(p.PrNm, "Parchment.tif");
                         p.PrSc = 2;
                     }});
    return table;
}

std::vector<uint16> render(const Setting& s, int threads) {
    omp_set_num_threads(threads);
    static const std::vector<uint16> rgb = picture();
    std::vector<uint16> out = qmtest::renderThroughHost(kWidth, kHeight, rgb, s.edit);
    EXPECT_FALSE(out.empty()) << s.name;
    return out;
}

}  // namespace

TEST(ThreadCount, EveryStageGivesTheSameBytesWithAnyNumberOfThreads) {
    const int saved = omp_get_max_threads();
    for (const Setting& s : settings()) {
        const std::vector<uint16> one = render(s, 1);
        for (int threads : {2, 3, 8}) EXPECT_TRUE(render(s, threads) == one) << s.name << ", " << threads << " threads";
    }
    omp_set_num_threads(saved);
}
