/*
 * Does the work that comes before the wizard. It decides whether to run again under pkexec, builds
 * that run's command with the display and folder variables, spawns it and waits for it, and asks
 * the user to quit a running host. main calls PlanElevation, then ElevatedCommand, then
 * RunElevated. The self-repair flag appended to the rerun makes PlanElevation skip a second
 * relaunch. IsHostRunning scans the numeric entries of a proc-style folder and reads each one's
 * comm file.
 */
#include "startup.h"

#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "destinations.h"
#include "hostapp/plugin_folders.h"
#include "installer_alerts.h"
#include "installer_settings.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string findOnPath(const char* name, const char* searchPath) {
    if (!searchPath) return {};
    const std::string path = searchPath;
    // Using start <= size lets a trailing ":" produce a final empty piece. Empty pieces are
    // skipped, so "/usr/bin::/bin" checks only /usr/bin and /bin.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            // The first executable match wins.
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

void passVariable(std::vector<std::string>& command, const char* name, const std::string& value) {
    if (!value.empty()) command.push_back(std::string(name) + "=" + value);
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

bool HasSelfRepairFlag(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], kSelfRepairFlag) == 0) return true;
    return false;
}

ElevationPlan PlanElevation(int argc, char** argv, uid_t effectiveUid, const char* searchPath) {
    ElevationPlan plan;
    // A run that is already root, or that carries the flag, is never relaunched, and pkexec stays
    // empty.
    if (HasSelfRepairFlag(argc, argv) || effectiveUid == 0) return plan;
    plan.pkexec = findOnPath("pkexec", searchPath);
    // Without pkexec on the path the installer runs as it is.
    plan.relaunch = !plan.pkexec.empty();
    return plan;
}

std::vector<std::string> ElevatedCommand(const std::string& program) {
    // The result is env, then NAME=value pairs, then the program and the flag. These variables are
    // set through env arguments so the elevated run gets them whatever environment it inherits.
    std::vector<std::string> command{"/usr/bin/env"};
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) passVariable(command, name, variable(name));
    std::string xauthority = variable("XAUTHORITY");
    // Without it X finds the cookie in the user's home, which root's home is not.
    if (const std::string home = variable("HOME"); xauthority.empty() && !home.empty()) {
        std::error_code ec;
        if (fs::exists(home + "/.Xauthority", ec)) xauthority = home + "/.Xauthority";
    }
    passVariable(command, "XAUTHORITY", xauthority);
    // The user's plug-ins folder as this user sees it: under pkexec the home is root's.
    passVariable(command, quillmark::kSystemPluginsFolderVariable, variable(quillmark::kSystemPluginsFolderVariable));
    // The folder is resolved now, as the calling user, and passed as a computed path rather than
    // copied from a variable.
    passVariable(command, quillmark::kUserPluginsFolderVariable, quillmark::userPluginsFolder().string());
    passVariable(command, kApplicationsFolderVariable, variable(kApplicationsFolderVariable));
    command.push_back(program);
    command.push_back(kSelfRepairFlag);
    return command;
}

int RunElevated(const std::string& pkexec, const std::vector<std::string>& command, bool& started) {
    std::vector<char*> args;
    // pkexec's own path is argv[0].
    args.push_back(const_cast<char*>(pkexec.c_str()));
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    started = posix_spawn(&child, pkexec.c_str(), nullptr, nullptr, args.data(), environ) == 0;
    if (!started) return -1;
    int status = 0;
    // An interrupted wait is retried; any other wait error reports status 1.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal reports 128 plus the signal number, as shells do.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

bool IsHostRunning(const char* procRoot) {
    DIR* table = opendir(procRoot);
    // An unreadable proc folder counts as no host running.
    if (!table) return false;
    bool running = false;
    while (const dirent* entry = readdir(table)) {
        const char* name = entry->d_name;
        // Only names made entirely of digits are processes, so entries like "self" are skipped.
        if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        std::ifstream comm(std::string(procRoot) + "/" + name + "/comm");
        std::string processName;
        // A process that vanished or whose comm cannot be read is skipped.
        if (!std::getline(comm, processName)) continue;
        if (strcasecmp(processName.c_str(), kHostProgramName) == 0) {
            running = true;
            break;
        }
    }
    closedir(table);
    return running;
}

bool WaitForHostToQuit(const char* procRoot) {
    const std::string question = std::string("Please quit ") + kHostProgramName + " before continuing";
    while (IsHostRunning(procRoot)) {
        // Continue rescans; Cancel returns true, and main then exits with 0 without installing.
        if (!AskContinueCancel(question.c_str())) return true;
    }
    return false;
}
