// The real `quillmark-installer` in a real X server (Xvfb), as the user who runs the tests (root in
// CI), driven by Return presses: it installs into a fake prefix; the host program, copied away
// from the build, engraves with what was installed; a second run replaces the files and leaves the
// chosen folder's mode and owner; links planted in the target are not followed, by root nor by a
// plain user; a read-only target shows "Installer Error" and nothing is written; a window closed
// during the copy, or after a failed one, ends the installer with status 1. With
// QM_INSTALLER_PICTURES set to a folder, `pictures` takes a picture of every page there
// (scripts/installer-pictures).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QImage>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fixture.h"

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

// The bytes of the files below a folder, as far as it can be read while a copy writes into it.
uint64_t bytesBelow(const fs::path& folder) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        if (!it->is_regular_file(sizeError)) continue;
        const uintmax_t size = it->file_size(sizeError);
        if (!sizeError) bytes += size;
    }
    return bytes;
}

// A copy of the installer's bundle whose data folder holds `count` more files of `size` bytes, so
// that copying it takes a while.
fs::path ballastBundle(const fs::path& bundle, int count, qint64 size) {
    fs::remove_all(bundle);
    fs::copy(bundleDir(), bundle, fs::copy_options::recursive);
    const fs::path ballast = bundle / "Contents/Resources/QuillmarkIII/QuillmarkIII/Papers/Ballast";
    fs::create_directories(ballast);
    const QByteArray filler(size, 'b');
    for (int i = 0; i < count; ++i) {
        QFile f(path(ballast / ("ballast-" + std::to_string(i) + ".bin")));
        if (!f.open(QIODevice::WriteOnly) || f.write(filler) != size) return {};
    }
    return bundle;
}

bool sameTrees(const fs::path& a, const fs::path& b) {
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        const fs::path other = b / fs::relative(e.path(), a);
        if (e.is_directory() ? !fs::is_directory(other) : fileBytes(e.path()) != fileBytes(other)) return false;
    }
    return true;
}

// How a run of the installer starts, besides its plug-ins folder.
struct Launch {
    fs::path readOnly;   // a read-only tmpfs is mounted over this folder
    fs::path freshTree;  // a fresh tmpfs is mounted over this folder, and the plug-ins folder made in it
    fs::path bundle = bundleDir();
    bool asNobody = false;  // run as the user nobody (the test runs as root)
};

// The installer's own process: the one started, or the child of the `unshare` that started it.
pid_t installerPid(const e2e::WindowRun& run) {
    const qint64 started = run.process().processId();
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(started));
    if (!run.process().program().endsWith(QLatin1String("unshare")) || !children.open(QIODevice::ReadOnly))
        return pid_t(started);
    return pid_t(QString::fromLatin1(children.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong());
}

}  // namespace

class InstallerEndToEnd : public QObject, protected e2e::Fixture {
    Q_OBJECT

    fs::path plugins_;
    fs::path nobody_;  // what a run as the user nobody needs, where nobody can reach it
    bool ownProcessTable_ = false;

    fs::path target() const { return plugins_ / "QuillmarkIII"; }
    fs::path resources() const { return bundleDir() / "Contents/Resources"; }

    // Starts the installer for a plug-ins folder. In a process table of its own (where the machine
    // allows one) it sees no quillmark of other tests, the mounts made for it are its own, and it
    // ends with the `unshare` that started it, so a failed case leaves no window behind for the
    // next; a tmpfs mounted read-only over a folder makes one that even root cannot write.
    e2e::WindowRun start(const fs::path& plugins, const Launch& launch = {}) {
        const fs::path& home = launch.asNobody ? nobody_ : folder_;
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLMARK_PLUGINS_DIR"), path(plugins));
        env.insert(QStringLiteral("QUILLMARK_USER_PLUGINS_DIR"), path(home / "no-user-folder"));
        env.insert(QStringLiteral("QUILLMARK_APPLICATIONS_DIR"), path(home / "opt"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(home / "runtime"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(home / "config"));
        QStringList command{path(launch.bundle / "quillmark-installer")};
        // Without rights of its own, it would ask for them first.
        if (launch.asNobody)
            command =
                QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                command + QStringList{QStringLiteral("--self-repair")};
        if (ownProcessTable_) {
            const QString script = QStringLiteral(
                "{ [ -z \"$1\" ] || mount -t tmpfs -o ro,size=1m tmpfs \"$1\"; } &&"
                " { [ -z \"$2\" ] || { mount -t tmpfs -o size=1g tmpfs \"$2\" && mkdir -p \"$3\"; }; } || exit 90;"
                " shift 3; exec \"$@\"");
            return e2e::WindowRun(
                x_, QStringLiteral("unshare"),
                QStringList{"--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c", script, "sh",
                            launch.readOnly.empty() ? QString() : path(launch.readOnly),
                            launch.freshTree.empty() ? QString() : path(launch.freshTree), path(plugins)} +
                    command,
                env);
        }
        const QString program = command.takeFirst();
        return e2e::WindowRun(x_, program, command, env);
    }

    // The wizard's window. While a quillmark runs elsewhere on the machine the installer asks to
    // quit it first: Continue, until it has gone.
    QString waitForWizard(e2e::WindowRun& run) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && run.running()) {
            if (const QString window = x_.waitForWindow(kWizard, 200); !window.isEmpty()) return window;
            // What it says is in the window alone (it cannot read its bundle, say): the report names it.
            if (!x_.waitForWindow(QStringLiteral("Installer Alert"), 200).isEmpty()) {
                run.note(QStringLiteral("an Installer Alert showed in place of the wizard"));
                return QString();
            }
            if (const QString alert = x_.waitForWindow(QStringLiteral("Plugin Alert"), 200); !alert.isEmpty()) {
                x_.focus(alert);
                x_.key(QStringLiteral("Return"));
            }
        }
        return QString();
    }

    // The build tree, and the test's scratch folder too, may lie below a folder the user nobody
    // cannot enter (a clone made in `mktemp -d`, mode 0700), so what a run as nobody needs is staged
    // in a fresh folder under /tmp: a copy of the bundle with every folder 0755 and every file
    // readable, and folders of nobody's own. Empty when nobody runs the staged installer, else why not.
    QString stageForNobody() {
        char name[] = "/tmp/qm-installer-nobody-XXXXXX";
        if (!mkdtemp(name)) return QStringLiteral("no folder for the user nobody under /tmp: %1").arg(strerror(errno));
        nobody_ = name;
        std::error_code ec;
        fs::copy(bundleDir(), nobody_ / "installer-bundle", fs::copy_options::recursive, ec);
        for (const char* f : {"opt", "config", "runtime"})
            if (!ec) fs::create_directory(nobody_ / f, ec);
        for (auto it = fs::recursive_directory_iterator(nobody_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const bool executable =
                it->is_directory() || (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
            fs::permissions(it->path(), executable ? fs::perms(0755) : fs::perms(0644), ec);
        }
        if (!ec) fs::permissions(nobody_, fs::perms(0755), ec);
        if (!ec) fs::permissions(nobody_ / "runtime", fs::perms::owner_all, ec);
        if (ec)
            return QStringLiteral("cannot stage the installer bundle in %1: %2")
                .arg(path(nobody_), QString::fromStdString(ec.message()));
        if (lchown((nobody_ / "runtime").c_str(), 65534, 65534) != 0)
            return QStringLiteral("cannot give %1 to the user nobody: %2")
                .arg(path(nobody_ / "runtime"), strerror(errno));
        // Nobody reads the bundle's configuration, and the installer, started without a display, says
        // so and ends: the proof that nobody can run it.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("setpriv"),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "sh", "-c",
                     "config=\"$1/Contents/Resources/Scripts/config.txt\"; [ -r \"$config\" ] || "
                     "{ echo \"cannot read $config\" >&2; exit 1; }; exec \"$1/quillmark-installer\"",
                     "sh", path(nobody_ / "installer-bundle")});
        if (!probe.waitForFinished(60000))
            return QStringLiteral("setpriv did not run the staged installer as nobody: %1").arg(probe.errorString());
        const QString said = QString::fromUtf8(probe.readAllStandardError());
        if (!said.contains(QStringLiteral("no display to show the installer on")))
            return QStringLiteral("the user nobody cannot run the installer staged in %1: %2").arg(path(nobody_), said);
        return {};
    }

    // Return through the wizard up to the folder page: intro, license (and its question); the
    // recommended folder is chosen. The window, or empty when it did not get there. Pictures of
    // the pages go to `pictures` when given.
    QString returnToTheDestination(e2e::WindowRun& run, const QString& pictures = {}) {
        const QString window = waitForWizard(run);
        if (window.isEmpty() || !x_.focus(window)) return QString();
        const QImage intro = x_.settledScreenshot(window);
        picture(window, pictures, "1-intro");
        // Return turns to the license page. A press sent before the window takes keys is pressed
        // again, but only once the page has long stayed as it was: a press too many would answer
        // the question.
        bool turned = false;
        for (int i = 0; i < 4 && !turned; ++i) {
            x_.key(QStringLiteral("Return"));
            turned = x_.changedScreenshot(window, intro, 10000) != intro;
        }
        if (!turned) return QString();
        picture(window, pictures, "2-license");
        x_.key(QStringLiteral("Return"));
        if (x_.waitForWindow(kQuestion, 30000).isEmpty()) return QString();
        picture(window, pictures, "3-question");
        x_.key(QStringLiteral("Return"));
        if (!run.waitForLog(QStringLiteral("Yes was pressed!"))) return QString();
        picture(window, pictures, "4-destination");
        return window;
    }

    // On through the folder page: the copy starts.
    bool returnToTheCopy(e2e::WindowRun& run, const QString& pictures = {}) {
        if (returnToTheDestination(run, pictures).isEmpty()) return false;
        x_.key(QStringLiteral("Return"));
        return run.waitForLog(QStringLiteral("Start Copying..."));
    }

    // The copy succeeds; Close ends the installer with status 0.
    bool finish(e2e::WindowRun& run, const QString& pictures = {}) {
        if (!run.waitForLog(QStringLiteral("Copy Success"))) return false;
        picture(x_.waitForWindow(kWizard, 30000), pictures, "6-finish");
        x_.key(QStringLiteral("Return"));
        return run.exitStatus() == 0;
    }

    // The copy fails: "Installer Error" is shown; OK, then the window is closed, and the installer
    // ends with status 1.
    bool expectInstallerError(e2e::WindowRun& run, const QString& pictures = {}) {
        if (x_.waitForWindow(QStringLiteral("Installer Error"), 60000).isEmpty()) return false;
        const QString window = x_.waitForWindow(kWizard, 30000);
        picture(window, pictures, "7-error");
        x_.key(QStringLiteral("Return"));
        if (!run.waitForLog(QStringLiteral("Copy error:"))) return false;
        // The alert holds the window until it has gone.
        QElapsedTimer clock;
        clock.start();
        while (!x_.waitForWindow(QStringLiteral("Installer Error"), 100).isEmpty() && clock.elapsed() < 30000)
            QThread::msleep(50);
        return run.endByClosing(window) == 1;
    }

    // The window at its real size, with what lies over it (the question, an alert).
    void picture(const QString& window, const QString& folder, const char* name) {
        if (folder.isEmpty() || window.isEmpty()) return;
        // The screen once it has stopped changing: the last change painted.
        x_.settledScreenshot(QString())
            .copy(x_.geometry(window))
            .save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

private slots:
    void initTestCase() {
        E2E_SET_UP("installer-e2e", QSize(1280, 800), QSize());
        QVERIFY2(fs::exists(bundleDir() / "quillmark-installer"), "no installer bundle in the build");
        plugins_ = folder_ / "prefix/lib/quillmark/Plug-Ins";
        for (const char* f : {"opt", "config"}) fs::create_directories(folder_ / f);
        fs::create_directories(plugins_);
        fs::create_directories(folder_ / "runtime");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {"--pid", "--fork", "--kill-child", "--mount-proc", "true"});
        ownProcessTable_ = probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    void cleanupTestCase() {
        if (folder_.empty()) return;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder_, ec);
        if (!nobody_.empty()) fs::remove_all(nobody_, ec);
    }

    void returnThroughTheWizardInstalls() {
        auto run = start(plugins_);
        QVERIFY2(returnToTheCopy(run), qPrintable(run.report()));
        QVERIFY2(finish(run), qPrintable(run.report()));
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
        QVERIFY2(returnToTheCopy(run), qPrintable(run.report()));
        QVERIFY2(finish(run), qPrintable(run.report()));
        QCOMPARE(fileBytes(target() / "QuillmarkIII.plugin"), fileBytes(resources() / "M1/QuillmarkIII/QuillmarkIII.plugin"));
        QCOMPARE(fileBytes(target() / "QuillmarkIII/Presets/User/Mine.qm3pst"), QByteArray("mine"));
        QCOMPARE(modeAndOwner(plugins_), chosen);
        for (const auto& e : fs::recursive_directory_iterator(plugins_))
            QVERIFY2(e.path().filename().string().rfind(".qm-install-", 0) != 0, "a temporary file was left");
    }

    void plantedLinksAreNotFollowed_data() {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("as_the_test_user") << false;
        QTest::newRow("as_a_plain_user") << true;
    }
    // An earlier install with links planted in it, pointing outside: the plug-in's file, and the
    // data folder's Presets. Who runs the installer may write where the links lead, yet the file
    // link is replaced by the file and the folder link is an error; nothing lands outside.
    void plantedLinksAreNotFollowed() {
        QFETCH(bool, asNobody);
        if (asNobody && geteuid() != 0) QSKIP("the test user is a plain user already");
        if (asNobody) {
            const QString why = stageForNobody();
            if (!why.isEmpty()) QSKIP(qPrintable(why));
        }
        const fs::path root = (asNobody ? nobody_ : folder_) / "links";
        const fs::path plugins = root / "Plug-Ins";
        const fs::path outside = root / "outside";
        const fs::path data = plugins / "QuillmarkIII/QuillmarkIII";
        fs::create_directories(data);
        fs::create_directories(outside);
        QFile victim(path(outside / "victim"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
        victim.close();
        fs::create_symlink(outside / "victim", plugins / "QuillmarkIII/QuillmarkIII.plugin");
        fs::create_symlink(outside, data / "Presets");
        if (asNobody) {
            QVERIFY(lchown(root.c_str(), 65534, 65534) == 0);
            for (const auto& e : fs::recursive_directory_iterator(root)) QVERIFY(lchown(e.path().c_str(), 65534, 65534) == 0);
        }

        Launch launch;
        launch.asNobody = asNobody;
        if (asNobody) launch.bundle = nobody_ / "installer-bundle";
        auto run = start(plugins, launch);
        QVERIFY2(returnToTheCopy(run), qPrintable(run.report()));
        QVERIFY2(expectInstallerError(run), qPrintable(run.report()));
        QVERIFY2(run.log().contains(QStringLiteral("symbolic link")), qPrintable(run.report()));
        QCOMPARE(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        QCOMPARE(fileBytes(outside / "victim"), QByteArray("precious"));
        QVERIFY(fs::is_symlink(data / "Presets"));
        QVERIFY(!fs::is_symlink(plugins / "QuillmarkIII/QuillmarkIII.plugin"));
        QCOMPARE(fileBytes(plugins / "QuillmarkIII/QuillmarkIII.plugin"), fileBytes(resources() / "M1/QuillmarkIII/QuillmarkIII.plugin"));
        if (asNobody) QCOMPARE(modeAndOwner(plugins / "QuillmarkIII/QuillmarkIII.plugin").section(' ', 1), QStringLiteral("65534:65534"));
    }

    void aReadOnlyTargetShowsTheErrorAndWritesNothing() {
        const fs::path readOnly = folder_ / "ro/Plug-Ins";
        fs::create_directories(readOnly);
        if (!ownProcessTable_) {
            if (geteuid() == 0) QSKIP("root needs a read-only mount for this, and this machine allows none");
            fs::permissions(readOnly, fs::perms(0555));
        }
        const QStringList before = listing(folder_);
        Launch launch;
        if (ownProcessTable_) launch.readOnly = readOnly;
        auto run = start(readOnly, launch);
        QVERIFY2(returnToTheCopy(run), qPrintable(run.report()));
        QVERIFY2(expectInstallerError(run), qPrintable(run.report()));
        QVERIFY2(run.log().contains(QStringLiteral("Cannot create dir")), qPrintable(run.report()));
        QCOMPARE(listing(folder_), before);
    }

    // Closing the window during the copy stops it, and the installer ends with status 1. The
    // installer is held still while Return starts the copy and the window is asked to close, so the
    // close comes while thousands of small files are still to go.
    void closingDuringTheCopyEndsWithStatus1() {
        const fs::path bundle = ballastBundle(folder_ / "closed-bundle", 1000, 8 * 1024);
        QVERIFY(!bundle.empty());
        const fs::path plugins = folder_ / "closed/Plug-Ins";
        fs::create_directories(plugins);
        Launch launch;
        launch.bundle = bundle;
        auto run = start(plugins, launch);
        const QString window = returnToTheDestination(run);
        QVERIFY2(!window.isEmpty(), qPrintable(run.report()));
        const pid_t installer = installerPid(run);
        QVERIFY(installer > 0);
        kill(installer, SIGSTOP);
        x_.key(QStringLiteral("Return"));
        x_.closeWindow(window);
        kill(installer, SIGCONT);
        const int status = run.exitStatus();
        QVERIFY2(run.log().contains(QStringLiteral("Start Copying...")), qPrintable(run.report()));
        QVERIFY2(!run.log().contains(QStringLiteral("Copy Success")), "the copy was to be cut short");
        QVERIFY(bytesBelow(plugins) < bytesBelow(bundle / "Contents/Resources"));
        QCOMPARE(status, 1);
        // The user learns that the install is half done and what to do about it.
        const QRegularExpression incomplete(QStringLiteral("is incomplete: [0-9]+ of [0-9]+ files were copied\\. "
                                                           "Run the installer again to complete it\\."));
        QVERIFY2(incomplete.match(run.log()).hasMatch(), qPrintable(run.log()));
        for (const auto& e : fs::recursive_directory_iterator(plugins))
            QVERIFY2(e.path().filename().string().rfind(".qm-install-", 0) != 0, "a temporary file was left");
    }

    // Pictures of every page, the installing page included: a heavier data folder and an
    // installer held back (stopped most of the time) from the start of the copy keep that page up
    // long enough, and half way it is held still for its picture; the window keeps what it last drew. The plug-ins folder is
    // the common one at its real place, on a tmpfs of the installer's own over /usr/local/lib, so
    // the pictures show the path a user sees and the machine's folder is not touched.
    void pictures() {
        const QString folder = qEnvironmentVariable("QM_INSTALLER_PICTURES");
        if (folder.isEmpty()) QSKIP("QM_INSTALLER_PICTURES names no folder for the pictures");
        if (!ownProcessTable_) QSKIP("the pictures need mounts of the installer's own (root and unshare)");
        QDir().mkpath(folder);
        const fs::path plugins = "/usr/local/lib/quillmark/Plug-Ins";
        fs::create_directories(folder_ / "no-user-folder");
        constexpr int kFiles = 120;
        const qint64 fileSize = 2000000;
        const fs::path bundle = ballastBundle(folder_ / "pictures-bundle", kFiles, fileSize);
        QVERIFY(!bundle.empty());

        Launch launch;
        launch.freshTree = "/usr/local/lib";
        launch.bundle = bundle;
        auto run = start(plugins, launch);
        QVERIFY2(!returnToTheDestination(run, folder).isEmpty(), qPrintable(run.report()));
        const pid_t installer = installerPid(run);
        QVERIFY(installer > 0);
        // The folder as the installer sees it.
        const fs::path seen = fs::path("/proc") / std::to_string(installer) / "root" / plugins.relative_path();
        // Held back from the press that starts the copy on: a tmpfs takes the files in no time.
        kill(installer, SIGSTOP);
        x_.key(QStringLiteral("Return"));
        QElapsedTimer clock;
        clock.start();
        while (bytesBelow(seen) < uint64_t(fileSize) * kFiles / 2) {
            if (clock.elapsed() > 300000 || kill(installer, SIGCONT) != 0) QFAIL("the copy did not get half way");
            QThread::usleep(3000);
            kill(installer, SIGSTOP);
            QThread::msleep(20);
        }
        picture(x_.waitForWindow(kWizard, 30000), folder, "5-installing");
        kill(installer, SIGCONT);
        QVERIFY2(finish(run, folder), qPrintable(run.report()));
    }
};

QTEST_MAIN(InstallerEndToEnd)
#include "qt_installer_e2e.moc"
