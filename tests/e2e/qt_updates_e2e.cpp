// The real `quillmark --dialog` in a real X server with an update server of the test's own on
// 127.0.0.1: opening the dialog sends exactly one request, to the exact address; a reply naming a
// new version shows the new-version notice on the banner and is kept for the About window; a
// server that fails leaves the flags as they were and the dialog working.
#include <QFile>
#include <QImage>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "test_paths.h"
#include "update_server.h"
#include "x_session.h"

namespace fs = std::filesystem;
using qmtest::PlannedReply;
using qmtest::UpdateServer;

namespace {

const QString kWindowName = QStringLiteral("QuillmarkIII");
const QString kRequest = QStringLiteral(
    "/RegServer/updates/quillmark3/getupdates.php?request=checkupdates&sys=CS5x64&vers=m1%2E0&os=MacI");

QString path(const fs::path& p) { return QString::fromStdString(p.string()); }

std::string fileText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Pixels of the notice's blue in the banner across the top of the window.
int noticePixels(const QImage& window) {
    int n = 0;
    for (int y = 0; y < std::min(window.height(), 48); ++y)
        for (int x = window.width() / 2; x < window.width(); ++x) {
            const QColor c = window.pixelColor(x, y);
            n += c.blue() > 180 && c.red() < 110 && c.green() > 80 && c.green() < 150;
        }
    return n;
}

}  // namespace

class UpdatesEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QString missing;
        if (!e2e::toolsAvailable(&missing)) QSKIP(qPrintable(missing + QStringLiteral(" is not installed (scripts/setup installs it)")));
        QString error;
        QVERIFY2(x_.start(QSize(1600, 1200), &error), qPrintable(error));
        folder_ = qmtest::scratchDir("updates-e2e");
        photo_ = path(folder_ / "photo.png");
        const QImage sample(path(qmtest::sourceDir() / "resources" / "samples" / "astronaut.png"));
        QVERIFY(sample.scaled(320, 240).convertToFormat(QImage::Format_RGB888).save(photo_));
    }

    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QByteArray>("flagsAfter");
        QTest::newRow("new version") << 200 << QByteArray("newversion: 1;newpresets: 0") << true
                                     << QByteArray("newversion 1\nnewpresets 0\n");
        QTest::newRow("server error") << 500 << QByteArray("newversion: 1;newpresets: 0") << false
                                      << QByteArray("newversion 0\nnewpresets 1\n");
        QTest::newRow("garbage") << 200 << QByteArray("<html>Welcome</html>") << false
                                 << QByteArray("newversion 0\nnewpresets 1\n");
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, notice);
        QFETCH(QByteArray, flagsAfter);
        const fs::path config = folder_ / QTest::currentDataTag() / "config";
        fs::create_directories(config / "quillmark");
        std::ofstream(config / "quillmark" / "update-flags") << "newversion 0\nnewpresets 1\n";
        UpdateServer server({{PlannedReply::Answer, status, body}});
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLMARK_UPDATE_URL"), server.base());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(config));
        const QString out = path(folder_ / (std::string(QTest::currentDataTag()) + ".png"));
        auto run = x_.launch(path(qmtest::hostProgram()), {photo_, "-o", out, "--dialog"}, env);
        const QString window = x_.waitForWindow(kWindowName, 30000);
        QVERIFY2(!window.isEmpty(), "the dialog did not show");
        QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 1, 20000);
        QCOMPARE(server.targets().front(), kRequest);
        QTRY_COMPARE_WITH_TIMEOUT(QByteArray::fromStdString(fileText(config / "quillmark" / "update-flags")), flagsAfter,
                                  notice ? 20000 : 1000);
        const QImage shot = x_.settledScreenshot(window);
        shot.save(path(folder_ / (std::string(QTest::currentDataTag()) + "-dialog.png")));
        QCOMPARE(noticePixels(shot) > 150, notice);

        // The dialog still answers: OK renders and ends the run.
        QVERIFY(x_.focus(window));
        QVERIFY(x_.key("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(run->state() == QProcess::NotRunning, 60000);
        QCOMPARE(run->exitCode(), 0);
        QVERIFY(QFile::exists(out));
        QCOMPARE(server.targets().size(), 1);
    }

    // The About window of the host's About selector, after a reply named a new version.
    void aboutAfterANewVersion() {
        const fs::path config = folder_ / "about" / "config";
        fs::create_directories(config / "quillmark");
        std::ofstream(config / "quillmark" / "update-flags") << "newversion 1\nnewpresets 0\n";
        UpdateServer server({{PlannedReply::Answer, 200, "newversion: 1"}});
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLMARK_UPDATE_URL"), server.base());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(config));
        auto run = x_.launch(path(qmtest::hostProgram()), {"--about"}, env);
        const QString window = x_.waitForWindow(QStringLiteral("About QuillmarkIII"), 30000);
        QVERIFY2(!window.isEmpty(), "the About window did not show");
        x_.settledScreenshot(window).save(path(folder_ / "about.png"));
        QVERIFY(x_.closeWindow(window));
        QTRY_VERIFY_WITH_TIMEOUT(run->state() == QProcess::NotRunning, 20000);
        QCOMPARE(run->exitCode(), 0);
        QVERIFY(server.targets().isEmpty());  // About alone asks nothing
    }

private:
    e2e::XSession x_;
    fs::path folder_;
    QString photo_;
};

QTEST_MAIN(UpdatesEndToEnd)
#include "qt_updates_e2e.moc"
