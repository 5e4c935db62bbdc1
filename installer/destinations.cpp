#include "destinations.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/presets/text_lines.h"
#include "hostapp/plugin_folders.h"
#include "installer_settings.h"

namespace fs = std::filesystem;

std::string ApplicationsFolder() {
    const char* value = std::getenv(kApplicationsFolderVariable);
    return value && *value ? value : kApplicationsFolderDefault;
}

std::string CommonPlugInsFolder() { return quillmark::systemPluginsFolder().string(); }

std::string HostPluginsFolder(const std::string& title) { return ApplicationsFolder() + "/" + title + "/Plug-Ins"; }

bool IsModernCCHost(const char* name) {
    if (!name || !*name) return false;
    if (const char* cc = std::strstr(name, "CC")) {
        const char* year = cc + 2;
        SeekOnStartStr(year);
        int32_t value = 0;
        StrGetInt(year, &value);
        return value > 2013;
    }
    return std::strstr(name, "quillmark 20") != nullptr;
}

DestinationRows FindDestinations() {
    DestinationRows rows;
    const std::string applications = ApplicationsFolder();
    std::error_code ec;
    for (fs::directory_iterator it(applications, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find("quillmark CC") != std::string::npos || name.find("quillmark 20") != std::string::npos) {
            rows.titles.push_back(name);
            if (!rows.hasCC && IsModernCCHost(name.c_str())) rows.hasCC = true;
        }
        if (name.find("quillmark CS5") != std::string::npos) rows.titles.push_back(name);
        if (name.find("quillmark CS6") != std::string::npos) rows.titles.push_back(name);
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        InstallerLog("cannot list the applications folder %s: %s", applications.c_str(), ec.message().c_str());
    // The host's own install makes its plug-ins folder.
    if (fs::is_directory(CommonPlugInsFolder(), ec)) rows.hasCC = true;
    if (rows.hasCC) rows.titles.insert(rows.titles.begin(), kCommonFolderTitle);
    if (const fs::path user = quillmark::userPluginsFolder(); !user.empty() && fs::exists(user, ec)) {
        rows.titles.push_back(kUserFolderTitle);
        rows.hasAffinity = true;
        rows.affinityPath = user.string();
    }
    return rows;
}
