// The host's descriptors in-process: keys as text, preset files read into a recorded step, and
// the read, write, registry and action descriptor procs as a small plug-in written here sees them.
#include <gtest/gtest.h>

#include <cstring>

#include "hostapp/filter_host.h"
#include "hostapp/host_codes.h"
#include "hostapp/preset_import.h"
#include "test_paths.h"

using namespace quillmark;

namespace {

// plain builds a key with fourCharCode and indexed builds one with keyOfMemoryBytes from the same
// four bytes; the cases below show the two can give different keys for one text.
DescriptorKeyID plain(const char (&c)[5]) { return fourCharCode(c); }
DescriptorKeyID indexed(const char (&c)[5]) { return keyOfMemoryBytes(reinterpret_cast<const unsigned char*>(c)); }

}  // namespace

TEST(Descriptors, KeysReadBackAsWritten) {
    struct Case {
        DescriptorKeyID key;
        const char* text;
    };
    // keyText shows some keys as their four characters and others as "0x" and eight hex digits;
    // whichever form it chose, keyFromText must turn the text back into exactly the key it came
    // from.
    const Case cases[] = {
        {plain("NInk"), "NInk"},    {plain("Nm  "), "Nm  "},       {indexed("CP07"), "CP07"},
        {indexed("mR03"), "mR03"},  {plain("CP07"), "0x43503037"},  // a plain key that would read back as indexed
        {0x01020304, "0x01020304"}, {indexed("CPx7"), "7xPC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyText(c.key), c.text);
        DescriptorKeyID back = 0;
        ASSERT_TRUE(keyFromText(c.text, back)) << c.text;
        EXPECT_EQ(back, c.key) << c.text;
    }
    DescriptorKeyID key = 0;
    // Empty text, three or five characters, a tab inside, and "0x" followed by non-hex digits are
    // all refused.
    for (const char* bad : {"", "NIn", "NInks", "N\tnk", "0xZZZZZZZZ"}) EXPECT_FALSE(keyFromText(bad, key)) << bad;
}

TEST(Descriptors, PresetTextBecomesTheStepTheFilterWouldRead) {
    // Each key in the file is written with its characters reversed ("knIN" is NInk), while CP07
    // stays as the indexed key. The kind of value follows the key, not the text: Gmt1 given 17.9
    // becomes the integer 17 and L2Ex given 1 becomes true. Leading blanks are skipped, and
    // trailing blanks and ';' remarks are cut from values. A line starting with ';', a key with no
    // value, and the lines for CPx7, zzzz and 2spS 1e999 add nothing.
    const std::string text =
        "quillmarkIII PRESET; anything\r\n"
        "Version 1;\r\n"
        "knIN 3 \t\t\t\t;NInks\r\n"
        "xE2L 1 \t\t\t\t;Layer two exist \n"
        "   mNrP Laid Paper  \t\t\t\t;Paper name \n"
        "1gnA\t\t-12.50 ;Angle 1\n"
        "1tmG 17.9\n"
        "CP07 -5 \n"
        "CPx7 4\n"
        "zzzz 1\n"
        ";1gnA 99\n"
        "knIN\n"
        "2spS 1e999\n"
        "knIN 4\n";
    Descriptor d;
    std::string error;
    ASSERT_TRUE(presetFromText(text, d, error)) << error;
    const std::vector<std::pair<DescriptorKeyID, DescriptorValue>> expected = {
        {plain("NInk"), DescriptorValue::ofInteger(4)},  // the last line of a key wins
        {plain("L2Ex"), DescriptorValue::ofBoolean(true)}, {plain("PrNm"), DescriptorValue::ofText("Laid Paper")},
        {plain("Ang1"), DescriptorValue::ofFloat(-12.5)},  {plain("Gmt1"), DescriptorValue::ofInteger(17)},
        {indexed("CP07"), DescriptorValue::ofInteger(-5)},
    };
    EXPECT_EQ(d.items, expected);

    // The header is accepted in the letter case of the first text above, but not after a leading
    // space or without its semicolon; error is checked only after the last of these.
    for (const char* notPreset : {"", " QuillmarkIII Preset;\n", "QuillmarkIII Preset\n"})
        EXPECT_FALSE(presetFromText(notPreset, d, error)) << notPreset;
    EXPECT_NE(error.find("not a QuillmarkIII preset file"), std::string::npos);
}

namespace {

// What the test plug-in saw of the host.
struct Seen {
    std::vector<std::string> keys;  // key text and type code, as getKey gave them
    // The integer NInk, read through getFloatProc.
    double nInkAsFloat = 0;
    // The float Ang1, read through getIntegerProc; 45.6 comes back as 46.
    int32 angleAsInteger = 0;
    // What getIntegerProc returned when asked for the text PrNm.
    OSErr nameAsInteger = 0;
    unsigned char name[256] = {};
    // The 300-character Lng text, which must be cut to 255 characters behind its length byte.
    unsigned char longName[256] = {};
    // Starts at -1, so a Register call that never happened cannot pass as noErr.
    OSErr registered = -1;
    // Four bytes, so GetString can copy at most three characters and a terminator.
    char shortCopy[4] = {};
    uint32 registeredLength = 0;
} gSeen;

template <class Suite>
const Suite* acquire(FilterRecord* fr, const char* name, int32 version) {
    const void* suite = nullptr;
    return fr->sSPBasic->AcquireSuite(name, version, &suite) == noErr ? static_cast<const Suite*>(suite) : nullptr;
}

// On Start it walks every key of the incoming descriptor; on Finish it records its own values and
// goes through the registry; other selectors only set noErr.
void descriptorPlugIn(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    *result = noErr;
    PIDescriptorParameters* dp = fr->descriptorParameters;
    if (selector == filterSelectorStart) {
        const ReadDescriptorProcs& r = *dp->readDescriptorProcs;
        PIReadDescriptor token = r.openReadDescriptorProc(dp->descriptor, nullptr);
        DescriptorKeyID key;
        DescType type;
        int32 flags;
        // getKeyProc hands out the keys in the order the host put them in, and returns false after
        // the last one.
        while (r.getKeyProc(token, &key, &type, &flags)) {
            gSeen.keys.push_back(keyText(key) + ":" + keyText(type));
            if (key == fourCharCode("NInk")) r.getFloatProc(token, &gSeen.nInkAsFloat);
            if (key == fourCharCode("Ang1")) r.getIntegerProc(token, &gSeen.angleAsInteger);
            if (key == fourCharCode("PrNm")) {
                int32 v;
                // The failed integer read leaves the key where it is, so the getStringProc after
                // it still reads PrNm.
                gSeen.nameAsInteger = r.getIntegerProc(token, &v);
                r.getStringProc(token, gSeen.name);
            }
            if (key == fourCharCode("Lng ")) r.getStringProc(token, gSeen.longName);
        }
        r.closeReadDescriptorProc(token);
        // The plug-in disposes the descriptor it was given and clears the pointer, so the only
        // descriptor left at Finish is the one closeWriteDescriptorProc writes.
        fr->handleProcs->disposeProc(dp->descriptor);
        dp->descriptor = nullptr;
    } else if (selector == filterSelectorFinish) {
        const WriteDescriptorProcs& w = *dp->writeDescriptorProcs;
        PIWriteDescriptor token = w.openWriteDescriptorProc();
        w.putIntegerProc(token, fourCharCode("Gmt1"), 17);
        const double angle = 22.5;
        w.putFloatProc(token, fourCharCode("Ang1"), &angle);
        // Only the five characters counted by the length byte are taken, so "Ignored" never
        // reaches the recording.
        w.putStringProc(token, fourCharCode("PrNm"), reinterpret_cast<const unsigned char*>("\x05SolidIgnored"));
        w.putIntegerProc(token, indexed("CP07"), -5);
        // Closing hands the written descriptor back through dp->descriptor, and it comes out of
        // the run as outcome.recorded.
        w.closeWriteDescriptorProc(token, &dp->descriptor);

        const auto* registry = acquire<PSDescriptorRegistryProcs>(fr, kPSDescriptorRegistrySuite, 1);
        const auto* d = acquire<PSActionDescriptorProcs>(fr, kPSActionDescriptorSuite, 5);
        PIActionDescriptor desc = nullptr;
        d->Make(&desc);
        d->PutString(desc, fourCharCode("PrNm"), "Linen");
        d->PutBoolean(desc, fourCharCode("L2Ex"), true);
        gSeen.registered = OSErr(registry->Register("test-key", desc, true));
        // The descriptor is freed right after Register and fetched anew with Get, so the length
        // and text read below must come from the registry's own copy.
        d->Free(desc);
        desc = nullptr;
        registry->Get("test-key", &desc);
        d->GetStringLength(desc, fourCharCode("PrNm"), &gSeen.registeredLength);
        // With a 4-byte buffer, GetString copies "Lin" and its terminator out of the
        // five-character "Linen".
        d->GetString(desc, fourCharCode("PrNm"), gSeen.shortCopy, sizeof gSeen.shortCopy);
        d->Free(desc);
        // Each acquired suite is released with the same name and version it was acquired with.
        fr->sSPBasic->ReleaseSuite(kPSActionDescriptorSuite, 5);
        fr->sSPBasic->ReleaseSuite(kPSDescriptorRegistrySuite, 1);
    }
}

}  // namespace

TEST(Descriptors, TheFilterReadsConvertedValuesAndLengthPrefixedTextsAndItsRecordingComesBack) {
    const auto dir = qmtest::scratchDir("descriptor-procs");
    Document doc = makeDocument(2, 2, plugInModeRGBColor, 3, 8, false);
    Descriptor step;
    step.put(fourCharCode("NInk"), DescriptorValue::ofInteger(3));
    step.put(fourCharCode("Ang1"), DescriptorValue::ofFloat(45.6));
    step.put(fourCharCode("PrNm"), DescriptorValue::ofText("Solid"));
    // 300 characters, more than one length byte can count.
    step.put(fourCharCode("Lng "), DescriptorValue::ofText(std::string(300, 'L')));
    RegistryStore registry(dir / "registry.json");
    HostOptions options;
    options.registry = &registry;
    options.play = step;
    TraceLog trace;
    ProgressBar progress(false);
    gSeen = Seen{};
    RunOutcome outcome;
    {
        // The host lives only inside this block, and its handle table is checked while the host
        // still exists.
        FilterHost host(descriptorPlugIn, doc, options, trace, progress);
        outcome = host.runFilter();
        // No handle may be left locked once the run ends.
        EXPECT_EQ(host.handles().lockedCount(), 0);
    }
    ASSERT_TRUE(outcome.ok());

    // The type codes follow the stored value: long for an integer, doub for a float, TEXT for
    // text.
    EXPECT_EQ(gSeen.keys, (std::vector<std::string>{"NInk:long", "Ang1:doub", "PrNm:TEXT", "Lng :TEXT"}));
    EXPECT_EQ(gSeen.nInkAsFloat, 3.0);
    EXPECT_EQ(gSeen.angleAsInteger, 46);
    EXPECT_EQ(gSeen.nameAsInteger, errWrongDescriptorType);
    // Seven bytes: the length 5, "Solid", and a zero after them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gSeen.name), 7), std::string("\x05Solid\0", 7));
    // The length byte is capped at 255, and the last of the 255 copied characters is still an 'L'.
    EXPECT_EQ(gSeen.longName[0], 255);
    EXPECT_EQ(gSeen.longName[255], 'L');

    ASSERT_TRUE(outcome.recorded.has_value());
    // The recording keeps the keys in the order they were put, with PrNm cut to its prefixed
    // length.
    const std::vector<std::pair<DescriptorKeyID, DescriptorValue>> recorded = {
        {fourCharCode("Gmt1"), DescriptorValue::ofInteger(17)},
        {fourCharCode("Ang1"), DescriptorValue::ofFloat(22.5)},
        {fourCharCode("PrNm"), DescriptorValue::ofText("Solid")},
        {indexed("CP07"), DescriptorValue::ofInteger(-5)},
    };
    EXPECT_EQ(outcome.recorded->items, recorded);

    EXPECT_EQ(gSeen.registered, noErr);
    EXPECT_EQ(gSeen.registeredLength, 5u);
    EXPECT_STREQ(gSeen.shortCopy, "Lin");
    // A new store loaded from the same file must hold an entry equal to the one in memory, so
    // Register wrote it to registry.json.
    RegistryStore reloaded(dir / "registry.json");
    reloaded.load();
    ASSERT_NE(reloaded.get("test-key"), nullptr);
    EXPECT_EQ(*reloaded.get("test-key"), *registry.get("test-key"));
}
