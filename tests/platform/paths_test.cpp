/*
 * Points widgetBundle at a plug-in file and checks that GetPaths derives the full path and a
 * QuillmarkIII data folder beside it, whatever the plug-in file is called, with its Presets,
 * Papers and Help subfolders. It also checks that FindPluginBundle yields an absolute path.
 */
#include <gtest/gtest.h>

#include "engine/platform/paths.h"

TEST(GetPaths, DataFolderSitsBesideThePluginFile) {
    const struct {
        const char* plugin;
        const char* data;
        const char* help;
    } cases[] = {
        {"/plug-ins/Tools/QuillmarkIII.plugin", "/plug-ins/Tools/QuillmarkIII/", "/plug-ins/Tools/QuillmarkIII/Help/"},
        {"/My Filters/QuillmarkIII.plugin", "/My Filters/QuillmarkIII/", "/My%20Filters/QuillmarkIII/Help/"},
        // A plug-in file under another name still finds the folder beside it.
        {"/opt/q/Engraver.so", "/opt/q/QuillmarkIII/", "/opt/q/QuillmarkIII/Help/"},
    };
    // widgetBundle is process-wide state that GetPaths reads, so it is restored after the loop.
    const char* saved = widgetBundle;
    for (const auto& c : cases) {
        widgetBundle = c.plugin;
        GetPaths();
        EXPECT_STREQ(FullPath, c.plugin);
        EXPECT_STREQ(PluginPath, c.data);
        EXPECT_EQ(std::string(PluginPresets), std::string(c.data) + "Presets/");
        EXPECT_EQ(std::string(TexturesPath), std::string(c.data) + "Papers/");
        EXPECT_EQ(std::string(TexturesThumb), std::string(c.data) + "Papers/Thumb/");
        // HelpPath differs from the data folder in escaping: the space in My Filters comes out as
        // %20.
        EXPECT_STREQ(HelpPath, c.help);
    }
    widgetBundle = saved;
}

TEST(GetPaths, TheLoaderFindsTheFileThatHoldsThisCode) {
    const char* found = FindPluginBundle();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0], '/');
}
