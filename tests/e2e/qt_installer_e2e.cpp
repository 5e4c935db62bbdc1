// The real `quillmark-installer` in a real X server (Xvfb), as the user who runs the tests (root in
// CI), driven by Return presses: it installs into a fake prefix; the host program, copied away
// from the build, engraves with what was installed; a second run replaces the files and leaves the
// chosen folder's mode and owner; links planted in the target are not followed; a read-only
// target shows "Installer Error" and nothing is written. With QM_INSTALLER_PICTURES set to a
// folder, `pictures` takes a picture of every page there (scripts/installer-pictures).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QtTest>
#include <filesystem>

#include "test_paths.h"
#include "host_runs.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

using e2e::path;

const QString kWizard = QStringLiteral("QuillmarkIII Installer");
const QString kQuestion = QStringLiteral("License Agreement");

// The installer's bundle, staged beside the runnable tree.
fs::path bundleDir() { return qmtest::stageDir().parent_path() / "installer-bundle"; }

QByteArray fileBytes(const fs::path& file) {
    QFile f(path(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString modeAndOwner(const fs::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return QStringLiteral("%1 %2:%3").arg(st.st_mode & 07777, 0, 8).arg(st.st_uid).arg(st.st_gid);
}

// Every path below a folder with its type, mode, owner and size: what a run may not change.
QStringList listing(const fs::path& folder) {
    QStringList rows;
    for (const auto& e : fs::recursive_directory_iterator(folder)) rows << path(e.path()) + QLatin1Char(' ') + modeAndOwner(e.path());
    rows.sort();
    return rows;
}

bool sameTrees(const fs::path& a, const fs::path& b) {
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        const fs::path other = b / fs::relative(e.path(), a);
        if (e.is_directory() ? !fs::is_directory(other) : fileBytes(e.path()) != fileBytes(other)) return false;
    }
    return true;
}

// One run of the installer on the X display, its standard error collected as it comes.
class InstallerRun {
public:
    InstallerRun(const e2e::XSession& x, std::unique_ptr<QProcess> process) : x_(x), process_(std::move(process)) {}

    // Waits for a line of the installer's log.
    bool waitForLog(const QString& text, int timeoutMs = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!log_.contains(text) && clock.elapsed() < timeoutMs) {
            process_->waitForReadyRead(100);
            log_ += QString::fromUtf8(process_->readAllStandardError());
        }
        return log_.contains(text);
    }
    // The wizard's window. While a quillmark runs elsewhere on the machine the installer asks to
    // quit it first: Continue, until it has gone.
    QString waitForWizard() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (const QString window = x_.waitForWindow(kWizard, 200); !window.isEmpty()) return window;
            if (const QString alert = x_.waitForWindow(QStringLiteral("Plugin Alert"), 200); !alert.isEmpty()) {
                x_.focus(alert);
                x_.key(QStringLiteral("Return"));
            }
        }
        return QString();
    }
    bool waitForExit(int& status) {
        if (!process_->waitForFinished(30000)) return false;
        log_ += QString::fromUtf8(process_->readAllStandardError());
        status = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
        return true;
    }
    void stop() {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // The installer's own process: the one started, or the child of the `unshare` that started it.
    pid_t installerPid() const {
        const qint64 started = process_->processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(started));
        if (!process_->program().endsWith(QLatin1String("unshare")) || !children.open(QIODevice::ReadOnly)) return pid_t(started);
        return pid_t(QString::fromLatin1(children.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong());
    }
    const QString& log() const { return log_; }

private:
    const e2e::XSession& x_;
    std::unique_ptr<QProcess> process_;
    QString log_;
};

}  // namespace

class InstallerEndToEnd : public QObject {
    Q_OBJECT

    e2e::XSession x_;
    fs::path folder_;
    fs::path plugins_;
    bool ownProcessTable_ = false;

    fs::path target() const { return plugins_ / "QuillmarkIII"; }
    fs::path resources() const { return bundleDir() / "Contents/Resources"; }

    // Starts the installer for a plug-ins folder. In a process table of its own (where the machine
    // allows one) it sees no quillmark of other tests; a tmpfs mounted read-only there over
    // `readOnly` makes a folder that even root cannot write.
    std::unique_ptr<InstallerRun> start(const fs::path& plugins, const fs::path& readOnly = {},
                                        const fs::path& bundle = bundleDir()) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLMARK_PLUGINS_DIR"), path(plugins));
        env.insert(QStringLiteral("QUILLMARK_USER_PLUGINS_DIR"), path(folder_ / "no-user-folder"));
        env.insert(QStringLiteral("QUILLMARK_APPLICATIONS_DIR"), path(folder_ / "opt"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(folder_ / "runtime"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(folder_ / "config"));
        const QString installer = path(bundle / "quillmark-installer");
        std::unique_ptr<QProcess> process;
        if (ownProcessTable_) {
            const QString script = QStringLiteral("[ -z \"$1\" ] || mount -t tmpfs -o ro,size=1m tmpfs \"$1\" || exit 90; exec \"$2\"");
            process = x_.launch(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "sh", "-c", script, "sh",
                                                            readOnly.empty() ? QString() : path(readOnly), installer},
                                env);
        } else {
            process = x_.launch(installer, {}, env);
        }
        return std::make_unique<InstallerRun>(x_, std::move(process));
    }

    // Return through the wizard: intro, license (and its question), the recommended folder; the
    // copy starts. Pictures of the pages go to `pictures` when given.
    bool returnToTheCopy(InstallerRun& run, const QString& pictures = {}) {
        const QString window = run.waitForWizard();
        if (window.isEmpty() || !x_.focus(window)) return false;
        picture(window, pictures, "1-intro");
        // A press sent before the window takes keys is pressed again.
        for (int i = 0; i < 4 && x_.waitForWindow(kQuestion, 600).isEmpty(); ++i) {
            x_.key(QStringLiteral("Return"));
            if (i == 0) picture(window, pictures, "2-license");
        }
        if (x_.waitForWindow(kQuestion, 10000).isEmpty()) return false;
        picture(window, pictures, "3-question");
        x_.key(QStringLiteral("Return"));
        if (!run.waitForLog(QStringLiteral("Yes was pressed!"))) return false;
        picture(window, pictures, "4-destination");
        x_.key(QStringLiteral("Return"));
        return run.waitForLog(QStringLiteral("Start Copying..."));
    }

    // The copy succeeds; Close ends the installer with status 0.
    bool finish(InstallerRun& run, const QString& pictures = {}) {
        if (!run.waitForLog(QStringLiteral("Copy Success"))) return false;
        picture(x_.waitForWindow(kWizard, 10000), pictures, "6-finish");
        x_.key(QStringLiteral("Return"));
        int status = -1;
        return run.waitForExit(status) && status == 0;
    }

    // The copy fails: "Installer Error" is shown; OK, and the installer is ended.
    bool expectInstallerError(InstallerRun& run, const QString& pictures = {}) {
        if (x_.waitForWindow(QStringLiteral("Installer Error"), 30000).isEmpty()) return false;
        picture(x_.waitForWindow(kWizard, 10000), pictures, "7-error");
        x_.key(QStringLiteral("Return"));
        const bool logged = run.waitForLog(QStringLiteral("Copy error:"), 5000);
        run.stop();
        return logged;
    }

    // The window at its real size, with what lies over it (the question, an alert).
    void picture(const QString& window, const QString& folder, const char* name) {
        if (folder.isEmpty() || window.isEmpty()) return;
        QThread::msleep(400);  // the last change painted
        x_.screenshot().copy(x_.geometry(window)).save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

private slots:
    void initTestCase() {
        QString missing;
        if (!e2e::toolsAvailable(&missing)) QSKIP(qPrintable(missing + QStringLiteral(" is not installed (scripts/setup installs it)")));
        QVERIFY2(fs::exists(bundleDir() / "quillmark-installer"), "no installer bundle in the build");
        QString error;
        QVERIFY2(x_.start(QSize(1280, 800), &error), qPrintable(error));
        folder_ = qmtest::scratchDir("installer-e2e");
        plugins_ = folder_ / "prefix/lib/quillmark/Plug-Ins";
        for (const char* f : {"opt", "config"}) fs::create_directories(folder_ / f);
        fs::create_directories(plugins_);
        fs::create_directories(folder_ / "runtime");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "true"});
        ownProcessTable_ = probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    void cleanupTestCase() {
        if (folder_.empty()) return;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder_, ec);
    }

    void returnThroughTheWizardInstalls() {
        auto run = start(plugins_);
        QVERIFY2(returnToTheCopy(*run), qPrintable(run->log()));
        QVERIFY2(finish(*run), qPrintable(run->log()));
        QCOMPARE(fileBytes(target() / "QuillmarkIII.plugin"), fileBytes(resources() / "M1/QuillmarkIII/QuillmarkIII.plugin"));
        QVERIFY(sameTrees(resources() / "QuillmarkIII", target()));
        QCOMPARE(modeAndOwner(target() / "QuillmarkIII.plugin").section(' ', 0, 0), QStringLiteral("755"));
        // Folders and the decode program the plug-in runs for its papers are executable.
        QCOMPARE(modeAndOwner(target() / "QuillmarkIII/quillmark-decode").section(' ', 0, 0), QStringLiteral("755"));
        for (const auto& e : fs::recursive_directory_iterator(target() / "QuillmarkIII")) {
            const QString mode = modeAndOwner(e.path()).section(' ', 0, 0);
            const bool program = e.is_directory() || e.path().filename() == "quillmark-decode";
            QCOMPARE(mode, program ? QStringLiteral("755") : QStringLiteral("644"));
        }
    }

    void aHostCopiedAwayEngravesWithTheInstalledPlugin() {
        const fs::path host = folder_ / "elsewhere/bin/quillmark";
        fs::create_directories(host.parent_path());
        fs::copy_file(qmtest::hostProgram(), host, fs::copy_options::overwrite_existing);
        const QString picture = path(qmtest::sourceDir() / "resources/samples/astronaut.png");
        auto engrave = [&](const fs::path& program, const fs::path& plugins, const fs::path& out) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("QUILLMARK_PLUGINS_DIR"), path(plugins));
            env.insert(QStringLiteral("QUILLMARK_USER_PLUGINS_DIR"), path(folder_ / "no-user-folder"));
            p.setProcessEnvironment(env);
            p.start(path(program), {picture, "-o", path(out), "--registry", path(out) + ".json"});
            p.waitForFinished(120000);
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QCOMPARE(engrave(host, plugins_, folder_ / "installed.png"), 0);
        QCOMPARE(engrave(qmtest::hostProgram(), plugins_, folder_ / "staged.png"), 0);
        QCOMPARE(fileBytes(folder_ / "installed.png"), fileBytes(folder_ / "staged.png"));
        QVERIFY(engrave(host, folder_ / "empty", folder_ / "none.png") != 0);
    }

    void againOverTheInstallReplacesAndKeeps() {
        fs::permissions(plugins_, fs::perms(0750));
        if (geteuid() == 0) QCOMPARE(chown(plugins_.c_str(), 4321, 4321), 0);
        const QString chosen = modeAndOwner(plugins_);
        QFile damaged(path(target() / "QuillmarkIII.plugin"));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("damaged");
        damaged.close();
        QFile mine(path(target() / "QuillmarkIII/Presets/User/Mine.qm3pst"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();

        auto run = start(plugins_);
        QVERIFY2(returnToTheCopy(*run), qPrintable(run->log()));
        QVERIFY2(finish(*run), qPrintable(run->log()));
        QCOMPARE(fileBytes(target() / "QuillmarkIII.plugin"), fileBytes(resources() / "M1/QuillmarkIII/QuillmarkIII.plugin"));
        QCOMPARE(fileBytes(target() / "QuillmarkIII/Presets/User/Mine.qm3pst"), QByteArray("mine"));
        QCOMPARE(modeAndOwner(plugins_), chosen);
        for (const auto& e : fs::recursive_directory_iterator(plugins_))
            QVERIFY2(e.path().filename().string().rfind(".qm-install-", 0) != 0, "a temporary file was left");
    }

    void plantedLinksAreNotFollowed() {
        const fs::path outside = folder_ / "outside";
        fs::create_directories(outside);
        QFile victim(path(outside / "victim"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
        victim.close();
        fs::remove(target() / "QuillmarkIII.plugin");
        fs::create_symlink(outside / "victim", target() / "QuillmarkIII.plugin");
        fs::remove_all(target() / "QuillmarkIII/Papers");
        fs::create_symlink(outside, target() / "QuillmarkIII/Papers");

        auto run = start(plugins_);
        QVERIFY2(returnToTheCopy(*run), qPrintable(run->log()));
        if (geteuid() == 0) {
            // Root follows no link in the target: the folder link is an error.
            QVERIFY2(expectInstallerError(*run), qPrintable(run->log()));
            QVERIFY2(run->log().contains(QStringLiteral("symbolic link")), qPrintable(run->log()));
            QCOMPARE(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        } else {
            // A user's installer follows the user's own links.
            QVERIFY2(finish(*run), qPrintable(run->log()));
        }
        QCOMPARE(fileBytes(outside / "victim"), QByteArray("precious"));
        QVERIFY(!fs::is_symlink(target() / "QuillmarkIII.plugin"));
        QCOMPARE(fileBytes(target() / "QuillmarkIII.plugin"), fileBytes(resources() / "M1/QuillmarkIII/QuillmarkIII.plugin"));
    }

    void aReadOnlyTargetShowsTheErrorAndWritesNothing() {
        const fs::path readOnly = folder_ / "ro/Plug-Ins";
        fs::create_directories(readOnly);
        if (!ownProcessTable_) {
            if (geteuid() == 0) QSKIP("root needs a read-only mount for this, and this machine allows none");
            fs::permissions(readOnly, fs::perms(0555));
        }
        const QStringList before = listing(folder_);
        auto run = start(readOnly, ownProcessTable_ ? readOnly : fs::path());
        QVERIFY2(returnToTheCopy(*run), qPrintable(run->log()));
        QVERIFY2(expectInstallerError(*run), qPrintable(run->log()));
        QVERIFY2(run->log().contains(QStringLiteral("Cannot create dir")), qPrintable(run->log()));
        QCOMPARE(listing(folder_), before);
    }

    // Pictures of every page, the installing page included: a heavier data folder and an
    // installer held back (stopped most of the time) keep that page up long enough, and half way
    // it is held still for its picture; the window keeps what it last drew.
    void pictures() {
        const QString folder = qEnvironmentVariable("QM_INSTALLER_PICTURES");
        if (folder.isEmpty()) QSKIP("QM_INSTALLER_PICTURES names no folder for the pictures");
        QDir().mkpath(folder);
        // A short folder, so the pictures show its path whole.
        const fs::path demo = fs::temp_directory_path() / ("installer-demo-" + std::to_string(getpid()));
        const fs::path bundle = demo / "bundle";
        const fs::path plugins = demo / "usr/local/lib/quillmark/Plug-Ins";
        fs::create_directories(plugins);
        fs::create_directories(folder_ / "no-user-folder");
        fs::copy(bundleDir(), bundle, fs::copy_options::recursive);
        const fs::path ballast = bundle / "Contents/Resources/QuillmarkIII/QuillmarkIII/Papers/Ballast";
        fs::create_directories(ballast);
        const QByteArray filler(2000000, 'b');
        for (int i = 0; i < 120; ++i) {
            QFile f(path(ballast / ("ballast-" + std::to_string(i) + ".bin")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(filler);
        }
        const auto copied = [&] {
            uint64_t bytes = 0;
            for (const auto& e : fs::recursive_directory_iterator(plugins))
                if (e.is_regular_file()) bytes += e.file_size();
            return bytes;
        };

        auto run = start(plugins, {}, bundle);
        QVERIFY2(returnToTheCopy(*run, folder), qPrintable(run->log()));
        const pid_t installer = run->installerPid();
        QVERIFY(installer > 0);
        kill(installer, SIGSTOP);
        while (copied() < uint64_t(filler.size()) * 120 / 2) {
            kill(installer, SIGCONT);
            QThread::usleep(3000);
            kill(installer, SIGSTOP);
            QThread::msleep(20);
        }
        picture(x_.waitForWindow(kWizard, 10000), folder, "5-installing");
        kill(installer, SIGCONT);
        QVERIFY2(finish(*run, folder), qPrintable(run->log()));
        fs::remove_all(demo);
    }
};

QTEST_MAIN(InstallerEndToEnd)
#include "qt_installer_e2e.moc"
