/*
 * Gives the end-to-end tests an X display of their own and the desktop actions they need on it.
 * start launches Xvfb and reads the display number it chooses through a pipe; every later tool and
 * launched program gets an environment pointing at that display. Window lookup, focus, keys and
 * clicks go through xdotool, closing goes through a direct Xlib client message, and captures go
 * through ImageMagick's import. The screenshot helpers poll captures until they stop changing, and
 * findExactly finds a captured piece pixel for pixel.
 */
#include "x_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <cstring>

namespace e2e {

namespace {

QString findTool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

}  // namespace

// The first tool not found on the PATH is reported in missing.
bool toolsAvailable(QString* missing) {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (findTool(tool).isEmpty()) {
            if (missing) *missing = QString::fromLatin1(tool);
            return false;
        }
    }
    return true;
}

// Xvfb gets 3 s to end on terminate before it is killed.
XSession::~XSession() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(3000)) {
            server_.kill();
            server_.waitForFinished(3000);
        }
    }
}

bool XSession::start(QSize screen, QString* error) {
    // Xvfb picks a free display and writes its number to the descriptor it is given.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        if (error) *error = QStringLiteral("no pipe for Xvfb's display number");
        return false;
    }
    const int writeFd = pipeFds[1];
    server_.setChildProcessModifier([writeFd] {
        // The write end keeps its number in the child; only it may stay open across exec.
        fcntl(writeFd, F_SETFD, 0);
    });
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.setStandardErrorFile(QProcess::nullDevice());
    // The screen is one 24-bit screen of the given size, for example "1280x800x24"; TCP is off and
    // the server does not reset when its last client leaves.
    server_.start(findTool("Xvfb"), {QStringLiteral("-displayfd"), QString::number(writeFd), QStringLiteral("-screen"),
                                    QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // The parent's write end is closed here, so once Xvfb closes its copy, read returns 0 and the
    // loop below ends instead of waiting out the 10 s.
    close(writeFd);
    if (!server_.waitForStarted(5000)) {
        close(pipeFds[0]);
        if (error) *error = QStringLiteral("Xvfb did not start");
        return false;
    }
    QByteArray number;
    char c;
    QElapsedTimer clock;
    clock.start();
    // Reading without blocking lets the loop keep its 10 s deadline. Bytes are taken one at a time
    // up to the newline, so "99\n" gives the display ":99"; an empty read result sleeps 10 ms and
    // tries again.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    while (clock.elapsed() < 10000) {
        const ssize_t n = read(pipeFds[0], &c, 1);
        if (n == 1) {
            if (c == '\n') break;
            number.append(c);
        } else if (n == 0) {
            break;
        } else {
            QThread::msleep(10);
        }
    }
    close(pipeFds[0]);
    if (number.isEmpty()) {
        if (error) *error = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

// Removing the two variables keeps Qt programs from choosing Wayland or another platform set for
// the test run, so they use this display.
QProcessEnvironment XSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

std::unique_ptr<QProcess> XSession::launch(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& extra) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    // Keys in extra override the session's, DISPLAY included.
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    process->setProcessEnvironment(env);
    process->start(program, arguments);
    // A failed start is not reported here; the caller sees it through the process's error().
    process->waitForStarted(5000);
    return process;
}

// Gives the tool's standard output, or a null QString when it timed out, crashed or exited with a
// nonzero code. A successful run with no output gives an empty non-null string, which is what
// focus, key and click test with isNull.
QString XSession::run(const QString& program, const QStringList& arguments, int timeoutMs) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return QString();
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return QString();
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    return out.isNull() ? QStringLiteral("") : out;
}

QString XSession::findWindow(const QString& name) const {
    // The name is anchored at both ends so only an exact title matches; of several ids printed,
    // the first line is taken.
    const QString found = run(findTool("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QLatin1Char('^') + name + QLatin1Char('$')},
                              5000);
    return found.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString XSession::waitForWindow(const QString& name, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (const QString first = findWindow(name); !first.isEmpty()) return first;
        QThread::msleep(50);
    }
    return QString();
}

// Reads the KEY=value lines xdotool prints; a key that is absent stays 0, so a failed query gives
// an empty rectangle at the origin.
QRect XSession::geometry(const QString& window) const {
    const QString shell =
        run(findTool("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0), value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("X")) x = value.toInt();
        if (key == QLatin1String("Y")) y = value.toInt();
        if (key == QLatin1String("WIDTH")) w = value.toInt();
        if (key == QLatin1String("HEIGHT")) h = value.toInt();
    }
    return QRect(x, y, w, h);
}

bool XSession::focus(const QString& window) const {
    return !run(findTool("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull();
}

bool XSession::key(const QString& keys) const {
    // Keys are sent 60 ms apart.
    return !run(findTool("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}).isNull();
}

bool XSession::click(QPoint p, int button) const {
    return !run(findTool("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                                      QString::number(p.y()), QStringLiteral("click"), QString::number(button)})
                .isNull();
}

// Uses its own short connection to send WM_DELETE_WINDOW the way a window manager does. True only
// means the event was sent; whether the program closes is seen later through its exit.
bool XSession::closeWindow(const QString& window) const {
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy) return false;
    const Window id = Window(window.toULong());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(dpy, id, False, NoEventMask, &event);
    XFlush(dpy);
    XCloseDisplay(dpy);
    return sent != 0;
}

QImage XSession::screenshot(const QString& window) const {
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(findTool("import"), {QStringLiteral("-window"), window.isEmpty() ? QStringLiteral("root") : window,
                                      QStringLiteral("png:-")});
    // Any failure or a run longer than 20 s gives a null image.
    if (!import.waitForFinished(20000) || import.exitCode() != 0) return QImage();
    QImage image;
    image.loadFromData(import.readAllStandardOutput(), "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

// Captures every 250 ms until two in a row are equal and not null; at the deadline it returns the
// last capture, which may still be changing or null.
QImage XSession::settledScreenshot(const QString& window, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    QImage previous = screenshot(window);
    while (clock.elapsed() < timeoutMs) {
        QThread::msleep(250);
        QImage now = screenshot(window);
        if (!now.isNull() && now == previous) return now;
        previous = std::move(now);
    }
    return previous;
}

QImage XSession::changedScreenshot(const QString& window, const QImage& before, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (screenshot(window) != before) break;
        QThread::msleep(100);
    }
    // Settling gets the time left but never less than 1000 ms: with a 5000 ms limit, a change seen
    // at 3200 ms leaves 1800 ms, and one seen at 4500 ms still gets 1000 ms.
    return settledScreenshot(window, std::max<qint64>(1000, timeoutMs - clock.elapsed()));
}

// Scans row by row, left to right, comparing the needle's first row before the rest, so the
// topmost then leftmost match is returned; (-1, -1) when there is none, when the needle is empty,
// or when it is larger than the haystack.
QPoint findExactly(const QImage& haystack, const QImage& needle) {
    const QImage hay = haystack.convertToFormat(QImage::Format_RGB32);
    const QImage pin = needle.convertToFormat(QImage::Format_RGB32);
    const int w = pin.width(), h = pin.height();
    if (w == 0 || h == 0 || w > hay.width() || h > hay.height()) return QPoint(-1, -1);
    auto row = [](const QImage& image, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
    for (int y = 0; y + h <= hay.height(); ++y) {
        const QRgb* line = row(hay, y);
        for (int x = 0; x + w <= hay.width(); ++x) {
            if (std::memcmp(line + x, row(pin, 0), size_t(w) * sizeof(QRgb)) != 0) continue;
            bool all = true;
            for (int j = 1; j < h && all; ++j) all = std::memcmp(row(hay, y + j) + x, row(pin, j), size_t(w) * sizeof(QRgb)) == 0;
            if (all) return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

}  // namespace e2e
