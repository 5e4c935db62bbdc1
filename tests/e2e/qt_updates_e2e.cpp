// The real `quillmark --dialog` in a real X server with an update server of the test's own on
// 127.0.0.1: opening the dialog sends exactly one request, to the exact address; a reply naming a
// new version shows the new-version notice on the banner and is kept for the About window; a
// server that fails, answers nothing or is not set leaves the flags as they were and the dialog
// working; the About window then names what the check learnt.
#include <QFile>
#include <QImage>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "update_server.h"

namespace fs = std::filesystem;
using qmtest::PlannedReply;
using qmtest::UpdateServer;

namespace {

using e2e::path;

const QString kRequest = QStringLiteral(
    "/RegServer/updates/quillmark3/getupdates.php?request=checkupdates&sys=CS5x64&vers=m1%2E0&os=MacI");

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

class UpdatesEndToEnd : public QObject, protected e2e::Fixture {
    Q_OBJECT
private slots:
    void initTestCase() { E2E_SET_UP("updates-e2e", QSize(1600, 1200), QSize(320, 240)); }

    void replies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QByteArray>("flagsAfter");
        const QByteArray unchanged("newversion 0\nnewpresets 1\n");
        QTest::newRow("new version") << int(PlannedReply::Answer) << 200 << QByteArray("newversion: 1;newpresets: 0") << 1
                                     << true << QByteArray("newversion 1\nnewpresets 0\n");
        QTest::newRow("server error") << int(PlannedReply::Answer) << 500 << QByteArray("newversion: 1;newpresets: 0") << 1
                                      << false << unchanged;
        QTest::newRow("garbage") << int(PlannedReply::Answer) << 200 << QByteArray("<html>Welcome</html>") << 1 << false
                                 << unchanged;
        QTest::newRow("silent server") << int(PlannedReply::Stall) << 200 << QByteArray() << 1 << false << unchanged;
        // No update address at all: the server is there, but nothing may reach it or go anywhere.
        QTest::newRow("no address") << -1 << 200 << QByteArray("newversion: 1;newpresets: 0") << 0 << false << unchanged;
    }
    void replies() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(bool, notice);
        QFETCH(QByteArray, flagsAfter);
        const fs::path config = configOf(QTest::currentDataTag());
        fs::create_directories(config / "quillmark");
        std::ofstream(config / "quillmark" / "update-flags") << "newversion 0\nnewpresets 1\n";
        UpdateServer server({{kind < 0 ? PlannedReply::Answer : PlannedReply::Kind(kind), status, body}});
        QProcessEnvironment env;
        if (kind >= 0) env.insert(QStringLiteral("QUILLMARK_UPDATE_URL"), server.base());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(config));
        const QString out = path(folder_ / (std::string(QTest::currentDataTag()) + ".png"));
        auto run = startHost({photo_, "-o", out, "--dialog"}, env);
        const QString window = run.waitForWindow(e2e::kDialogWindow, 30000);
        QVERIFY2(!window.isEmpty(), "the dialog did not show");
        if (requests > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), requests, 20000);
            QCOMPARE(server.targets().front(), kRequest);
        }
        QTRY_COMPARE_WITH_TIMEOUT(QByteArray::fromStdString(fileText(config / "quillmark" / "update-flags")), flagsAfter,
                                  notice ? 20000 : 1000);
        const QImage shot = x_.settledScreenshot(window);
        shot.save(path(folder_ / (std::string(QTest::currentDataTag()) + "-dialog.png")));
        QCOMPARE(noticePixels(shot) > 150, notice);

        // The dialog still answers: OK ends a request still waiting, renders and ends the run.
        QCOMPARE(run.endWithKeys(window, "Return"), 0);
        QVERIFY(QFile::exists(out));
        QCOMPARE(server.targets().size(), requests);
        QCOMPARE(QByteArray::fromStdString(fileText(config / "quillmark" / "update-flags")), flagsAfter);
    }

    // The host's About selector after the dialog's check above learnt of a new version: "Get
    // Updates" instead of "Check Updates". Beside a window whose flags say nothing new, only the
    // update button's caption differs.
    void aboutAfterANewVersion() {
        const QImage told = aboutWindow("new version");
        QVERIFY(!told.isNull());
        const fs::path plain = configOf("nothing new");
        fs::create_directories(plain / "quillmark");
        std::ofstream(plain / "quillmark" / "update-flags") << "newversion 0\nnewpresets 0\n";
        const QImage untold = aboutWindow("nothing new");
        QCOMPARE(told.size(), untold.size());
        QRect changed;
        for (int y = 0; y < told.height(); ++y)
            for (int x = 0; x < told.width(); ++x)
                if (told.pixel(x, y) != untold.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        QVERIFY2(!changed.isEmpty(), "the update button's caption did not follow the flags");
        // The button sits at the bottom left; the version line and the rest stay as they are.
        QVERIFY2(changed.top() > told.height() * 3 / 4 && changed.right() < told.width() / 2,
                 qPrintable(QStringLiteral("changed %1,%2 %3x%4").arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
    }

private:
    fs::path configOf(const char* tag) const { return folder_ / tag / "config"; }

    // `quillmark --about` with the flags of a config folder; its settled picture, the window closed.
    QImage aboutWindow(const char* tag) {
        UpdateServer server({{PlannedReply::Answer, 200, "newversion: 1"}});
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLMARK_UPDATE_URL"), server.base());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(configOf(tag)));
        auto run = startHost({"--about"}, env);
        const QString window = run.waitForWindow(QStringLiteral("About QuillmarkIII"), 30000);
        if (window.isEmpty()) return {};
        const QImage shot = x_.settledScreenshot(window);
        shot.save(path(folder_ / (std::string("about-") + tag + ".png")));
        if (run.endByClosing(window, 20000) != 0) return {};
        if (!server.targets().isEmpty()) return {};  // About alone asks nothing
        return shot;
    }
};

QTEST_MAIN(UpdatesEndToEnd)
#include "qt_updates_e2e.moc"
