// quillmark-installer: installs QuillmarkIII.plugin and its data folder into a plug-ins folder of
// the quillmark host. Started by a user, it first runs itself again with administrator rights
// through pkexec and ends with that run's status.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "installer_settings.h"
#include "startup.h"
#include "wizard.h"

namespace {

bool hasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Asked first, so nobody types a password for a run that cannot show its window.
    if (!hasDisplay()) {
        std::fprintf(stderr, "quillmark-installer: no display to show the installer on (DISPLAY is not set)\n");
        return 1;
    }
    const ElevationPlan plan = PlanElevation(argc, argv, geteuid(), std::getenv("PATH"));
    if (plan.relaunch) {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        bool started = false;
        const int status = ec ? -1 : RunElevated(plan.pkexec, ElevatedCommand(self.string()), started);
        if (started) return status;
        InstallerLog("cannot start %s; going on without administrator rights", plan.pkexec.c_str());
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmark-installer"));
    if (WaitForHostToQuit()) return 0;
    // Without its bundle there is nothing to install.
    if (!PrepareInstallerPaths()) return 1;
    viewController window;
    window.show();
    window.raise();
    window.activateWindow();
    const int status = application.exec();
    // A copy cut short by closing the window, or one that failed, is no install, and says so.
    if (const std::string unfinished = window.unfinishedCopyMessage(); !unfinished.empty())
        InstallerLog("%s", unfinished.c_str());
    return status != 0 ? status : window.exitStatus();
}
