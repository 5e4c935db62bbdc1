/*
 * Saves and loads presets in the temporary data folder that PresetFolder provides, working on the
 * fixture's record and the list and history globals. It pins the exact bytes written for the
 * defaults and the sections that the layer flag and colour schema add. It also checks that every
 * field survives a round trip and how the reader handles line endings, malformed lines and
 * out-of-range values. Further checks cover where a load looks for its file, how saves refuse
 * names or fail without leaving partial files, when the user list is rebuilt, and that numbers
 * ignore the process locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/presets/parameter_keys.h"
#include "engine/presets/preset_file.h"
#include "engine/presets/preset_lists.h"
#include "engine/render/palette.h"
#include "locale_guard.h"
#include "preset_fixture.h"
#include "record_values.h"

namespace fs = std::filesystem;
using qmtest::fillDistinct;
using qmtest::keyedValues;
using qmtest::PresetFolder;
using qmtest::readFile;
using qmtest::writeFile;

namespace {

// Pads each value with four tabs and a semicolon before the field's label, giving lines such as
// "knIN 2 \t\t\t\t;NInks"; it is undefined right after the constant.
#define T "\t\t\t\t;"

// The file the writer makes from the defaults: one layer, one-ink schema with two inks counted.
const char* const kDefaultPreset =
    "QuillmarkIII Preset;\n"
    "Version 1;\n"
    ";------Common parameters------\n"
    "knIN 2 " T "NInks\n"
    "xE2L 0 " T "Layer two exist \n"
    "ftnI 0 " T "Layers one and two interfere\n"
    "tSlC 0 " T "Color schema\n"
    "cSrP 0 " T "Paper schema\n"
    "mNrP Solid " T "Paper name \n"
    "lSrP 100.00 " T "Paper scale \n"
    "nIrP 50.00 " T "Paper Intensity \n"
    "zCrP 0.00 " T "Paper Colorization \n"
    "rCrP 16777215 " T "Paper Color\n"
    "pOkI 0.00 " T "Inks Opacity \n"
    "pDmE 0.00 " T "Emboss Depth \n"
    "lAmE 45.00 " T "Emboss Alpha \n"
    "tBmE 45.00 " T "Emboss Beta \n"
    ";------Layers 1 parameters------\n"
    "1tmG 1 " T "Geometry 1\n"
    "1vnI 0 " T "Invert 1\n"
    "1giB 0 " T "Big 1\n"
    "1wkL 1 " T "LinkWidth 1 \n"
    "1gnA 30.00 " T "Angle 1 \n"
    "1spS 15.00 " T "Space 1 \n"
    "1sfO 20.00 " T "Offset 1 \n"
    "1tdW 8.00 " T "Width 1 \n"
    "1hsT 0.00 " T "Threshold 1 \n"
    "1flR 0.00 " T "BRelief 1 \n"
    "1pmA 10.00 " T "Amplitude 1 \n"
    "1qrF 10.00 " T "Frequency 1 \n"
    "1tfS 0.00 " T "Shift 1 \n"
    "1rnC 0.00 " T "Contrast 1 \n"
    "1XnC 0.00 " T "CenterX 1 \n"
    "1YnC 0.00 " T "CenterY 1 \n"
    "1siN 0.00 " T "Noise 1 \n"
    "1ncD 0.00 " T "Discontinuous 1 \n"
    "1RcD 50.00 " T "DiscontinuousRandom 1 \n"
    "1ScD 0.00 " T "DiscontinuousShift 1 \n"
    "1LcD 50.00 " T "DiscontinuousLenght 1 \n"
    "1InL 0.00 " T "LoNoiseIntensity 1 \n"
    "1SnL 100.00 " T "LoNoiseScale 1 \n"
    "1IgR 0.00 " T "RoughnessIntensity 1 \n"
    "1SgR 50.00 " T "RoughnessScale 1 \n"
    "1FgR 0.00 " T "RoughnessShift 1 \n"
    "1PgR 0 " T "RoughnessPolar 1 \n"
    "1ZgR 0 " T "RoughnessPositive 1 \n"
    "1rvC 100.00 " T "Coverage 1 \n"
    "1SvC 100.00 " T "CoverageScale 1 \n"
    "1CvC 50.00 " T "CoverageContrast 1 \n"
    "1IvC 0 " T "CoverageInvert 1 \n"
    "1MvC 0 " T "CoverageSmooth 1 \n"
    "1RvC 0 " T "CoverageRandom 1\n"
    "1TdE 0 " T "EdgeType 1\n"
    "1WdE 50.00 " T "EdgeWidth 1 \n"
    ";removed colors\n"
    "mR00 -1 \n"
    "mR01 -1 \n"
    "mR02 -1 \n"
    "mR03 -1 \n"
    ";------Add color palettes------\n"
    ";PaletteColorADD\n"
    "CP00 0 \n"
    "CP01 0 \n"
    "CP02 0 \n"
    "CP03 0 \n"
    "CP04 0 \n"
    "CP05 0 \n"
    ";------The End------\n";

#undef T

}  // namespace

class PresetFile : public PresetFolder {
protected:
    // Reads back from Presets/User directly, which holds only while HisUser is empty; tests that
    // set HisUser clear it before calling this.
    std::string saved(const char* name = "Check") {
        EXPECT_TRUE(SaveNamedPreset(name, 1, kListUser));
        return readFile(root / "Presets" / "User" / (std::string(name) + ".qm3pst"));
    }
    // Writes the bytes as a preset of the Presets folder itself and loads it.
    bool load(const std::string& bytes) {
        // The file is overwritten on every call, so each load reads only the bytes just given.
        writeFile(root / "Presets" / "Given.qm3pst", bytes);
        return LoadPreset("Given", 1);
    }
};

// Any change to the writer's layout, labels, defaults or number format breaks this comparison, so
// kDefaultPreset must change with it.
TEST_F(PresetFile, DefaultsGiveTheExactFile) { EXPECT_EQ(saved(), kDefaultPreset); }

TEST_F(PresetFile, SectionsFollowTheLayerFlagAndTheColourSchema) {
    // CP entries come three per ink for the palette and one-ink schemas: 3 inks give CP00 to CP08,
    // the default 2 give CP00 to CP05, and 0 gives none. CMYK writes YP00 to YP11 and RGB RP00 to
    // RP08, and Original writes nothing between its two markers.
    struct Case {
        uint8_t schema;
        int32_t inks;
        const char* section;
        const char* first;
        const char* last;
        const char* absent;
    } cases[] = {
        {ColorSchemaPalette, 3, ";PaletteColorADD\n", "CP00 ", "CP08 ", "CP09 "},
        {ColorSchemaOneInk, 0, ";PaletteColorADD\n", nullptr, nullptr, "CP00 "},
        {ColorSchemaCMYK, 2, ";PaletteCMYKADD\n", "YP00 ", "YP11 ", "CP00 "},
        {ColorSchemaRGB, 2, ";PaletteRGBADD\n", "RP00 ", "RP08 ", "RP09 "},
        {ColorSchemaOriginal, 2, ";------Add color palettes------\n;------The End------\n", nullptr, nullptr, "P00 "},
    };
    for (const Case& c : cases) {
        record.ClSt = c.schema;
        record.NInk = c.inks;
        // L2Ex is on in every case, so each file must also carry layer two with that layer's
        // default angle of 120, against layer one's 30.
        record.L2Ex = 1;
        const std::string text = saved();
        EXPECT_NE(text.find(c.section), std::string::npos) << int(c.schema);
        for (const char* present : {c.first, c.last}) {
            if (present) {
                EXPECT_NE(text.find(present), std::string::npos) << int(c.schema);
            }
        }
        // Unlike first and last, absent is set in every row, so find always gets a string.
        EXPECT_EQ(text.find(c.absent), std::string::npos) << int(c.schema);
        EXPECT_NE(text.find(";------Layers 2 parameters------\n2tmG 1 "), std::string::npos);
        EXPECT_NE(text.find("2gnA 120.00 \t\t\t\t;Angle 2 \n"), std::string::npos);
    }
}

TEST_F(PresetFile, EveryFieldComesBackAndFloatsKeepTwoDecimals) {
    fillDistinct(record);
    record.layer[0].Ang = 12.345f;  // written "12.35"
    saved("All");
    // Taken after saving, so any field the writer drops or the reader puts elsewhere changes the
    // string compared below.
    const std::string written = keyedValues(record);
    ResetParameters();
    ASSERT_TRUE(LoadPreset("All", kListUser));
    EXPECT_EQ(record.layer[0].Ang, 12.35f);
    // The reader returns the rounded 12.35, so the angle is put back to 12.345 before the rest is
    // compared with what was written.
    record.layer[0].Ang = 12.345f;
    EXPECT_EQ(keyedValues(record), written);
    EXPECT_EQ(_iNPal, 4);  // CMYK plates
}

TEST_F(PresetFile, ReaderTolerance) {
    fillDistinct(record);
    // With L2Ex off the file has no layer-two section, and both loads start from ResetParameters,
    // so layer two is at its defaults in both records.
    record.L2Ex = 0;
    const std::string lf = saved("Lf");
    std::string crlf;
    // Each \n becomes \r\n, so the two files hold the same fields and differ only in line endings.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ParameterRecord fromLf{};
    ResetParameters();
    ASSERT_TRUE(load(lf));
    fromLf = record;
    ResetParameters();
    ASSERT_TRUE(load(crlf));
    EXPECT_EQ(keyedValues(record), keyedValues(fromLf));

    const std::string magic = "QuillmarkIII Preset;\n";
    // The header is matched without regard to case and may carry extra text. A leading space, a
    // cut header or an empty file fail the load. After the header, unknown keys, comment, blank,
    // short and indented lines are skipped, a repeated key keeps its last value, and tabs, spaces
    // and a semicolon may surround a value.
    struct Case {
        std::string text;
        bool loads;
        int32_t nInk;
    } cases[] = {
        {"QUILLMARKIII PRESET; and more\nknIN 3\n", true, 3},
        {" QuillmarkIII Preset;\nknIN 3\n", false, 2},
        {"QuillmarkIII\n", false, 2},
        {"", false, 2},
        {magic + "zzzz 4\nknIN 3 \n", true, 3},
        {magic + "knIN 3\nknIN 4\n", true, 4},
        {magic + "knIN \t  \t3   ;\n", true, 3},
        {magic + "\n\n;knIN 4\n  ;knIN 4\nkn\n   knIN 3\n", true, 3},
        {magic + "knIN\n", true, 2},  // no value: the field stays
        {magic + "knIN 4", true, 4},  // a last line without its end
    };
    for (const Case& c : cases) {
        // Starting each case from the defaults makes NInk 2 what a refused or failed load leaves
        // behind.
        ResetParameters();
        EXPECT_EQ(load(c.text), c.loads) << c.text;
        EXPECT_EQ(record.NInk, c.nInk) << c.text;
    }

    // Indexes outside their family and keys that only look indexed change nothing.
    ResetParameters();
    const std::string before = keyedValues(record);
    // The limits these lines show: mR takes 00 to 03, CP and YP up to 11, and RP up to 08.
    EXPECT_TRUE(load(magic + "mR07 2\nCP12 9\nYP12 9\nRP09 9\nmRx1 1\nCP-1 5\nCP 1 5\n"));
    EXPECT_EQ(keyedValues(record), before);
    EXPECT_TRUE(load(magic + "mR03 2\nCP11 -9\nRP08 7\n"));
    EXPECT_EQ(record.removedColors[3], 2);
    // CP11 loads although the default file writes only CP00 to CP05, so the reader accepts any
    // index the array holds, and the negative offset is kept.
    EXPECT_EQ(record.PaletteColorADD[11], -9);
    EXPECT_EQ(record.PaletteRGBADD[8], 7);
}

TEST_F(PresetFile, APresetWithOneLayerLeavesLayerTwoAsItWas) {
    saved("OneLayer");
    // Set after saving, so the file does not hold them; only xE2L 0 from the file changes L2Ex.
    record.L2Ex = 1;
    record.layer[1].Gmt = 30;
    record.layer[1].Wdt = 77;
    ASSERT_TRUE(LoadPreset("OneLayer", kListUser));
    EXPECT_EQ(record.L2Ex, 0);
    EXPECT_EQ(record.layer[1].Gmt, 30);
    EXPECT_EQ(record.layer[1].Wdt, 77);
}

TEST_F(PresetFile, HostileValuesEndWithinRange) {
    const std::string longName(300, 'n');
    const std::string text = "QuillmarkIII Preset;\n"
                             "knIN 200\ntSlC -1\nftnI 9\ncSrP 7\n"
                             "1tmG 255\n2tmG 300\n1TdE 99\n1vnI -100\n1RvC 5000\n"
                             "1gnA 1e30\n1spS -1e30\n1tdW 1e999\n1hsT nan\n1pmA -\n"
                             "mNrP " + longName + "\n"
                             "CP00 2147483647\nYP03 -2147483648\n" +
                             std::string(5000, 'z') + "\n1rvC 50\n";
    // Remembered so the test can tell that refused lines left these fields alone.
    const float angle = record.layer[0].Ang, width = record.layer[0].Wdt, threshold = record.layer[0].Tsh;
    ASSERT_TRUE(load(text));
    // Out-of-range integers are clamped, not refused: NInk 200 gives 4, ClSt -1 gives 0, Intf 9
    // gives 5, PrSc 7 gives 2, and Gmt 255 and 300 both give 46. EdT 99 gives 3, Inv -100 gives -1
    // and CvR 5000 gives 999.
    EXPECT_EQ(record.NInk, 4);
    EXPECT_EQ(record.ClSt, 0);
    EXPECT_EQ(record.Intf, 5);
    EXPECT_EQ(record.PrSc, 2);
    EXPECT_EQ(record.layer[0].Gmt, 46);
    EXPECT_EQ(record.layer[1].Gmt, 46);
    EXPECT_EQ(record.layer[0].EdT, 3);
    EXPECT_EQ(record.layer[0].Inv, -1);
    EXPECT_EQ(record.layer[0].CvR, 999u);
    // Huge finite floats are clamped as well: 1e30 for the angle gives 3600 and -1e30 for the
    // space gives 1.
    EXPECT_EQ(record.layer[0].Ang, 3600.0f);
    EXPECT_EQ(record.layer[0].Sps, 1.0f);
    EXPECT_EQ(record.layer[0].Wdt, width);          // infinite: refused
    EXPECT_EQ(record.layer[0].Tsh, threshold);      // no number: refused
    EXPECT_NE(record.layer[0].Ang, angle);
    EXPECT_EQ(record.layer[0].Amp, 0.0f);           // "-" reads as 0
    EXPECT_EQ(record.layer[0].Cvr, 50.0f);          // the line after the long one is read
    // The 300-character name is cut to 64 bytes.
    EXPECT_EQ(std::string(record.PrNm), std::string(64, 'n'));
    // Offsets at the int32 limits are clamped to plus or minus kPaletteOffsetLimit.
    EXPECT_EQ(record.PaletteColorADD[0], kPaletteOffsetLimit);
    EXPECT_EQ(record.PaletteCMYKADD[3], -kPaletteOffsetLimit);
    EXPECT_LE(_iNPal, 4);

    // A path as paper name is kept as bytes, bounded; the paper fill decides what it opens.
    ASSERT_TRUE(load("QuillmarkIII Preset;\nmNrP ../../etc/passwd\n"));
    EXPECT_STREQ(record.PrNm, "../../etc/passwd");
    // A long UTF-8 name is cut before a character, not inside it.
    std::string umlauts;
    // Each ü is two bytes, so 40 of them make 80 bytes; the 64-byte limit keeps the first 32
    // whole.
    for (int i = 0; i < 40; ++i) umlauts += "\xC3\xBC";
    ASSERT_TRUE(load("QuillmarkIII Preset;\nmNrP " + umlauts + "\n"));
    EXPECT_EQ(std::strlen(record.PrNm), 64u);
    EXPECT_EQ(std::string(record.PrNm), umlauts.substr(0, 64));
}

TEST_F(PresetFile, LoadFindsTheFileOfItsListAndFolder) {
    fs::create_directories(root / "Presets" / "User" / "Mine" / "Old");
    fs::create_directories(root / "Presets" / "Basic" / "Rings");
    writeFile(root / "Presets" / "User" / "Mine" / "Old" / "Deep.qm3pst", "QuillmarkIII Preset;\nknIN 3\n");
    writeFile(root / "Presets" / "Basic" / "Rings" / "Ring.qm3pst", "QuillmarkIII Preset;\nknIN 4\n");
    writeFile(root / "Presets" / "User" / "Foreign.qm3pst", "Some other file\nknIN 4\n");

    // History folders are appended inside their list's folder, so this sends the User lookup into
    // Mine/Old/.
    std::strcpy(HisUser, "Mine/Old/");
    // A name given with the extension in capitals still finds Deep.qm3pst.
    EXPECT_TRUE(LoadPreset("Deep.QM3PST", kListUser));
    EXPECT_EQ(record.NInk, 3);
    // The Basic list takes its subfolder from HisBasic, independently of HisUser.
    std::strcpy(HisBasic, "Rings/");
    EXPECT_TRUE(LoadPreset("Ring", kListBasic));
    EXPECT_EQ(record.NInk, 4);

    HisUser[0] = '\0';
    const std::string before = keyedValues(record);
    // With HisUser cleared, a file without the header, a missing or empty name, a path through
    // subfolders and a folder name all fail, and none of them alters the record.
    for (const char* name : {"Foreign", "Missing", "", "Mine/Old/Deep", "Mine"}) EXPECT_FALSE(LoadPreset(name, kListUser)) << name;
    EXPECT_FALSE(LoadPreset(nullptr, kListUser));
    EXPECT_EQ(keyedValues(record), before);
}

TEST_F(PresetFile, SaveRefusesNamesThatAreNoBareFileName) {
    // Saving is stricter than IsBareFileName, which accepts non-ASCII names: an accented name and
    // an over-long one are refused too.
    for (const char* name : {"../Escape", "a/b", "a\\b", ".hidden", "tab\there", "line\nend", "Caf\xC3\xA9",
                             "a-name-that-is-far-too-long-for-the-lists-of-the-dialog-to-hold-it"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveNamedPreset(name, 1, kListUser)) << name;
        // Each refusal must raise the alert, which shows up on standard error here.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Plugin Alert"), std::string::npos) << name;
    }
    // Neither list folder gains a file, so a refusal comes before anything is written.
    EXPECT_TRUE(fs::is_empty(root / "Presets" / "User"));
    EXPECT_TRUE(fs::is_empty(root / "Presets"/ "Basic"));
    EXPECT_FALSE(SaveNamedPreset("Fine", 0, kListUser));  // the prompt was cancelled
    SavePreset(kListUser);                                // headless prompt: cancelled
    EXPECT_TRUE(fs::is_empty(root / "Presets" / "User"));
}

TEST_F(PresetFile, AFailedSaveLeavesNoPartOfAFile) {
    // The destination is a folder that holds something: the rename into place fails.
    // The alert says no more than it always has; the path and the reason go to standard error.
    fs::create_directories(root / "Presets" / "User" / "Busy.qm3pst" / "inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveNamedPreset("Busy", 1, kListUser));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": Cannot Save File!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Busy.qm3pst: a folder, not a file\n"), std::string::npos) << err;
    // A missing history folder fails the save, and the system's reason follows the folder name on
    // standard error.
    std::strcpy(HisUser, "NoSuchFolder/");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveNamedPreset("Nowhere", 1, kListUser));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": Cannot Save File!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("NoSuchFolder: No such file or directory\n"), std::string::npos) << err;
    int items = 0;
    // Counts entries other than the blocking folder, so anything left behind by either failed save
    // shows up.
    for (const auto& e : fs::directory_iterator(root / "Presets" / "User")) items += e.path().filename() != "Busy.qm3pst";
    EXPECT_EQ(items, 0);

    // Replacing a preset swaps the whole file.
    HisUser[0] = '\0';
    // Saved first with two layers, then replaced with L2Ex 0; the result equals the default file
    // exactly, so no layer-two line survives from the old file.
    record.L2Ex = 1;
    saved("Swap");
    record.L2Ex = 0;
    EXPECT_TRUE(SaveNamedPreset("Swap", 2, kListUser));
    EXPECT_EQ(readFile(root / "Presets" / "User" / "Swap.qm3pst"), kDefaultPreset);
}

TEST_F(PresetFile, ANewNameRebuildsTheListAReplacementDoesNot) {
    // Loading the empty User list first sets the count to 0 before the saves.
    LoadPresetsList(kListUser);
    EXPECT_EQ(PresetsListUserCount, 0);
    EXPECT_TRUE(SaveNamedPreset("First", 1, kListUser));
    ASSERT_EQ(PresetsListUserCount, 1);
    EXPECT_STREQ(PresetsListUser[0], "First");
    // With prompt result 2 the save takes the replacement path even for a new name: the file is
    // written but the list is not rebuilt, so the count stays 1.
    EXPECT_TRUE(SaveNamedPreset("Second", 2, kListUser));
    EXPECT_EQ(PresetsListUserCount, 1);
    EXPECT_TRUE(fs::exists(root / "Presets" / "User" / "Second.qm3pst"));
}

TEST_F(PresetFile, NumbersAreWrittenAndReadInTheCLocale) {
    qmtest::CommaDecimalLocale locale;
    // Skips rather than fails when no comma-decimal locale can be set or built.
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    record.layer[0].Ang = 12.5f;
    const std::string text = saved("Comma");
    EXPECT_NE(text.find("1gnA 12.50 "), std::string::npos);
    // No comma anywhere in the file shows that the writer does not follow the process locale.
    EXPECT_EQ(text.find(','), std::string::npos);
    ResetParameters();
    ASSERT_TRUE(LoadPreset("Comma", kListUser));
    EXPECT_EQ(record.layer[0].Ang, 12.5f);
    // The default paper scale, written as 100.00, reads back as 100 under the comma locale, so the
    // reader also parses with a point.
    EXPECT_EQ(record.PrSl, 100.0f);
}

TEST(PresetKeys, IndexedKeysStandInReadingOrderPlainKeysReversed) {
    // MakeKeyI keeps the letters and the two index digits in memory order, so CP with 7 gives CP07
    // and a 32-bit value with C (0x43) in its low byte. makeKey stores its four letters reversed,
    // so NInk appears in files as knIN.
    EXPECT_EQ(keyFileChars(MakeKeyI("CP", 7)), "CP07");
    EXPECT_EQ(MakeKeyI("CP", 7), 0x37305043u);
    EXPECT_EQ(keyFileChars(makeKey("NInk")), "knIN");
    // CheckVersion reads the number after Version with any spacing and with or without a
    // semicolon; any other line, or Version with no number, gives -1.
    EXPECT_EQ(CheckVersion("Version 1;"), 1);
    EXPECT_EQ(CheckVersion("Version   12"), 12);
    EXPECT_EQ(CheckVersion("knIN 2"), -1);
    EXPECT_EQ(CheckVersion("Version"), -1);
}
