/*
 * Drives one program launched through an XSession and turns its life into results a test can
 * check. Windows are found by polling the session, standard error is gathered into log_ each time
 * it is checked, and the exit is awaited inside a local event loop. Every failing wait adds a note
 * and ends in failed() or a warning that prints report(), which combines the log, the notes and
 * how the process ended. The destructor kills a process still running.
 */
#include "window_run.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace e2e {

WindowRun::WindowRun(const XSession& x, const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& extra)
    : x_(x), process_(x.launch(program, arguments, extra)) {}

WindowRun::~WindowRun() {
    if (running()) stop();
}

// Its end is only noticed while the process is waited on.
bool WindowRun::running() const { return process_->state() != QProcess::NotRunning && !process_->waitForFinished(0); }

// Called before every look at log_ and in report, so text the program printed just before ending
// is never missed.
void WindowRun::collect() { log_ += QString::fromUtf8(process_->readAllStandardError()); }

// The window is searched before checking running(), so a window shown by a program that ended just
// after is still found; polling is every 50 ms.
QString WindowRun::waitForWindow(const QString& name, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (const QString window = x_.findWindow(name); !window.isEmpty()) return window;
        if (!running()) {
            note(QStringLiteral("it ended before a window \"%1\" showed").arg(name));
            break;
        }
        if (clock.elapsed() >= timeoutMs) {
            note(QStringLiteral("no window \"%1\" showed within %2 ms").arg(name).arg(timeoutMs));
            break;
        }
        QThread::msleep(50);
    }
    qWarning("%s", qPrintable(report()));
    return QString();
}

bool WindowRun::waitForLog(const QString& text, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The loop stops at the first of three things: the text arrives, the deadline passes, or the
    // program ends. The final collect picks up output read after the last wait.
    while (!log_.contains(text) && clock.elapsed() < timeoutMs && running()) {
        process_->waitForReadyRead(100);
        collect();
    }
    collect();
    return log_.contains(text);
}

bool WindowRun::waitForExit(int timeoutMs) {
    QEventLoop loop;
    QObject::connect(process_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    // The single shot bounds the wait: either signal quits the loop, and the result is decided by
    // running() afterwards, not by which one fired.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Connected first: an end noticed by this check has already been signalled.
    if (running()) loop.exec();
    collect();
    return !running();
}

int WindowRun::failed() {
    qWarning("%s", qPrintable(report()));
    return -1;
}

int WindowRun::exitStatus(int timeoutMs) {
    if (!waitForExit(timeoutMs)) {
        note(QStringLiteral("it did not end within %1 ms").arg(timeoutMs));
        return failed();
    }
    // A program that failed to start or crashed gives -1 here; otherwise its own exit code is
    // returned.
    if (process_->error() == QProcess::FailedToStart || process_->exitStatus() != QProcess::NormalExit) return failed();
    return process_->exitCode();
}

int WindowRun::endWithKeys(const QString& window, const QString& keys, int timeoutMs) {
    if (!x_.focus(window) || !x_.key(keys)) {
        note(QStringLiteral("the keys %1 did not reach the window %2").arg(keys, window));
        return failed();
    }
    return exitStatus(timeoutMs);
}

int WindowRun::endByClosing(const QString& window, int timeoutMs) {
    if (!x_.closeWindow(window)) {
        note(QStringLiteral("the window %1 could not be asked to close").arg(window));
        return failed();
    }
    return exitStatus(timeoutMs);
}

// Waits at most 5 s after the kill.
void WindowRun::stop() {
    process_->kill();
    process_->waitForFinished(5000);
}

QString WindowRun::report() {
    collect();
    const QString program = process_->program();
    // For example: the log, or "(prog printed nothing)", then each note in parentheses, then "prog
    // ended with status 3".
    QString text = log_.isEmpty() ? QStringLiteral("(%1 printed nothing)\n").arg(program) : log_;
    for (const QString& line : notes_) text += QLatin1Char('(') + line + QStringLiteral(")\n");
    if (process_->error() == QProcess::FailedToStart)
        text += QStringLiteral("%1 did not start: %2").arg(program, process_->errorString());
    else if (!running())
        text += process_->exitStatus() == QProcess::NormalExit
                    ? QStringLiteral("%1 ended with status %2").arg(program).arg(process_->exitCode())
                    : QStringLiteral("%1 was killed").arg(program);
    else
        text += QStringLiteral("%1 still runs").arg(program);
    return text;
}

}  // namespace e2e
