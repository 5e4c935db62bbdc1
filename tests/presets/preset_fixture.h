// A data folder of the test's own: gParams on a record with the defaults, PluginPresets and
// TexturesPath in a scratch folder with empty Basic/, User/ and Papers/, the sub-folder paths
// empty. Everything is put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/platform/paths.h"
#include "engine/presets/parameter_record.h"
#include "engine/presets/preset_lists.h"
#include "test_paths.h"

namespace qmtest {

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class PresetFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = scratchDir(std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::create_directories(root / "Presets" / "Basic");
        std::filesystem::create_directories(root / "Presets" / "User");
        std::filesystem::create_directories(root / "Papers");
        setPath(PluginPresets, root / "Presets");
        setPath(TexturesPath, root / "Papers");
        HisBasic[0] = HisUser[0] = '\0';
        std::memset(&record, 0, sizeof record);
        gParams = &record;
        ResetParameters();
    }
    void TearDown() override {
        FreeFilesLists();
        gParams = nullptr;
        PluginPresets[0] = TexturesPath[0] = '\0';
        HisBasic[0] = HisUser[0] = '\0';
    }

    static void setPath(char* global, const std::filesystem::path& dir) {
        const std::string s = dir.string() + "/";
        ASSERT_LT(s.size(), kPathCapacity);
        std::memcpy(global, s.c_str(), s.size() + 1);
    }

    std::filesystem::path root;
    ParameterRecord record{};
};

}  // namespace qmtest
