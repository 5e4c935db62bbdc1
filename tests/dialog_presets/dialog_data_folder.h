// A data folder of the test's own for the dialog's preset lists and paper strip: Presets/Basic,
// Presets/User, Papers and Papers/Thumb in a scratch folder, the path globals pointing there,
// gParams on a record with the defaults and the sub-folder paths empty. All put back at the end.
#pragma once

#include <QtTest>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/platform/paths.h"
#include "engine/presets/parameter_record.h"
#include "engine/presets/preset_lists.h"
#include "test_paths.h"

namespace qmtest {

class DialogDataFolder {
public:
    explicit DialogDataFolder(const std::string& name) : root(scratchDir(name)) {
        for (const char* sub : {"Presets/Basic", "Presets/User", "Papers/Thumb"}) std::filesystem::create_directories(root / sub);
        setPath(PluginPresets, root / "Presets");
        setPath(TexturesPath, root / "Papers");
        setPath(TexturesThumb, root / "Papers" / "Thumb");
        HisBasic[0] = HisUser[0] = '\0';
        std::memset(&record, 0, sizeof record);
        savedParams_ = gParams;
        gParams = &record;
        ResetParameters();
    }
    ~DialogDataFolder() {
        FreeFilesLists();
        gParams = savedParams_;
        PluginPresets[0] = TexturesPath[0] = TexturesThumb[0] = '\0';
        HisBasic[0] = HisUser[0] = '\0';
    }
    DialogDataFolder(const DialogDataFolder&) = delete;
    DialogDataFolder& operator=(const DialogDataFolder&) = delete;

    std::filesystem::path papers() const { return root / "Papers"; }
    std::filesystem::path thumbs() const { return root / "Papers" / "Thumb"; }
    std::filesystem::path user() const { return root / "Presets" / "User"; }
    std::filesystem::path basic() const { return root / "Presets" / "Basic"; }

    static void writeFile(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    const std::filesystem::path root;
    ParameterRecord record{};

private:
    static void setPath(char* global, const std::filesystem::path& dir) {
        const std::string s = dir.string() + "/";
        QVERIFY(s.size() < kPathCapacity);
        std::memcpy(global, s.c_str(), s.size() + 1);
    }
    ParameterRecord* savedParams_ = nullptr;
};

}  // namespace qmtest
