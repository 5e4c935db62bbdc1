#include "window_system.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qmwindows {

namespace {

using Clock = std::chrono::steady_clock;

// A display on this machine or across a network answers in well under a second; one that has not
// answered by then is taken for one that never will.
constexpr auto kAnswerTime = std::chrono::seconds(2);

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The platform's name without its arguments ("xcb" of "xcb:nograb").
std::string platformBase(const std::string& entry) { return entry.substr(0, entry.find(':')); }

bool isWindowless(const std::string& base) { return base == "offscreen" || base == "minimal"; }

// Connects as Qt would (the display, its authorisation) and waits for one reply beyond the
// connection's own.
bool xServerAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool answered = xcb_connection_has_error(connection) == 0;
    if (answered) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        answered = reply != nullptr;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return answered;
}

// Sends the display object's sync request, whose answer every compositor gives at once.
bool waylandServerAnswers() {
    const std::string name = environment("WAYLAND_DISPLAY");
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    const std::string path = name.starts_with('/') ? name : runtime.empty() ? "" : runtime + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // wl_display (object 1) request 0, sync, of 12 bytes, making the callback object 2.
    const uint32_t sync[3] = {1, 12u << 16, 2};
    uint32_t reply[2];
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          send(fd, sync, sizeof sync, MSG_NOSIGNAL) == ssize_t(sizeof sync) &&
                          recv(fd, reply, sizeof reply, MSG_WAITALL) == ssize_t(sizeof reply);
    close(fd);
    return answered;
}

struct Trial {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool answered = false;
};

// Talks to a display on a thread of its own: a server that accepts the connection and then says
// nothing keeps that thread waiting, never the caller. The thread ends with the process at the
// latest.
std::shared_ptr<Trial> startTrial(bool (*talk)()) {
    auto trial = std::make_shared<Trial>();
    try {
        std::thread([trial, talk] {
            const bool answered = talk();
            std::lock_guard hold(trial->lock);
            trial->done = true;
            trial->answered = answered;
            trial->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        trial->done = true;
    }
    return trial;
}

bool answeredBy(const std::shared_ptr<Trial>& trial, Clock::time_point deadline) {
    if (!trial) return false;
    std::unique_lock hold(trial->lock);
    return trial->finished.wait_until(hold, deadline, [&] { return trial->done; }) && trial->answered;
}

struct Displays {
    std::string platforms;   // the Qt platforms to try, in order; empty when no window reaches a user
    std::string unanswered;  // the display that was named but did not answer
};

Displays tryDisplays() {
    Displays found;
    const std::string x = environment("DISPLAY"), wayland = environment("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) return found;
    // The platforms Qt would try: the ones the user chose, else Wayland before X, as Qt orders them.
    std::vector<std::string> wanted;
    const std::string chosen = environment("QT_QPA_PLATFORM");
    for (size_t from = 0; from < chosen.size();) {
        const size_t end = std::min(chosen.find(';', from), chosen.size());
        if (end > from) wanted.push_back(chosen.substr(from, end - from));
        from = end + 1;
    }
    if (chosen.empty()) {
        if (!wayland.empty()) wanted.push_back("wayland");
        if (!x.empty()) wanted.push_back("xcb");
    }
    if (wanted.empty() || isWindowless(platformBase(wanted.front()))) return found;

    bool needX = false, needWayland = false;
    for (const std::string& entry : wanted) {
        needX = needX || platformBase(entry) == "xcb";
        needWayland = needWayland || platformBase(entry).starts_with("wayland");
    }
    // Both are tried at once, so a run waits for the slower one only.
    const Clock::time_point deadline = Clock::now() + kAnswerTime;
    const std::shared_ptr<Trial> xTrial = needX ? startTrial(xServerAnswers) : nullptr;
    const std::shared_ptr<Trial> waylandTrial = needWayland ? startTrial(waylandServerAnswers) : nullptr;
    const bool xAnswered = answeredBy(xTrial, deadline);
    const bool waylandAnswered = answeredBy(waylandTrial, deadline);
    for (const std::string& entry : wanted) {
        const std::string base = platformBase(entry);
        const bool usable = base == "xcb"                 ? xAnswered
                            : base.starts_with("wayland") ? waylandAnswered
                                                          : !isWindowless(base);
        if (!usable) continue;
        if (!found.platforms.empty()) found.platforms += ';';
        found.platforms += entry;
    }
    if (found.platforms.empty()) {
        if (needX && !xAnswered && !x.empty())
            found.unanswered = "the display \"" + x + "\" does not answer";
        else if (needWayland && !waylandAnswered && !wayland.empty())
            found.unanswered = "the Wayland display \"" + wayland + "\" does not answer";
    }
    return found;
}

const Displays& displays() {
    static const Displays tried = tryDisplays();
    return tried;
}

}  // namespace

bool WindowsReachUser() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (!qobject_cast<QGuiApplication*>(app)) return false;
        const std::string platform = QGuiApplication::platformName().toStdString();
        return !isWindowless(platform);
    }
    return !displays().platforms.empty();
}

bool MakeWindowApplication(const char* programName) {
    if (!QCoreApplication::instance()) {
        if (displays().platforms.empty()) return false;
        // The application object lives until the process ends; it keeps its arguments. The
        // offscreen platform comes last, so a display that stopped answering since it was tried
        // leaves Qt windowless instead of ending the process.
        static std::string name = programName;
        static std::string platforms = displays().platforms + ";offscreen";
        static char option[] = "-platform";
        static int argc = 3;
        static char* argv[] = {name.data(), option, platforms.data(), nullptr};
        new QApplication(argc, argv);
    }
    return WindowsReachUser();
}

std::string UnansweredDisplay() { return QCoreApplication::instance() ? std::string() : displays().unanswered; }

}  // namespace qmwindows
