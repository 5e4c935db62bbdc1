// A display that is named but does not answer (no server behind the number, or a socket that takes
// the connection and never replies) is no display: the dialog ends as a cancel, About says so, an
// alert goes to standard error, and nothing waits on the display or ends in an abort.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "env_guard.h"
#include "staged_runs.h"

namespace fs = std::filesystem;

namespace {

// A listening unix socket that never accepts, so a client's connection is taken by the kernel and
// its requests are never read. `path` starting with '\0' is an abstract name (as X servers use).
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, std::min(path.size(), sizeof(address.sun_path) - 1));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
        listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 8) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) close(fd_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

std::string xSocketName(int display) { return std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(display); }

// A display number no server uses: neither its abstract socket nor its socket file is taken. Far
// above the numbers X servers pick for themselves.
int freeDisplayNumber(int from) {
    for (int n = from; n < from + 400; ++n) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
        if (SilentSocket(xSocketName(n)).listening()) return n;
    }
    return -1;
}

class SilentDisplays : public stagedruns::StagedRun {
protected:
    fs::path greyPicture() {
        quillmark::Document doc = quillmark::makeDocument(16, 12, plugInModeGrayScale, 1, 8, false);
        std::string error;
        EXPECT_TRUE(quillmark::writeImageFile(dir / "grey.png", doc, error)) << error;
        return dir / "grey.png";
    }
};

struct Timed {
    qmtest::CommandResult result;
    double seconds;
};

}  // namespace

TEST_F(SilentDisplays, DialogAboutAndAlertsEndAsWithoutADisplayInSeconds) {
    const fs::path picture = makePicture("in.png"), grey = greyPicture();
    const fs::path out = dir / "out.png";
    const std::vector<std::string> dialog = {picture.string(), "-o", out.string(), "--dialog"};
    const std::vector<std::string> about = {"--about"};
    const std::vector<std::string> alert = {grey.string(), "-o", out.string()};
    const auto timed = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        qmtest::CommandResult r = quillmark(args);
        return Timed{r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    };

    // What the alert's run gives where no display is named at all.
    qmtest::CommandResult headless;
    {
        const qmtest::EnvGuard noX("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
        headless = quillmark(alert);
    }
    ASSERT_NE(headless.err.find("Plugin Alert: "), std::string::npos) << headless.err;
    fs::remove(out);

    const int silentX = freeDisplayNumber(600);
    ASSERT_GE(silentX, 0);
    const SilentSocket silentXServer(xSocketName(silentX));
    ASSERT_TRUE(silentXServer.listening());
    const int noX = freeDisplayNumber(silentX + 1);
    ASSERT_GE(noX, 0);
    const SilentSocket silentWaylandServer((dir / "wayland-silent").string());
    ASSERT_TRUE(silentWaylandServer.listening());

    struct Case {
        const char* name;
        std::string x, wayland;  // DISPLAY, WAYLAND_DISPLAY; empty: unset
        const char* says;        // why no window is shown
        bool everyRoad;          // also About and the alert's run
    };
    const Case cases[] = {
        {"no server behind the number", ":" + std::to_string(noX), "", "does not answer", true},
        {"a server that never replies", ":" + std::to_string(silentX), "", "does not answer", true},
        {"a Wayland server that never replies", "", (dir / "wayland-silent").string(), "Wayland display", false},
        {"no Wayland server", "", "wayland-nothing", "Wayland display", false},
    };
    const qmtest::EnvGuard qpa("QT_QPA_PLATFORM", nullptr), runtime("XDG_RUNTIME_DIR", dir.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qmtest::EnvGuard x("DISPLAY", c.x.empty() ? nullptr : c.x.c_str());
        const qmtest::EnvGuard wayland("WAYLAND_DISPLAY", c.wayland.empty() ? nullptr : c.wayland.c_str());

        const Timed d = timed(dialog);
        EXPECT_EQ(d.result.status, 1) << d.result.err;
        EXPECT_NE(d.result.err.find("the settings dialog needs an interactive display"), std::string::npos)
            << d.result.err;
        EXPECT_NE(d.result.err.find(c.says), std::string::npos) << d.result.err;
        EXPECT_NE(d.result.err.find("-128 (user cancelled)"), std::string::npos) << d.result.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_LT(d.seconds, 10) << "the dialog's run";
        if (!c.everyRoad) continue;

        const Timed a = timed(about);
        EXPECT_EQ(a.result.status, 0) << a.result.err;
        EXPECT_NE(a.result.err.find("the About window needs an interactive display; the display \"" + c.x +
                                    "\" does not answer"),
                  std::string::npos)
            << a.result.err;
        EXPECT_LT(a.seconds, 10) << "About";

        const Timed g = timed(alert);
        EXPECT_EQ(g.result.status, headless.status) << g.result.err;
        EXPECT_NE(g.result.err.find(headless.err.substr(headless.err.find("Plugin Alert: "), 40)), std::string::npos)
            << g.result.err;
        EXPECT_LT(g.seconds, 10) << "the alert's run";
        fs::remove(out);
    }
}
