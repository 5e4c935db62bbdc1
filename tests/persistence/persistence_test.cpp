#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/presets/parameter_keys.h"
#include "engine/render/palette.h"
#include "fake_descriptors.h"
#include "fake_host.h"
#include "host/bridge_state.h"
#include "host/persistence.h"
#include "record_values.h"

using qmtest::DescriptorValue;
using qmtest::FakeDescriptor;
using qmtest::FakeDescriptors;
using qmtest::FakeHost;
using qmtest::keyedValues;

namespace {

ParameterRecord& params(FakeHost& host) {
    return *reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data());
}

// A host with a small RGB image whose handles hold the defaults.
void prepare(FakeHost& host) {
    host.setImage(4, 4, plugInModeRGBColor, 3, 8, std::vector<uint16>(48, 100));
    ASSERT_EQ(host.call(filterSelectorParameters), noErr);
}

std::vector<std::string> keyNames(const FakeDescriptor& d) {
    std::vector<std::string> names;
    for (DescriptorKeyID k : d.keys()) {
        // Plain keys read with their first character in the high byte, indexed ones in reading order.
        names.push_back(findParameterKey(k) ? keyFileChars(__builtin_bswap32(k)) : keyFileChars(k));
    }
    return names;
}

// The plain keys a store writes for the flag, in table order, followed by the extra names.
std::vector<std::string> plainNames(bool layerTwo, std::vector<std::string> extra = {}) {
    std::vector<std::string> names;
    for (const ParameterKey& k : parameterKeys())
        if (k.layer != 1 || layerTwo) names.push_back(keyFileChars(__builtin_bswap32(k.key)));
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

std::vector<std::string> indexed(const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(keyFileChars(MakeKeyI(prefix, i)));
    return names;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Persistence, FinishRecordsTheStepAndTheRegistryEntry) {
    struct Case {
        uint8_t schema;
        uint8_t inks;  // the engine's ink count at Finish
        bool layerTwo;
        std::vector<std::string> palette;
    } cases[] = {
        {ColorSchemaOneInk, 1, false, indexed("CP", 3)},
        {ColorSchemaPalette, 3, true, indexed("CP", 9)},
        {ColorSchemaCMYK, 4, false, indexed("YP", 12)},
        {ColorSchemaRGB, 3, true, indexed("RP", 9)},
        {ColorSchemaOriginal, 1, false, {}},
    };
    for (const Case& c : cases) {
        FakeHost host;
        FakeDescriptors fake(host);
        prepare(host);
        params(host).ClSt = c.schema;
        params(host).L2Ex = c.layerTwo;
        _iNPal = c.inks;
        ASSERT_EQ(host.call(filterSelectorFinish), noErr);

        EXPECT_EQ(keyNames(fake.recorded()), concat(plainNames(c.layerTwo, indexed("mR", 4)), c.palette)) << int(c.schema);
        EXPECT_EQ(fake.parameters.recordInfo, plugInDialogOptional);
        ASSERT_EQ(fake.registry.count(kRegistryKey), 1u);
        EXPECT_TRUE(fake.persistent[kRegistryKey]);
        EXPECT_EQ(keyNames(fake.registry[kRegistryKey]), plainNames(c.layerTwo)) << int(c.schema);
        EXPECT_EQ(host.acquiredSuites(), 0);
        EXPECT_EQ(fake.liveDescriptors, 0);
        EXPECT_EQ(fake.openWriteTokens, 0);
    }
}

TEST(Persistence, ARecordedStepPlaysBackEveryField) {
    FakeHost host;
    FakeDescriptors fake(host);
    prepare(host);
    ParameterRecord& p = params(host);
    qmtest::fillDistinct(p);
    p.ClSt = ColorSchemaRGB;
    p.layer[0].Gmt = 17;
    p.layer[1].Inv = -1;
    for (int i = 0; i < 9; ++i) p.PaletteRGBADD[i] = 25 * i - 100;
    std::strcpy(p.PrNm, "Solid");
    ASSERT_EQ(host.call(filterSelectorFinish), noErr);
    const FakeDescriptor recordedStep = fake.recorded();
    const DescriptorValue* name = recordedStep.find(makeKey("PrNm"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, std::string("\x05Solid"));

    // Playback in a fresh host: defaults, then the step.
    FakeHost player;
    FakeDescriptors playback(player);
    prepare(player);
    playback.record(recordedStep, plugInDialogDontDisplay);
    const size_t handles = player.handles.size();
    ASSERT_EQ(player.call(filterSelectorStart), noErr);
    ParameterRecord& q = params(player);
    EXPECT_EQ(q.ClSt, 3);
    EXPECT_EQ(q.layer[0].Gmt, 17);
    EXPECT_EQ(q.layer[1].Inv, -1);
    // Only the offsets of the recorded schema travel; the others stay at the defaults.
    std::memset(p.PaletteCMYKADD, 0, sizeof p.PaletteCMYKADD);
    EXPECT_EQ(keyedValues(q), keyedValues(p));
    EXPECT_EQ(_iNPal, 3);
    // The step is consumed: disposed of through the host and cleared.
    EXPECT_FALSE(playback.hasRecorded());
    EXPECT_EQ(player.handles.size(), handles - 1);
    EXPECT_EQ(playback.openReadTokens, 0);
}

TEST(Persistence, TheRegistryCarriesThePlainKeysAcrossARestart) {
    FakeHost host;
    FakeDescriptors fake(host);
    prepare(host);
    qmtest::fillDistinct(params(host));
    ASSERT_EQ(host.call(filterSelectorFinish), noErr);
    ParameterRecord expected = params(host);

    FakeHost restarted;
    FakeDescriptors again(restarted);
    again.registry = fake.registry;
    prepare(restarted);
    // No recorded step: an interactive run, so the dialog is wanted (and cancelled without a user).
    EXPECT_EQ(restarted.call(filterSelectorStart), userCanceledErr);
    // Palette offsets and removed colours are not in the registry: they start from the defaults.
    std::memset(expected.PaletteCMYKADD, 0, sizeof expected.PaletteCMYKADD);
    std::memset(expected.removedColors, 0xFF, sizeof expected.removedColors);
    EXPECT_EQ(keyedValues(params(restarted)), keyedValues(expected));
    EXPECT_EQ(restarted.acquiredSuites(), 0);
    EXPECT_EQ(again.liveDescriptors, 0);
}

TEST(Persistence, RegistryEdgeCases) {
    FakeHost host;
    FakeDescriptors fake(host);
    prepare(host);
    ParameterRecord defaults = params(host);

    // First run ever: nothing stored, the defaults stay and the dialog is wanted.
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_EQ(keyedValues(params(host)), keyedValues(defaults));

    // An entry written with one layer leaves the second layer as it is.
    ASSERT_EQ(host.call(filterSelectorFinish), noErr);
    params(host).layer[1].Gmt = 33;
    params(host).layer[1].Wdt = 44;
    host.call(filterSelectorStart);
    EXPECT_EQ(params(host).layer[1].Gmt, 33);
    EXPECT_EQ(params(host).layer[1].Wdt, 44);

    // A name longer than the field is not taken; other hostile values end within range, and a key
    // of another type leaves its field alone.
    FakeDescriptor& entry = fake.registry[kRegistryKey];
    entry.putText(makeKey("PrNm"), std::string(70, 'x'));
    entry.putInteger(makeKey("NInk"), 200);
    entry.putInteger(makeKey("Gmt1"), 255);
    entry.putInteger(makeKey("ClSt"), -3);
    entry.putFloat(makeKey("EmDp"), std::numeric_limits<double>::quiet_NaN());
    entry.putFloat(makeKey("PrSl"), 1e30);
    entry.putFloat(makeKey("Intf"), 3.0);
    params(host).Intf = 2;
    host.call(filterSelectorStart);
    const ParameterRecord& p = params(host);
    EXPECT_STREQ(p.PrNm, "Solid");
    EXPECT_EQ(p.NInk, 4);
    EXPECT_EQ(p.layer[0].Gmt, 46);
    EXPECT_EQ(p.ClSt, 0);
    EXPECT_EQ(p.EmDp, 0.0f);
    EXPECT_EQ(p.PrSl, 400.0f);
    EXPECT_EQ(p.Intf, 2);

    // Without a suite broker the registry is skipped and the run goes on.
    FakeHost bare;
    FakeDescriptors unused(bare);
    prepare(bare);
    bare.record.sSPBasic = nullptr;
    EXPECT_EQ(bare.call(filterSelectorFinish), noErr);
    EXPECT_TRUE(unused.registry.empty());
    EXPECT_TRUE(unused.hasRecorded());
    EXPECT_EQ(ReadRegistryParameters(), errPlugInHostInsufficient);
    EXPECT_EQ(WriteRegistryParameters(), errPlugInHostInsufficient);
}

TEST(Persistence, RecordedStepEdgeCases) {
    FakeHost host;
    FakeDescriptors fake(host);
    prepare(host);

    // An index outside its family is skipped and reading goes on.
    FakeDescriptor step;
    step.putInteger(MakeKeyI("CP", 12), 50);
    step.putInteger(MakeKeyI("CP", 2), 60);
    step.putInteger(makeKey("NInk"), 3);
    fake.record(step, plugInDialogDontDisplay);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(params(host).NInk, 3);
    EXPECT_EQ(params(host).PaletteColorADD[2], 60);

    // A named key that cannot be read ends the reading; what came before it stays, the step is
    // consumed and the palette follows the record.
    step = {};
    step.putInteger(makeKey("NInk"), 2);
    step.putInteger(makeKey("Gmt1"), 20);
    step.putInteger(makeKey("ClSt"), 2);
    fake.unreadable.insert(makeKey("Gmt1"));
    fake.record(step, plugInDialogDontDisplay);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(params(host).NInk, 2);
    EXPECT_EQ(params(host).layer[0].Gmt, 1);
    EXPECT_EQ(params(host).ClSt, 0);
    EXPECT_FALSE(fake.hasRecorded());
    EXPECT_EQ(_iNPal, 1);
    fake.unreadable.clear();

    // Paper names in both length forms, bounded to the field; hostile values end within range.
    struct NameCase {
        std::string bytes;
        std::string name;
    } names[] = {
        {"\x08Laid.png", "Laid.png"},
        {std::string("\0\0\0\x08Laid.png", 12), "Laid.png"},
        {"\xFF" + std::string(255, 'n'), std::string(64, 'n')},
        {std::string("\0\0\0\xFF", 4) + std::string(252, 'm'), std::string(64, 'm')},
        {"\x10../../etc/passwd", "../../etc/passwd"},
    };
    for (const NameCase& c : names) {
        step = {};
        step.putText(makeKey("PrNm"), c.bytes);
        step.putInteger(makeKey("NInk"), 200);
        step.putInteger(makeKey("Gmt2"), 255);
        step.putInteger(makeKey("Big1"), 9);
        step.putFloat(makeKey("Ang1"), std::numeric_limits<double>::infinity());
        step.putFloat(makeKey("Sps1"), 1e30);
        step.putInteger(MakeKeyI("YP", 4), 1 << 30);
        step.putInteger(MakeKeyI("mR", 1), 0x1FF);
        fake.record(step, plugInDialogDontDisplay);
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        const ParameterRecord& p = params(host);
        EXPECT_EQ(std::string(p.PrNm), c.name);
        EXPECT_EQ(p.NInk, 4);
        EXPECT_EQ(p.layer[1].Gmt, 46);
        EXPECT_EQ(p.layer[0].Big, 1);
        EXPECT_EQ(p.layer[0].Ang, 30.0f);
        EXPECT_EQ(p.layer[0].Sps, 200.0f);
        EXPECT_EQ(p.PaletteCMYKADD[4], kPaletteOffsetLimit);
        EXPECT_EQ(p.removedColors[1], -1);
    }

    // A step played with its dialog: the dialog is wanted, and the step is still consumed.
    fake.record(FakeDescriptor{}, plugInDialogDisplay);
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_FALSE(fake.hasRecorded());
    EXPECT_EQ(fake.openReadTokens, 0);
}

TEST(Persistence, RecordingNeedsTheHostsWriteProcs) {
    FakeHost host;
    FakeDescriptors fake(host);
    prepare(host);
    fake.parameters.writeDescriptorProcs = nullptr;
    ASSERT_EQ(host.call(filterSelectorFinish), noErr);
    EXPECT_FALSE(fake.hasRecorded());
    EXPECT_EQ(fake.registry.size(), 1u);

    fake.parameters.writeDescriptorProcs = &fake.writeProcs;
    fake.writeProcs.openWriteDescriptorProc = []() -> PIWriteDescriptor { return nullptr; };
    EXPECT_EQ(WriteScriptParameters(), errMissingParameter);
    EXPECT_FALSE(fake.hasRecorded());
    uint8 show = 7;
    EXPECT_EQ(ReadScriptParameters(nullptr), errMissingParameter);
    EXPECT_EQ(ReadScriptParameters(&show), noErr);
    EXPECT_EQ(show, 1);
}

TEST(Persistence, ARecordedRunPlaysBackToTheSamePicture) {
    std::vector<uint16> image(24 * 20 * 3);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16((i * 37 + (i / 72) * 11) % 256);
    auto run = [&](FakeHost& host, FakeDescriptors& fake, const FakeDescriptor& step, bool changeSettings) {
        host.setImage(24, 20, plugInModeRGBColor, 3, 8, image);
        ASSERT_EQ(host.call(filterSelectorParameters), noErr);
        if (changeSettings) {
            ParameterRecord& p = params(host);
            p.L2Ex = 1;
            p.Intf = InterfereMultiply;
            p.ClSt = ColorSchemaCMYK;
            p.PaletteCMYKADD[4] = 40;
            p.layer[0].Gmt = 8;
            p.layer[0].Sps = 6;
            p.layer[1].Gmt = 0;
            p.layer[1].Ang = 75;
            p.EmDp = 30;
        }
        fake.record(step, plugInDialogDontDisplay);
        ASSERT_EQ(host.runFilter(false), noErr);
    };
    FakeHost recorder;
    FakeDescriptors recording(recorder);
    run(recorder, recording, FakeDescriptor{}, true);
    const FakeDescriptor step = recording.recorded();
    ASSERT_FALSE(step.items.empty());

    FakeHost player;
    FakeDescriptors playing(player);
    run(player, playing, step, false);
    EXPECT_EQ(keyedValues(params(player)), keyedValues(params(recorder)));
    EXPECT_EQ(player.image(), recorder.image());
}
