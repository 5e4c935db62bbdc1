// Whole renders kept as SHA-256 digests of the output: any change to what a setting draws shows
// here. Regenerate only on purpose: QM_WRITE_GOLDEN=1 prints the table to paste below.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/paths.h"
#include "engine/presets/parameter_record.h"
#include "fake_host.h"
#include "test_paths.h"

using qmtest::FakeHost;

namespace {

// The picture is 150 × 110 pixels with three 8-bit planes, so picture() returns 150 · 110 · 3 =
// 49500 samples and renderDigest hands it to setImage as an RGB image.
constexpr int kWidth = 150, kHeight = 110;

// A picture with gradients, a disc and colour, so every stage has something to follow.
std::vector<uint16> picture() {
    // Samples are interleaved pixel by pixel: the three planes of pixel (x, y) sit at index (y ·
    // kWidth + x) · 3, the same offset worked out below.
    std::vector<uint16> v(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - 60.0, dy = y - 50.0;
            // A disc of radius 30 around (60, 50), since 900 = 30²; the test is strict, so (90,
            // 50) with dx² = 900 falls outside.
            const bool disc = dx * dx + dy * dy < 900;
            uint16* p = &v[(size_t(y) * kWidth + x) * 3];
            // Outside the disc, red is a horizontal ramp with integer division: x = 149 gives
            // 37995 / 150 = 253.
            p[0] = uint16(disc ? 230 : (x * 255) / kWidth);
            // Green is a vertical ramp: y = 109 gives 27795 / 110 = 252.
            p[1] = uint16(disc ? 40 : (y * 255) / kHeight);
            // Blue mixes both coordinates and wraps through the 0xFF mask: at (149, 109), outside
            // the disc, 16241 / 3 = 5413, plus 90 is 5503, and 5503 & 0xFF = 127.
            p[2] = uint16((x * y / 3 + (disc ? 0 : 90)) & 0xFF);
        }
    return v;
}

// One golden row: name labels failures and the printed table, edit changes the parameter record
// after the plug-in has filled it, and digest is the expected lowercase hex SHA-256 of the
// rendered image.
struct Setting {
    const char* name;
    std::function<void(ParameterRecord&)> edit;
    const char* digest;
};

// Shared by the "two layers" and "interference" rows, so those six renders differ only in the Intf
// value, 0 to 5.
void layer2(ParameterRecord& p, uint8_t interference) {
    p.L2Ex = 1;
    p.Intf = interference;
    p.layer[1].Gmt = 8;
}

const std::vector<Setting>& settings() {
    // Built once on first use; rows are rendered and printed in this order, so pasted output lines
    // up with the table.
    static const std::vector<Setting> table = {
        {"defaults", [](ParameterRecord&) {}, "9b3c3c3ce6622a0de5163a3cfd71059ee5289dc37089875fda9985f2f7fb05a3"},
        {"lines", [](ParameterRecord& p) { p.layer[0].Gmt = 0; }, "de0ea934029827b2025049521108a6f4ee4bc8f1bbed912d11c29a621696bd0e"},
        {"zigzag 2 noise", [](ParameterRecord& p) { p.layer[0].Gmt = 7; p.layer[0].Nis = 40; p.layer[0].Rlf = 30; }, "6a6c2c2b0becbd0af09bb12eac57e9e700bec973f2df3528cf06bbb1d851ce72"},
        {"rings waves 5", [](ParameterRecord& p) { p.layer[0].Gmt = 13; p.layer[0].CnX = 20; }, "2a8f4e6372b8e743b9f8fb443f15ff9e0f5205a5e6a77284d7c7baa7124f0ebb"},
        {"spiral zigzag", [](ParameterRecord& p) { p.layer[0].Gmt = 25; p.layer[0].Big = 1; }, "fee8dbcdddf77a50dfba391b1dd20dcac96c50b4f85391f5866e72f10213c425"},
        {"box wave 3", [](ParameterRecord& p) { p.layer[0].Gmt = 31; }, "09546086319eb9fd1051cd6f7c32f370e0b85fbe8589bef63d1b1bb08d33b59e"},
        {"box nonuniform", [](ParameterRecord& p) { p.layer[0].Gmt = 38; p.layer[0].Ang = 0; }, "d97e7d659c9da62734156e95caac9af46f86047331382a34e39ebbe972217ba9"},
        {"star 6", [](ParameterRecord& p) { p.layer[0].Gmt = 43; p.layer[0].Amp = 40; }, "c43f823df3e03e5acabb4a402330011e698b049e40b0cb6c4abb94676ca71727"},
        {"iso lines 1", [](ParameterRecord& p) { p.layer[0].Gmt = 45; p.layer[0].Nis = 20; }, "9bc76c92a15cc7f1aa4084e0c3a93b743422aa1ae3ac44d24d9a32304bff7617"},
        {"iso lines 2", [](ParameterRecord& p) { p.layer[0].Gmt = 46; p.layer[0].Rlf = 20; }, "1f276dfc181d9c7512de257c2caef8e9ab4e5c80579c4bd8026a390d3846a1e6"},
        {"dashes low noise roughness",
         [](ParameterRecord& p) {
             p.layer[0].Dcn = 40;
             p.layer[0].LnI = 60;
             p.layer[0].RgI = 50;
             p.layer[0].RgP = 1;
         },
         "de701cbbd291c82ff9d3cbd8af985e23f29fe320f7cecb243034a9c7ec9dc82c"},
        {"two layers", [](ParameterRecord& p) { layer2(p, 0); }, "85505de7036590cfb2b1c8732dafabf0158cb08afab52a26f5a178e6b714f60c"},
        {"interference 1", [](ParameterRecord& p) { layer2(p, 1); }, "d44858478b02426d59ba6e412f2e341b3eec49d4b2631f56a263b1cd0ccf5716"},
        {"interference 2", [](ParameterRecord& p) { layer2(p, 2); }, "0fa35eb5c06d2e4bf2c560c5706941d31783f16e3a0eb8f3d341006c44c77da2"},
        {"interference 3", [](ParameterRecord& p) { layer2(p, 3); }, "656d7ab560c0417a5406cf0b57ca617e66041a39037056c38b13d185f56c2981"},
        {"interference 4", [](ParameterRecord& p) { layer2(p, 4); }, "51b835e513885790bebd0afd3b6eb8365b77dc97748a6b350867b55e4248a152"},
        {"interference 5", [](ParameterRecord& p) { layer2(p, 5); }, "10862068894302c2804e22bd257eeab1db0c028bf4e036920141745339c78a83"},
        {"invert 1", [](ParameterRecord& p) { p.layer[0].Inv = 1; }, "6ccd73f3f16a732a82d90c0d719cc82869fd9a56859f01519d7c98c6215b6693"},
        {"invert 2", [](ParameterRecord& p) { p.layer[0].Inv = 2; p.layer[0].Tsh = 30; }, "6a67c7f8fcfcefcb9ca0c3ed7cdba286737b1214eea2a7abe5ee49dda412e0c4"},
        {"edge 1", [](ParameterRecord& p) { p.layer[0].EdT = 1; }, "2993941918db0a7584b68cb242ef306524fa682e32f899b7f75cc9b4cc4480a2"},
        {"edge 2", [](ParameterRecord& p) { p.layer[0].EdT = 2; p.layer[0].EdW = 80; }, "a5c29a0a3e906b29a2c17c9c47d77623dfe706e23276cef9ccbd1878fc2af0fe"},
        {"edge 3", [](ParameterRecord& p) { p.layer[0].EdT = 3; }, "54fcc3af44d4d0e7a4cd1976e13d65d42d2e13b2d2241ef91d71d55012d53c99"},
        {"coverage", [](ParameterRecord& p) { p.layer[0].Cvr = 50; p.layer[0].CvR = 7; p.layer[0].CvM = 1; }, "1873a8939262a3eeb1ffe2137af1ee735c1a5581ad74c646595efa8478b5acea"},
        {"palette 4 inks", [](ParameterRecord& p) { p.ClSt = 1; p.NInk = 4; }, "ba5ee5db75dff7a0839583eed052ab0c2df63ef7bfb60497db0aea3c7224d89f"},
        {"cmyk plates", [](ParameterRecord& p) { p.ClSt = 2; p.IkOp = 40; }, "172700e6f3cf6f6cdce99c9e5597c12ffd4402338eee9fe26e84485d7e621221"},
        {"rgb plates", [](ParameterRecord& p) { p.ClSt = 3; }, "ee0608208b18fe8fa01acf3a72ac84a3183417a5d166b90e0f8e574a71e44359"},
        {"original colours", [](ParameterRecord& p) { p.ClSt = 4; std::strcpy(p.PrNm, "None"); }, "3714e137f1f5f78a5defdadbdaa795d567c37f86b1fec0ded61a74a2dc966f53"},
        {"emboss", [](ParameterRecord& p) { p.EmDp = 60; p.EmAl = 120; }, "0da276f1b43fec00d8bc0cc0d08a512337cad23773e7d59752752319b1e0dfed"},
        {"paper image colourised",
         [](ParameterRecord& p) {
             // strcpy writes into the fixed PrNm field, so a name set here must fit that field
             // with its terminator.
             std::strcpy(p.PrNm, "Laid.png");
             p.PrSc = 1;
             p.PrCr = 0x003366CC;
             p.PrCz = 60;
             p.PrSl = 50;
         },
         "db137452cafa6f1535bf5012bf44fba5d3c08c2986c783cda2bb0248ae891004"},
        {"paper image multiplied", [](ParameterRecord& p) { std::strcpy(p.PrNm, "Parchment.tif"); p.PrSc = 2; p.PrSl = 200; }, "2bf589d1cd36480f6f758fd539ee6651c06e39de268b62fa7e618e0aaf7871b1"},
    };
    // A reference to the function-local static, so the table is not copied on each call.
    return table;
}

// Each call uses a fresh FakeHost, so one setting's record or image never reaches the next. Only
// the static plugin path and widgetBundle outlive the call. The Parameters, Prepare and Start
// selectors run in that order.
std::string renderDigest(const Setting& s) {
    FakeHost host;
    host.setImage(kWidth, kHeight, plugInModeRGBColor, 3, 8, picture());
    host.offerDescriptorParameters(true, plugInDialogDontDisplay);
    // The paper images come from the staged data folder.
    static const std::string plugin = qmtest::pluginFile().string();
    widgetBundle = plugin.c_str();
    EXPECT_EQ(host.call(filterSelectorParameters), 0);
    // The edit goes into the record bytes that the Parameters selector left in the host's handle.
    // It runs after that selector, so it overrides the values that selector set, and before
    // Prepare, so Prepare and Start both see it.
    s.edit(*reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data()));
    EXPECT_EQ(host.call(filterSelectorPrepare), 0);
    EXPECT_EQ(host.call(filterSelectorStart), 0) << s.name;
    // The whole output image is hashed, so a change to any single sample changes the digest.
    std::vector<uint8_t> bytes(host.image().begin(), host.image().end());
    return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace

TEST(GoldenRenders, EverySettingDrawsWhatItDrewBefore) {
    // Only the variable's presence is checked, so any value, even an empty one, switches the test
    // to printing the table without asserting.
    const bool write = std::getenv("QM_WRITE_GOLDEN") != nullptr;
    // In write mode the digests are only printed and nothing is compared, so the run passes
    // whatever the renders produce.
    for (const Setting& s : settings()) {
        const std::string digest = renderDigest(s);
        if (write)
            std::printf("%-28s %s\n", s.name, digest.c_str());
        else
            EXPECT_EQ(digest, s.digest) << s.name;
    }
}
