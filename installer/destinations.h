// The destinations the installer finds for the user: the host's plug-ins folders and the hosts
// installed in an applications folder.
#pragma once

#include <string>
#include <vector>

// The folder scanned for installed hosts: QUILLMARK_APPLICATIONS_DIR, or /opt.
inline constexpr const char* kApplicationsFolderVariable = "QUILLMARK_APPLICATIONS_DIR";
inline constexpr const char* kApplicationsFolderDefault = "/opt";
std::string ApplicationsFolder();

// The folder every user's host loads from, the recommended destination.
std::string CommonPlugInsFolder();

inline constexpr const char* kCommonFolderTitle = "Common Plug-ins Folder (Recommended)";
inline constexpr const char* kUserFolderTitle = "Your Own Plug-ins Folder";

// A host release that reads the common folder: a name with "CC" followed (after spaces) by a year
// after 2013, or, without "CC", a name holding "quillmark 20".
bool IsModernCCHost(const char* name);

struct DestinationRows {
    std::vector<std::string> titles;
    bool hasCC = false;        // row 0 is the common folder
    bool hasAffinity = false;  // the last row is the user's own folder, at affinityPath
    std::string affinityPath;
};

// The rows of the destination page. For each entry of the applications folder, in listing order:
// a name holding "quillmark CC" or "quillmark 20" is a row; a name holding "quillmark CS5" is a
// row, and one holding "quillmark CS6" is a row. The common folder leads as row 0 when it exists,
// whatever hosts were found; the user's own plug-ins folder ends the list when it exists.
DestinationRows FindDestinations();

// The folder a row of the applications folder stands for: <applications>/<title>/Plug-Ins.
std::string HostPluginsFolder(const std::string& title);
