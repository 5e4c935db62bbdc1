// Before the wizard: the relaunch with administrator rights through pkexec, and the wait until
// the host program is no longer running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

inline constexpr const char* kSelfRepairFlag = "--self-repair";
// The host program the installer installs for; its processes carry this name.
inline constexpr const char* kHostProgramName = "quillmark";

// True when any argument, the program path included, is "--self-repair": the elevated instance,
// or one started with the flag by hand, never asks for rights.
bool HasSelfRepairFlag(int argc, char** argv);

struct ElevationPlan {
    bool relaunch = false;  // run the installer again through pkexec and end with its status
    std::string pkexec;     // pkexec's path when relaunching
};
// The decision, from the effective user and the search path: no relaunch for "--self-repair", for
// root, or when no pkexec is on the path (the installer then goes on without rights).
ElevationPlan PlanElevation(int argc, char** argv, uid_t effectiveUid, const char* searchPath);

// The program pkexec runs, with the variables the elevated instance needs to reach the user's
// display and to offer the same plug-ins folders (pkexec clears the environment): env VAR=value ...
// program --self-repair.
std::vector<std::string> ElevatedCommand(const std::string& program);

// Runs pkexec with the command and waits for it. Returns its exit status (128 + the signal when
// it was killed); a refused or cancelled authorisation is pkexec's own non-zero status. `started`
// is false, and nothing ran, when pkexec could not be started.
int RunElevated(const std::string& pkexec, const std::vector<std::string>& command, bool& started);

// True when a process of the host program runs: a process whose name is "quillmark", in any letter
// case. procRoot is the process table's folder.
bool IsHostRunning(const char* procRoot = "/proc");
// While the host runs, asks "Please quit quillmark before continuing": "Continue" looks again,
// "Cancel" returns true (the installer then ends). False once the host is not running.
bool WaitForHostToQuit(const char* procRoot = "/proc");
