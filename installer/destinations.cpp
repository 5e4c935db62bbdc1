/*
 * Builds the destination page's rows from the applications folder and the host's plug-ins folders.
 * FindDestinations lists the applications folder once and adds a row for each entry whose name
 * matches a host pattern, noting whether any is a modern CC host. It then puts the common folder
 * first when it exists and appends the user's own folder when it exists. The modern-host flag only
 * decides whether the absence of the common folder is logged.
 */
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
    // An unset variable and an empty one both fall back to the default, so an exported but empty
    // variable still scans /opt.
    return value && *value ? value : kApplicationsFolderDefault;
}

std::string CommonPlugInsFolder() { return quillmark::systemPluginsFolder().string(); }

std::string HostPluginsFolder(const std::string& title) { return ApplicationsFolder() + "/" + title + "/Plug-Ins"; }

bool IsModernCCHost(const char* name) {
    if (!name || !*name) return false;
    // Only the first "CC" is looked at, and once one is found the "quillmark 20" test is never
    // reached: "quillmark CC 2014" reads 2014 and counts, since 2014 > 2013.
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
    bool modernHost = false;
    std::error_code ec;
    // A listing error ends the loop and leaves its reason in ec for the check below; the rows
    // found so far are kept.
    for (fs::directory_iterator it(applications, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find("quillmark CC") != std::string::npos || name.find("quillmark 20") != std::string::npos) {
            rows.titles.push_back(name);
            if (!modernHost && IsModernCCHost(name.c_str())) modernHost = true;
        }
        if (name.find("quillmark CS5") != std::string::npos) rows.titles.push_back(name);
        if (name.find("quillmark CS6") != std::string::npos) rows.titles.push_back(name);
    }
    // A missing applications folder is an ordinary case and stays silent.
    if (ec && ec != std::errc::no_such_file_or_directory)
        InstallerLog("cannot list the applications folder %s: %s", applications.c_str(), ec.message().c_str());
    // The common folder is offered only when it is there: the copy makes no folders above its
    // target, so a missing one could only end in an error. The host's own install makes it.
    const std::string common = CommonPlugInsFolder();
    // An error while checking counts as absent, so the folder is not offered.
    rows.hasCC = fs::is_directory(common, ec);
    if (rows.hasCC) rows.titles.insert(rows.titles.begin(), kCommonFolderTitle);
    else if (modernHost) InstallerLog("the common plug-ins folder %s does not exist: not offered", common.c_str());
    // Only existence is checked here; an error while checking leaves the row out.
    if (const fs::path user = quillmark::userPluginsFolder(); !user.empty() && fs::exists(user, ec)) {
        rows.titles.push_back(kUserFolderTitle);
        rows.hasAffinity = true;
        rows.affinityPath = user.string();
    }
    return rows;
}
