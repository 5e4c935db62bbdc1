// Without a user at a display the plug-in opens no window: the dialog road ends as a cancel and
// alerts go to standard error, even with an application object present.
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include "dialog/dialog_bridge.h"
#include "engine/platform/alerts.h"

namespace {

// Runs f with standard error captured into a string.
template <typename F>
QString captureStandardError(F f) {
    std::fflush(stderr);
    char path[] = "/tmp/qm-stderr-XXXXXX";
    const int fd = mkstemp(path);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    close(fd);
    unlink(path);
    return text;
}

}  // namespace

class HeadlessWindows : public QObject {
    Q_OBJECT
private slots:
    void noInteractiveDisplayOffscreen() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(!HasInteractiveDisplay());
        QVERIFY(!LoadApplicationEnvironment());
    }
    void dialogRoadEndsAsCancel() {
        int16_t code = -1;
        const QString err = captureStandardError([&] { code = ShowDialogMain(); });
        QCOMPARE(code, int16_t(0));
        QVERIFY(err.contains(QStringLiteral("interactive display")));
    }
    void alertsGoToStandardErrorWithTheirDefaultAnswer() {
        bool answer = true;
        const QString err = captureStandardError([&] {
            DebugAlert("Not enough memory!");
            answer = YesNoAlert("Delete preset?");
        });
        QVERIFY(err.contains(QStringLiteral("Plugin Alert: Not enough memory!")));
        QVERIFY(err.contains(QStringLiteral("Plugin Alert: Delete preset?")));
        QVERIFY(!answer);
    }
};

QTEST_MAIN(HeadlessWindows)
#include "qt_headless.moc"
