// The host finds an installed plug-in in its plug-ins folders: which file a folder tree yields,
// which folder wins, and the real `quillmark`, copied away from the build, engraving with a
// plug-in installed in a plug-ins folder.
#include <gtest/gtest.h>

#include <QImage>

#include "hostapp/plugin_folders.h"
#include "installer_fixtures.h"
#include "test_paths.h"

using namespace installertest;

namespace {

// One search: the plug-in files to make under the searched folder and the one expected back, both
// relative to it.
struct SearchCase {
    const char* name;
    std::vector<std::string> plugins;  // files named QuillmarkIII.plugin, relative to the folder
    std::string found;                 // empty: none
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class PluginSearch : public ::testing::TestWithParam<SearchCase> {};

// Every case also holds a folder named Empty/QuillmarkIII.plugin, which must never be returned.
// The cases set the order: a file in the folder beats one below it, a shallower file beats a
// deeper one, and at one depth the name that sorts first wins.
TEST_P(PluginSearch, TakesTheNearestInNameOrder) {
    const SearchCase& c = GetParam();
    TempTree tree;
    const fs::path folder = tree / "Plug-Ins";
    fs::create_directories(folder);
    for (const std::string& p : c.plugins) writeFile(folder / p, "plug-in");
    fs::create_directories(folder / "Empty/QuillmarkIII.plugin");  // a folder of that name is no plug-in
    const fs::path found = quillmark::findPluginInFolder(folder);
    // An empty expectation compares against a default path, which stands for "nothing found".
    EXPECT_EQ(found, c.found.empty() ? fs::path() : folder / c.found);
}

// Depth is bounded: a plug-in three folders down (a/b/c) is found, one four folders down is not.
INSTANTIATE_TEST_SUITE_P(
    Installer, PluginSearch,
    ::testing::Values(SearchCase{"none", {}, ""},
                      SearchCase{"in_the_folder", {"QuillmarkIII.plugin", "A/QuillmarkIII.plugin"}, "QuillmarkIII.plugin"},
                      SearchCase{"in_its_subfolder", {"QuillmarkIII/QuillmarkIII.plugin"}, "QuillmarkIII/QuillmarkIII.plugin"},
                      SearchCase{"nearest_level_first", {"A/B/QuillmarkIII.plugin", "Z/QuillmarkIII.plugin"}, "Z/QuillmarkIII.plugin"},
                      SearchCase{"name_order", {"b/QuillmarkIII.plugin", "a/QuillmarkIII.plugin"}, "a/QuillmarkIII.plugin"},
                      SearchCase{"deepest_searched", {"a/b/c/QuillmarkIII.plugin"}, "a/b/c/QuillmarkIII.plugin"},
                      SearchCase{"too_deep", {"a/b/c/d/QuillmarkIII.plugin"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The user folder wins when it holds the plug-in; pointed at a folder that does not exist, the
// system folder's plug-in is found. The inner scope restores the variable before it is set again.
TEST(InstalledPlugin, TheUsersFolderWinsOverTheSystemFolder) {
    TempTree tree;
    writeFile(tree / "system/QuillmarkIII/QuillmarkIII.plugin", "system");
    writeFile(tree / "user/QuillmarkIII/QuillmarkIII.plugin", "user");
    ScopedVariable system(quillmark::kSystemPluginsFolderVariable, (tree / "system").string());
    {
        ScopedVariable user(quillmark::kUserPluginsFolderVariable, (tree / "user").string());
        EXPECT_EQ(quillmark::findInstalledPlugin(), tree / "user/QuillmarkIII/QuillmarkIII.plugin");
    }
    ScopedVariable user(quillmark::kUserPluginsFolderVariable, (tree / "nobody").string());
    EXPECT_EQ(quillmark::findInstalledPlugin(), tree / "system/QuillmarkIII/QuillmarkIII.plugin");
}

// The host program is copied out of the build so nothing staged beside it can be loaded. It must
// first fail with "no plug-in"; once the plug-in and its data folder are in the system folder, it
// must engrave a picture of the same size.
TEST(InstalledPlugin, AHostProgramWithoutAStagedPluginLoadsTheInstalledOne) {
    TempTree tree;
    const fs::path host = tree / "elsewhere/bin/quillmark";
    fs::create_directories(host.parent_path());
    fs::copy_file(qmtest::hostProgram(), host);
    QImage picture(40, 30, QImage::Format_RGB888);
    // Channel values stay within 0..255: at most 39*6 = 234, 29*8 = 232 and 68*3 = 204.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixelColor(x, y, QColor(x * 6, y * 8, (x + y) * 3));
    ASSERT_TRUE(picture.save(QString::fromStdString((tree / "in.png").string())));
    // Qt's offscreen platform lets the host run without a display.
    ScopedVariable platform("QT_QPA_PLATFORM", "offscreen");
    ScopedVariable user(quillmark::kUserPluginsFolderVariable, (tree / "no-user-folder").string());
    ScopedVariable system(quillmark::kSystemPluginsFolderVariable, (tree / "Plug-Ins").string());

    const auto refused = qmtest::runProgram(host, {(tree / "in.png").string(), "-o", (tree / "none.png").string()});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("no plug-in"), std::string::npos) << refused.err;

    const fs::path installed = tree / "Plug-Ins/QuillmarkIII";
    fs::create_directories(installed);
    fs::copy_file(qmtest::pluginFile(), installed / "QuillmarkIII.plugin");
    fs::copy(qmtest::pluginFile().parent_path() / "QuillmarkIII", installed / "QuillmarkIII", fs::copy_options::recursive);
    const auto run = qmtest::runProgram(host, {(tree / "in.png").string(), "-o", (tree / "out.png").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage engraved(QString::fromStdString((tree / "out.png").string()));
    EXPECT_EQ(engraved.size(), picture.size());
}

}  // namespace
