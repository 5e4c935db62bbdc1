// Before the wizard: whether the installer runs itself again through pkexec (decided from an
// injected user and search path), what the elevated run is given and how its status comes back,
// and the wait for the host program, over a fake process table and a real stand-in process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "hostapp/plugin_folders.h"
#include "installer/destinations.h"
#include "installer/startup.h"
#include "installer_fixtures.h"
#include "test_paths.h"

extern char** environ;

using namespace installertest;

namespace {

// getline drops each '\n', and a final newline yields no empty last element, so the args and env
// files compare as whole lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct PlanCase {
    const char* name;
    std::vector<std::string> args;
    uid_t euid;
    const char* pkexecMode;  // null: no pkexec on the path
    bool relaunch;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class ElevationPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ElevationPlans, FollowTheFlagTheUserAndThePath) {
    const PlanCase& c = GetParam();
    TempTree tree;
    fs::create_directories(tree / "empty");
    if (c.pkexecMode) writeFile(tree / "bin/pkexec", "#!/bin/sh\n", std::strtol(c.pkexecMode, nullptr, 8));
    // The search path starts with an empty entry ("::") and a folder without pkexec, so the lookup
    // must pass over both to find bin/pkexec.
    const std::string path = (tree / "empty").string() + "::" + (tree / "bin").string();
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    // The effective user and the search path are passed in rather than read from the process, so a
    // case can act as user 1000 or as root.
    const ElevationPlan plan = PlanElevation(int(argv.size()), argv.data(), c.euid, path.c_str());
    EXPECT_EQ(plan.relaunch, c.relaunch);
    if (c.relaunch) {
        EXPECT_EQ(plan.pkexec, (tree / "bin/pkexec").string());
    }
}

// Only the first case relaunches: a non-root user, no --self-repair anywhere in argv (even as
// argv[0]), and an executable pkexec on the path.
INSTANTIATE_TEST_SUITE_P(
    Installer, ElevationPlans,
    ::testing::Values(PlanCase{"user_with_pkexec", {"/opt/i/quillmark-installer"}, 1000, "755", true},
                      PlanCase{"self_repair_flag", {"/opt/i/quillmark-installer", "--self-repair"}, 1000, "755", false},
                      PlanCase{"flag_among_others", {"i", "-v", "--self-repair", "x"}, 1000, "755", false},
                      PlanCase{"flag_as_program_path", {"--self-repair"}, 1000, "755", false},
                      PlanCase{"already_root", {"i"}, 0, "755", false},
                      PlanCase{"no_pkexec", {"i"}, 1000, nullptr, false},
                      PlanCase{"pkexec_not_executable", {"i"}, 1000, "644", false}),
    [](const auto& info) { return std::string(info.param.name); });

// pkexec clears the environment and runs the command it is given; the stand-in does the same and
// notes its arguments first. The "installer" it runs notes its environment and ends with 7.
struct RelaunchCase {
    const char* name;
    std::string pkexecBody;
    int status;
    bool installerRan;
};

void PrintTo(const RelaunchCase& c, std::ostream* os) { *os << c.name; }

class Relaunches : public ::testing::TestWithParam<RelaunchCase> {};

TEST_P(Relaunches, WaitForTheElevatedRunAndReturnItsStatus) {
    const RelaunchCase& c = GetParam();
    TempTree tree;
    const fs::path pkexec = tree / "bin/pkexec";
    const fs::path program = tree / "installer";
    writeFile(pkexec, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (tree / "args").string() + "\n" + c.pkexecBody, 0755);
    writeFile(program, "#!/bin/sh\nenv > " + (tree / "env").string() + "\nexit 7\n", 0755);

    // Each guard sets a variable, or removes it when given nullptr, for the test's scope.
    // ElevatedCommand builds its env arguments from them.
    qmtest::EnvGuard display("DISPLAY", ":42");
    qmtest::EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    qmtest::EnvGuard xauthority("XAUTHORITY", "/run/user/1000/xauth");
    qmtest::EnvGuard runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    qmtest::EnvGuard home("HOME", "/home/someone");
    qmtest::EnvGuard system(quillmark::kSystemPluginsFolderVariable, "/srv/plug-ins");
    qmtest::EnvGuard user(quillmark::kUserPluginsFolderVariable, nullptr);
    qmtest::EnvGuard applications(kApplicationsFolderVariable, nullptr);
    bool started = false;
    const int status = RunElevated(pkexec.string(), ElevatedCommand(program.string()), started);
    EXPECT_TRUE(started);
    EXPECT_EQ(status, c.status);

    // Only the display variables that are set and the plug-in folders are passed, and
    // WAYLAND_DISPLAY, being unset, is left out. The user folder is derived from HOME because its
    // own variable is unset, and the trailing --self-repair keeps the elevated run from
    // relaunching again.
    const std::vector<std::string> expectedArgs{"/usr/bin/env",
                                                "DISPLAY=:42",
                                                "XDG_RUNTIME_DIR=/run/user/1000",
                                                "XAUTHORITY=/run/user/1000/xauth",
                                                "QUILLMARK_PLUGINS_DIR=/srv/plug-ins",
                                                "QUILLMARK_USER_PLUGINS_DIR=/home/someone/.local/lib/quillmark/Plug-Ins",
                                                program.string(),
                                                "--self-repair"};
    EXPECT_EQ(lines(readFile(tree / "args")), expectedArgs);
    ASSERT_EQ(fs::exists(tree / "env"), c.installerRan);
    if (c.installerRan) {
        const std::vector<std::string> env = lines(readFile(tree / "env"));
        for (const char* wanted : {"DISPLAY=:42", "XAUTHORITY=/run/user/1000/xauth",
                                   "QUILLMARK_USER_PLUGINS_DIR=/home/someone/.local/lib/quillmark/Plug-Ins"})
            EXPECT_NE(std::find(env.begin(), env.end(), wanted), env.end()) << wanted;
        // rfind(prefix, 0) == 0 is a starts-with test; after env -i the only variables left are
        // those passed explicitly, and HOME is not among them.
        for (const std::string& v : env) EXPECT_NE(v.rfind("HOME=", 0), 0u) << "the user's home is not handed to root";
    }
}

// A run ended by a signal is expected as 128 plus its number, so SIGTERM (15) gives 143.
INSTANTIATE_TEST_SUITE_P(Installer, Relaunches,
                         ::testing::Values(RelaunchCase{"authorised", "exec env -i \"$@\"\n", 7, true},
                                           RelaunchCase{"dialog_dismissed", "exit 126\n", 126, false},
                                           RelaunchCase{"not_authorised", "exit 127\n", 127, false},
                                           RelaunchCase{"killed", "kill -TERM $$\n", 128 + SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The real program, as a plain user with pkexec on the path but no display: it says so and ends
// before anyone is asked for a password.
TEST(InstallerRelaunch, WithoutADisplayNobodyIsAskedForRights) {
    TempTree tree;
    const fs::path notes = tree / "notes";
    fs::create_directories(notes);
    fs::permissions(notes, fs::perms::all);
    writeFile(tree / "bin/pkexec", "#!/bin/sh\ntouch " + (notes / "asked").string() + "\n", 0755);
    const std::string path = (tree / "bin").string() + ":/usr/bin:/bin";
    qmtest::EnvGuard searchPath("PATH", path.c_str());
    qmtest::EnvGuard display("DISPLAY", nullptr);
    qmtest::EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    qmtest::EnvGuard platform("QT_QPA_PLATFORM", nullptr);
    // The built installer is found beside the staging folder, in installer-bundle.
    const fs::path installer = qmtest::stageDir().parent_path() / "installer-bundle/quillmark-installer";
    // Root is never relaunched: run as nobody when the tests run as root.
    const auto run = geteuid() == 0 ? qmtest::runProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                                               installer.string()})
                                    : qmtest::runProgram(installer, {});
    // Exit status 1 with "no display" on stderr is the expected refusal.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(notes / "asked"));
}

TEST(InstallerRelaunch, APkexecThatCannotStartLetsTheInstallerGoOn) {
    TempTree tree;
    // started begins as true so the check shows RunElevated set it to false when pkexec cannot be
    // run.
    bool started = true;
    RunElevated((tree / "missing/pkexec").string(), {"/bin/true"}, started);
    EXPECT_FALSE(started);
}

// A process table of the given names, one process each.
fs::path fakeProcessTable(const TempTree& tree, const std::vector<std::string>& names) {
    // Process ids count up from 100. The "self" entry is not numeric and names the host, so
    // counting it would make the "none" case report a running host.
    const fs::path table = tree / "proc";
    fs::create_directories(table);
    int pid = 100;
    for (const std::string& name : names) writeFile(table / std::to_string(pid++) / "comm", name + "\n");
    writeFile(table / "self" / "comm", "quillmark\n");  // not a process entry
    return table;
}

struct HostCase {
    const char* name;
    std::vector<std::string> processes;
    bool running;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostProcesses : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostProcesses, AreFoundByNameInAnyLetterCase) {
    TempTree tree;
    EXPECT_EQ(IsHostRunning(fakeProcessTable(tree, GetParam().processes).c_str()), GetParam().running);
}

// Names must match in whole, in any case. "quillmark-insta" is the installer's name cut to the 15
// characters that Linux keeps in comm, so the installer is not taken for the host.
INSTANTIATE_TEST_SUITE_P(Installer, HostProcesses,
                         ::testing::Values(HostCase{"none", {}, false},
                                           HostCase{"host", {"bash", "quillmark"}, true},
                                           HostCase{"other_case", {"QuillMark"}, true},
                                           HostCase{"the_installer", {"quillmark-insta"}, false},
                                           HostCase{"longer_name", {"quillmarks", "xquillmark"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the first block, Continue is answered twice. The process entry disappears during the second
// question, so WaitForHostToQuit returns false (host gone) after two alerts. In the second block,
// Cancel at the first question makes it return true.
TEST(InstallerHostWait, ContinueLooksAgainAndCancelEnds) {
    TempTree tree;
    const fs::path table = fakeProcessTable(tree, {"quillmark"});
    {
        RecordingPresenter alerts;
        alerts.answers = {true, true};
        // The user quits the host while the question is up, at the second time of asking.
        alerts.onAsk = [&] {
            if (alerts.shown.size() == 2) fs::remove_all(table / "100");
        };
        EXPECT_FALSE(WaitForHostToQuit(table.c_str()));
        ASSERT_EQ(alerts.shown.size(), 2u);
        EXPECT_EQ(alerts.shown[0].title, "Plugin Alert");
        EXPECT_EQ(alerts.shown[0].text, "Please quit quillmark before continuing");
    }
    // Restores the host entry, which the first block removed.
    writeFile(table / "100" / "comm", "quillmark\n");
    {
        RecordingPresenter alerts;
        alerts.answers = {false};
        EXPECT_TRUE(WaitForHostToQuit(table.c_str()));
        EXPECT_EQ(alerts.shown.size(), 1u);
    }
    // Nobody at a display: the question takes Cancel instead of asking for ever.
    EXPECT_TRUE(WaitForHostToQuit(table.c_str()));
    // With no host process left, the wait ends at once with false.
    fs::remove_all(table / "100");
    EXPECT_FALSE(WaitForHostToQuit(table.c_str()));
}

// A copy of sleep named quillmark gets "quillmark" as its comm. The loop polls up to 200 times, 10
// ms apart (about 2 s), since the spawned process may not be listed yet.
TEST(InstallerHostWait, ARunningHostProgramIsSeen) {
    TempTree tree;
    const fs::path host = tree / "quillmark";
    fs::copy_file("/bin/sleep", host);
    fs::permissions(host, fs::perms(0755));
    const std::string path = host.string();
    char* args[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ), 0);
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = IsHostRunning();
        if (!seen) usleep(10000);
    }
    // The child is killed and reaped so no process or zombie outlives the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(seen);
}

}  // namespace
