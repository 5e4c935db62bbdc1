// One run of a real program on an X session's display, from its start to its exit status: its
// windows waited for with a deadline, ended by keys or by closing its window, its standard error
// kept as it comes. A wait that fails writes to the test's log what the run printed and how it
// ended, so that a run that never showed its window says why.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

#include "x_session.h"

namespace e2e {

class WindowRun {
public:
    // Starts `program arguments` on the session's display, `extra` added to its environment.
    WindowRun(const XSession& x, const QString& program, const QStringList& arguments,
              const QProcessEnvironment& extra = {});
    // A run still going is killed: a failed test leaves no window for the next.
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // The id of the first visible window named exactly `name`, waiting at most timeoutMs and no
    // longer than the program runs; empty when none showed.
    QString waitForWindow(const QString& name, int timeoutMs);
    // Reads the standard error until `text` is in it, at most timeoutMs and no longer than the
    // program runs.
    bool waitForLog(const QString& text, int timeoutMs = 60000);
    // True once the program has ended, waiting at most timeoutMs. The test's event loop turns
    // meanwhile, so that a server of the test's own answers the program.
    bool waitForExit(int timeoutMs);
    // The exit status once the program has ended, waiting as waitForExit does; -1 when it did not
    // start, did not end normally or did not end in time.
    int exitStatus(int timeoutMs = 60000);
    // Gives the window the keyboard focus and the keys (xdotool names), then the exit status as
    // exitStatus gives it (-1 too when the keys could not be sent).
    int endWithKeys(const QString& window, const QString& keys, int timeoutMs = 60000);
    // Asks the window to close as a window manager does, then the exit status.
    int endByClosing(const QString& window, int timeoutMs = 60000);
    // Kills the program and waits for its end.
    void stop();

    bool running() const;
    const QProcess& process() const { return *process_; }
    // The standard error read so far.
    const QString& log() const { return log_; }
    // A line for the report, of something only the test saw (a window the program showed).
    void note(const QString& line) { notes_ << line; }
    // What the program printed so far, the test's notes, and how the program ended when it has.
    QString report();

private:
    void collect();
    int failed();

    const XSession& x_;
    std::unique_ptr<QProcess> process_;
    QString log_;
    QStringList notes_;
};

}  // namespace e2e
