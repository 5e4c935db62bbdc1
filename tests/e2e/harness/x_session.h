// End-to-end runs of the real programs in a real X server: an Xvfb of the session's own (on a
// display it picks itself), programs started on it, keys and clicks sent with xdotool, windows
// found by name, screenshots taken with ImageMagick's import, and a window closed the way a
// window manager closes it (WM_DELETE_WINDOW).
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

namespace e2e {

// The tools a session needs are on the PATH (Xvfb, xdotool, import); the reason when not.
bool toolsAvailable(QString* missing = nullptr);

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb with one screen of the given size; false (and why) when it does not come up.
    bool start(QSize screen = QSize(1600, 1200), QString* error = nullptr);
    // ":N"
    QString display() const { return display_; }
    // The environment for a program on this display: the caller's, with DISPLAY set and Qt's
    // offscreen platform taken away.
    QProcessEnvironment environment() const;

    // Starts a program on the display; its output is kept in the process.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments,
                                     const QProcessEnvironment& extra = {}) const;

    // The id of the first visible window whose name matches the pattern exactly; empty when none
    // shows now.
    QString findWindow(const QString& name) const;
    // The same, waiting at most timeoutMs; empty when none showed.
    QString waitForWindow(const QString& name, int timeoutMs) const;
    // The window's place and size on the screen.
    QRect geometry(const QString& window) const;
    // Gives the window the keyboard focus.
    bool focus(const QString& window) const;
    // xdotool key names, e.g. "Return", "ctrl+equal", "ctrl+minus", "ctrl+0".
    bool key(const QString& keys) const;
    // A click of button 1 (left) or 3 (right) at a point of the screen.
    bool click(QPoint screenPoint, int button = 1) const;
    // Asks the window to close, as a window manager's close button does.
    bool closeWindow(const QString& window) const;
    // The window's pixels (the root window for an empty id).
    QImage screenshot(const QString& window = {}) const;
    // The window's pixels once they have stopped changing: two screenshots a moment apart agree
    // (a render in progress moves the progress bar). The last one taken after timeoutMs.
    QImage settledScreenshot(const QString& window, int timeoutMs = 20000) const;
    // The same, after the window has first changed from `before` (a key just sent may not have
    // been acted on yet).
    QImage changedScreenshot(const QString& window, const QImage& before, int timeoutMs = 20000) const;

private:
    // Runs a tool on the display; its standard output, or a null string when it failed.
    QString run(const QString& program, const QStringList& arguments, int timeoutMs = 20000) const;

    QProcess server_;
    QString display_;
};

// Where `needle` occurs exactly (every pixel equal) in `haystack`; (-1, -1) when nowhere.
QPoint findExactly(const QImage& haystack, const QImage& needle);

}  // namespace e2e
