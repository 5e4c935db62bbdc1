// The installer's configuration file and bundle paths: how lines are read and split, which values
// land in which field and how they are cut, and which sub-folder names may become a path.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/installer_settings.h"
#include "installer/installer_state.h"
#include "installer_fixtures.h"

using namespace installertest;

namespace {

enum class Field { Version, Copyright, Intro, CopyIntro, Congratulation, Subfolder };

const char* fieldText(Field f) {
    const InstallerSettingsRecord& s = InstallerSettings;
    switch (f) {
    case Field::Version: return s.version;
    case Field::Copyright: return s.copyright;
    case Field::Intro: return s.intro;
    case Field::CopyIntro: return s.copyIntro;
    case Field::Congratulation: return s.congratulation;
    case Field::Subfolder: return s.subfolder;
    }
    return "";
}

struct ConfigCase {
    const char* name;
    std::string file;
    std::vector<std::pair<Field, std::string>> expected;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigLines : public ::testing::TestWithParam<ConfigCase> {};

// Each case writes its text as the bundle's config file and runs PrepareInstallerPaths, which is
// expected to succeed without any alert. The alerts presenter records what is shown while it is in
// scope.
TEST_P(ConfigLines, SetTheExpectedFields) {
    const ConfigCase& c = GetParam();
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", c.file);
    RecordingPresenter alerts;
    ASSERT_TRUE(PrepareInstallerPaths(bundle.c_str()));
    EXPECT_TRUE(alerts.shown.empty());
    // Every field is checked, and a field missing from expected must read "". A value that lands
    // in the wrong field therefore fails. If a field is listed twice in expected, the later entry
    // is the one compared.
    for (Field f : {Field::Version, Field::Copyright, Field::Intro, Field::CopyIntro, Field::Congratulation, Field::Subfolder}) {
        std::string want;
        for (const auto& [field, value] : c.expected)
            if (field == f) want = value;
        EXPECT_EQ(fieldText(f), want) << "field " << int(f);
    }
}

// 100 bytes, longer than the Version field: the value_cut_to_its_field case expects only 63 of
// them to be kept.
const std::string kLongAscii(100, 'x');
// Builds runs of multi-byte UTF-8 of a known length; for example, 300 copies of a two-byte letter
// give 600 bytes.
std::string repeated(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// The lambda turns each case name into the test name, so names may use only letters, digits and
// underscores. In line_longer_than_its_buffer, "Intro = " takes 8 of the 1023 kept bytes, which
// leaves 1015 'a' for the value.
INSTANTIATE_TEST_SUITE_P(
    Installer, ConfigLines,
    ::testing::Values(
        ConfigCase{"closed_without_spaces", "Version=3.0.1;\n", {{Field::Version, "3.0.1"}}},
        ConfigCase{"spaces_and_comment", "   Version  =   3.0.1   ; the release\n", {{Field::Version, "3.0.1"}}},
        ConfigCase{"tabs_read_as_spaces", "Version\t=\t3.0.1\t;\n", {{Field::Version, "3.0.1"}}},
        ConfigCase{"comment_line", "; Version = 9.9;\nVersion = 3.0;\n", {{Field::Version, "3.0"}}},
        ConfigCase{"line_without_equals", "Intro the whole text\n", {}},
        ConfigCase{"lower_case_key", "version = 3.0;\nsubfolder = Other;\n", {}},
        ConfigCase{"unknown_keys_and_needed_size", "NeededSize = 40;\nColour = red;\nIntro = Hi;\n", {{Field::Intro, "Hi"}}},
        ConfigCase{"later_line_wins", "Version = 1;\nVersion = 2;\n", {{Field::Version, "2"}}},
        ConfigCase{"utf8_copyright", "Copyright = \xC2\xA9 2026 Atelier \xC3\x98stl\xC3\xA9;\n",
                   {{Field::Copyright, "\xC2\xA9 2026 Atelier \xC3\x98stl\xC3\xA9"}}},
        ConfigCase{"unclosed_values_keep_no_line_end", "Version = 3.0\nIntro = Welcome  \n", {{Field::Version, "3.0"}, {Field::Intro, "Welcome"}}},
        ConfigCase{"crlf_lines", "Version = 3.0\r\nSubfolder = Quill\r\nCopyIntro = Copying;\r\n",
                   {{Field::Version, "3.0"}, {Field::Subfolder, "Quill"}, {Field::CopyIntro, "Copying"}}},
        ConfigCase{"last_line_without_end", "Version = 3.0;\nCongratulation = Done", {{Field::Version, "3.0"}, {Field::Congratulation, "Done"}}},
        ConfigCase{"value_cut_to_its_field", "Version = " + kLongAscii + ";\n", {{Field::Version, std::string(63, 'x')}}},
        // 300 two-byte letters: 254 bytes fit in the 256-byte field without splitting one.
        ConfigCase{"utf8_cut_on_a_character", "Copyright = " + repeated("\xC3\xA9", 300) + ";\n",
                   {{Field::Copyright, repeated("\xC3\xA9", 127)}}},
        // The line buffer keeps 1023 bytes; the rest of the line is dropped and the next line is whole.
        ConfigCase{"line_longer_than_its_buffer", "Intro = " + std::string(3000, 'a') + "\nVersion = 2;\n",
                   {{Field::Intro, std::string(1023 - 8, 'a')}, {Field::Version, "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// key and value start out pointing at the line, so the checks show that SplitKeyValue sets both to
// nullptr itself for empty lines, comment lines and lines with no '='.
TEST(InstallerConfig, SplitKeyValueLeavesLinesWithoutASetting) {
    for (const char* text : {"", "a", "; Version = 1", "Version 1", "x"}) {
        char line[64];
        std::strcpy(line, text);
        char* key = line;
        char* value = line;
        SplitKeyValue(line, &key, &value);
        EXPECT_EQ(key, nullptr) << text;
        EXPECT_EQ(value, nullptr) << text;
    }
}

// Removing config.txt after makeBundle makes the file unreadable. Writing 'x' into version first
// shows that the settings are cleared, not merely left alone. PrepareInstallerPaths still returns
// true, and with no subfolder read, SubfolderProblem reports one.
TEST(InstallerConfig, UnreadableConfigShowsTheAlertAndLeavesSettingsEmpty) {
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "Version = 3;\n");
    fs::remove(bundle / "Contents/Resources/Scripts/config.txt");
    InstallerSettings.version[0] = 'x';
    RecordingPresenter alerts;
    ASSERT_TRUE(PrepareInstallerPaths(bundle.c_str()));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Installer Alert");
    EXPECT_EQ(alerts.shown[0].text, "Cannot read config file");
    EXPECT_STREQ(InstallerSettings.version, "");
    EXPECT_FALSE(SubfolderProblem().empty());
}

TEST(InstallerConfig, BundlePaths) {
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "Subfolder = Quill;\n", "Quill");
    RecordingPresenter alerts;
    ASSERT_TRUE(PrepareInstallerPaths(bundle.c_str()));
    // The scripts path keeps a trailing slash while the common source path, built from the
    // Subfolder value, does not.
    EXPECT_EQ(std::string(InstallerScriptsPath), bundle.string() + "/Contents/Resources/Scripts/");
    EXPECT_EQ(std::string(CommonSourcePath), bundle.string() + "/Contents/Resources/Quill");
}

// An empty bundle path and one of 1005 bytes are both refused, each with its own alert, recorded
// in call order by the single presenter.
TEST(InstallerConfig, BundlePathsThatDoNotFitAreRefused) {
    RecordingPresenter alerts;
    EXPECT_FALSE(PrepareInstallerPaths(""));
    const std::string deep = "/tmp/" + std::string(1000, 'd');
    EXPECT_FALSE(PrepareInstallerPaths(deep.c_str()));
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[0].text, "Error get Bundle with Identifier");
    EXPECT_EQ(alerts.shown[1].text, "Error convert bundle to FS Path!");
}

struct SubfolderCase {
    const char* name;
    std::string line;
    bool accepted;
};

void PrintTo(const SubfolderCase& c, std::ostream* os) { *os << c.name; }

class SubfolderNames : public ::testing::TestWithParam<SubfolderCase> {};

// A refused name does not make PrepareInstallerPaths fail; the refusal shows only as non-empty
// SubfolderProblem text, which is printed when a case fails.
TEST_P(SubfolderNames, OnlyOneBareFolderNameIsAccepted) {
    const SubfolderCase& c = GetParam();
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", c.line);
    RecordingPresenter alerts;
    ASSERT_TRUE(PrepareInstallerPaths(bundle.c_str()));
    EXPECT_EQ(SubfolderProblem().empty(), c.accepted) << SubfolderProblem();
}

// Spaces and UTF-8 are allowed in the name. Empty or missing values, any slash, "." and "..", and
// an 80-byte name are refused.
INSTANTIATE_TEST_SUITE_P(Installer, SubfolderNames,
                         ::testing::Values(SubfolderCase{"plain", "Subfolder = QuillmarkIII;\n", true},
                                           SubfolderCase{"with_space", "Subfolder = Quill Mark;\n", true},
                                           SubfolderCase{"utf8", "Subfolder = Gravure \xC3\xA9;\n", true},
                                           SubfolderCase{"empty", "Subfolder = ;\n", false},
                                           SubfolderCase{"missing", "Version = 1;\n", false},
                                           SubfolderCase{"slash", "Subfolder = a/b;\n", false},
                                           SubfolderCase{"absolute", "Subfolder = /etc;\n", false},
                                           SubfolderCase{"dot", "Subfolder = .;\n", false},
                                           SubfolderCase{"dot_dot", "Subfolder = ..;\n", false},
                                           SubfolderCase{"climbing", "Subfolder = ../x;\n", false},
                                           SubfolderCase{"too_long", "Subfolder = " + std::string(80, 'q') + ";\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
