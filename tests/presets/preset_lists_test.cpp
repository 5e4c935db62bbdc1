/*
 * These tests check how LoadPresetsList builds the Basic, User and paper lists from the scratch
 * folders that the PresetFolder fixture sets up fresh for each test, and how FileIsPresent,
 * DeleteIndexFromList and FreeFilesLists then work on those lists. The Basic list always starts
 * with "Default" and the paper list with "none" and "Solid". Folder rows get a leading tab and
 * come before the presets. Both groups follow the file system's own listing order, so expected
 * lists are built from listingOrder instead of being hard-coded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/directory.h"
#include "engine/presets/preset_lists.h"
#include "preset_fixture.h"

namespace fs = std::filesystem;
using qmtest::PresetFolder;
using qmtest::readFile;
using qmtest::writeFile;

namespace {

// Copies the first count C strings into a vector so whole lists compare with EXPECT_EQ; a count of
// 0 never touches list, so a null list is fine.
std::vector<std::string> entries(char** list, int32_t count) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < count; ++i) v.emplace_back(list[i]);
    return v;
}

// The files of a folder in the order the file system lists them.
std::vector<std::string> listingOrder(const fs::path& dir) {
    char** names = nullptr;
    int32_t n = 0;
    GetDirectoryItems(dir.c_str(), &names, &n);
    // The names are copied out before FreeDirectoryItems releases the array they point into.
    std::vector<std::string> v(names, names + n);
    FreeDirectoryItems(names, n);
    return v;
}

}  // namespace

using PresetLists = PresetFolder;

TEST_F(PresetLists, EmptyTopFolders) {
    EXPECT_EQ(LoadPresetsList(kListBasic), 1);
    EXPECT_EQ(entries(PresetsListBasic, PresetsListBasicCount), std::vector<std::string>{"Default"});
    EXPECT_EQ(LoadPresetsList(kListUser), 0);
    EXPECT_EQ(PresetsListUser, nullptr);
    EXPECT_EQ(LoadPresetsList(kListPaper), 2);
    EXPECT_EQ(entries(PresetsListPaper, PresetsListPaperCount), (std::vector<std::string>{"none", "Solid"}));
    // 7 is none of the three list kinds, so nothing is loaded and the count is 0.
    EXPECT_EQ(LoadPresetsList(7), 0);
}

TEST_F(PresetLists, FoldersComeFirstThenPresetsInListingOrder) {
    const fs::path user = root / "Presets" / "User";
    // ".hidden" is expected to stay out of the list because of its leading dot.
    for (const char* f : {"Zeta", "Alpha", ".hidden", "Mid"}) fs::create_directories(user / f);
    // A symbolic link to a folder is expected to be listed as a folder row, like the real ones.
    fs::create_directory_symlink(user / "Alpha", user / "Alias");
    // Of these names only a.qm3pst and b.qm3pst are expected: the extension match is
    // case-sensitive, the name must not start with a dot, and the extension must end the name.
    for (const char* f : {"b.qm3pst", "a.qm3pst", "Caps.QM3PST", "notes.txt", "noDotqm3pst", ".qm3pst", ".x.qm3pst", "x.qm3pst.tmp",
                          ".DS_Store"})
        writeFile(user / f, "");
    writeFile(user / (std::string(64, 'L') + ".qm3pst"), "");  // the name does not fit an entry

    LoadPresetsList(kListUser);
    std::vector<std::string> folders, presets;
    for (const std::string& item : listingOrder(user)) {
        if (item == "Zeta" || item == "Alpha" || item == "Mid" || item == "Alias") folders.push_back("\t" + item);
        // Preset rows drop their ".qm3pst", so "a.qm3pst" becomes "a".
        if (item == "a.qm3pst" || item == "b.qm3pst") presets.push_back(item.substr(0, 1));
    }
    std::vector<std::string> expected = folders;
    expected.insert(expected.end(), presets.begin(), presets.end());
    EXPECT_EQ(entries(PresetsListUser, PresetsListUserCount), expected);

    // Inside a sub-folder the parent row leads the User list and follows "Default" in the Basic list.
    std::strcpy(HisUser, "Mid/");
    // HisUser holds the current sub-folder relative to User/, with a trailing slash; the next load
    // lists that folder instead of the top one.
    writeFile(user / "Mid" / "In.qm3pst", "");
    LoadPresetsList(kListUser);
    EXPECT_EQ(entries(PresetsListUser, PresetsListUserCount), (std::vector<std::string>{"\t..", "In"}));
    fs::create_directories(root / "Presets" / "Basic" / "Lines");
    std::strcpy(HisBasic, "Lines/");
    LoadPresetsList(kListBasic);
    // In the Basic list "Default" stays first, so the parent row comes second.
    EXPECT_EQ(entries(PresetsListBasic, PresetsListBasicCount), (std::vector<std::string>{"Default", "\t.."}));

    // Lookups ignore letter case and count every row; other kinds never match.
    EXPECT_TRUE(FileIsPresent("IN", kListUser));
    EXPECT_TRUE(FileIsPresent("default", kListBasic));
    // "Caps" was never entered in the list, so the lookup finds nothing.
    EXPECT_FALSE(FileIsPresent("Caps", kListUser));
    // "none" is a row of the paper list, but a lookup of the paper kind still fails.
    EXPECT_FALSE(FileIsPresent("none", kListPaper));
    // Freeing sets the counts to zero and the lists to null, so later lookups find nothing.
    FreeFilesLists();
    EXPECT_EQ(PresetsListUserCount, 0);
    EXPECT_EQ(PresetsListBasic, nullptr);
    EXPECT_FALSE(FileIsPresent("In", kListUser));
}

TEST_F(PresetLists, PapersAreImagesWithTheirExtension) {
    const fs::path papers = root / "Papers";
    // The Thumb folder, ".png" and names without an image extension are expected to stay out;
    // image names keep their extension and any case.
    fs::create_directories(papers / "Thumb");
    for (const char* f : {"Laid.png", "SCAN.TIF", "old.tiff", "notes.txt", "noext", "a.b", ".png", "x.gif.bak"})
        writeFile(papers / f, "");
    LoadPresetsList(kListPaper);
    std::vector<std::string> expected{"none", "Solid"};
    for (const std::string& item : listingOrder(papers))
        if (item == "Laid.png" || item == "SCAN.TIF" || item == "old.tiff") expected.push_back(item);
    EXPECT_EQ(entries(PresetsListPaper, PresetsListPaperCount), expected);

    // Index 0 removes "none" and moves the rest up; 99 and -1 are out of range and leave the list
    // as it is.
    DeleteIndexFromList(PresetsListPaper, &PresetsListPaperCount, 0);
    DeleteIndexFromList(PresetsListPaper, &PresetsListPaperCount, 99);
    DeleteIndexFromList(PresetsListPaper, &PresetsListPaperCount, -1);
    expected.erase(expected.begin());
    EXPECT_EQ(entries(PresetsListPaper, PresetsListPaperCount), expected);
}

TEST(ImgExtention, KnownImageTypesInAnyCase) {
    // The extension is passed without its dot; "jpeg" is not accepted, and a trailing space makes
    // "png " fail.
    for (const char* e : {"bmp", "PNG", "Jpg", "gif", "tga", "tif", "TIFF"}) EXPECT_TRUE(ImgExtention(e)) << e;
    for (const char* e : {"jpeg", "txt", "", "png "}) EXPECT_FALSE(ImgExtention(e)) << e;
    EXPECT_FALSE(ImgExtention(nullptr));
}

TEST(GetDirectoryItems, AnUnreadableFolderGivesNothing) {
    // names and n start with non-empty values so the test shows that a failed read overwrites
    // both.
    char** names = reinterpret_cast<char**>(1);
    int32_t n = 5;
    GetDirectoryItems("/no/such/folder", &names, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
}
