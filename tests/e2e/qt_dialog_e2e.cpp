// The real `quillmark --dialog` in a real X server (Xvfb), driven by keys: the window opens on a
// photo with the engraving at 100 %, OK gives the no-dialog render, Cancel and closing leave the
// image and the registry as they were, a played action opens the dialog on its settings, and the
// zoom keys change the label and the preview.
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "fixture.h"

namespace {

using e2e::fileBytes;
using e2e::kDialogWindow;
using e2e::path;
using e2e::runPlain;

// A point in the navigator's picture (window coordinates of the 1240 x 880 window): about three
// quarters across and three fifths down, away from the picture's centre (where the cross-hair of
// a centred pattern would be).
const QPoint kNavigatorPoint(820, 175);

// The shown region of the last advanceState in a host trace (top, left, bottom, right); empty
// when there was none.
QRect lastOutRect(const QString& trace) {
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QRect last;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        if (call.value("call").toString() != QLatin1String("advanceState")) continue;
        const QJsonArray r = call.value("outRect").toArray();
        if (r.size() == 4) last = QRect(QPoint(r[1].toInt(), r[0].toInt()), QPoint(r[3].toInt() - 1, r[2].toInt() - 1));
    }
    return last;
}

// The part of the window under the preview (the zoom buttons, label and progress), and the part
// with the preview.
QImage bottomStrip(const QImage& window) { return window.copy(0, window.height() - 64, window.width() / 2, 64); }
QImage previewStrip(const QImage& window) { return window.copy(0, 80, window.width() / 2, window.height() - 160); }

}  // namespace

class DialogEndToEnd : public QObject, protected e2e::Fixture {
    Q_OBJECT
private slots:
    void initTestCase() { E2E_SET_UP("dialog-e2e", QSize(1600, 1200), QSize(640, 480)); }

    void okRendersWhatThePreviewShows() {
        const QString reference = path(folder_ / "reference.png"), referenceRegistry = path(folder_ / "reference.json");
        QCOMPARE(runPlain({photo_, "-o", reference, "--registry", referenceRegistry}), 0);
        const QString out = path(folder_ / "ok.png"), registry = path(folder_ / "ok.json");

        QElapsedTimer clock;
        clock.start();
        auto run = startHost({photo_, "-o", out, "--dialog", "--registry", registry});
        const QString window = run.waitForWindow(kDialogWindow, 20000);
        QVERIFY2(!window.isEmpty(), "the dialog did not show");
        // From the program's start to the window on screen, on a 640 x 480 photo: at most 5 s (the
        // dialog benchmark measures the opening itself).
        const qint64 shownAfter = clock.elapsed();
        qInfo("the dialog showed after %lld ms", shownAfter);
        QVERIFY2(shownAfter <= 5000, qPrintable(QStringLiteral("the dialog took %1 ms to show").arg(shownAfter)));
        const QRect frame = x_.geometry(window);
        QVERIFY(frame.width() >= 950 && frame.height() >= 680);

        // At 100 % the preview holds the very pixels of the render without the dialog.
        const QImage shot = x_.settledScreenshot(window);
        QVERIFY(!shot.isNull());
        const QPoint at = e2e::findExactly(shot, QImage(reference));
        QVERIFY2(at.x() >= 0, "the preview does not show the render's pixels");
        shot.save(path(folder_ / "dialog.png"));

        QCOMPARE(run.endWithKeys(window, "Return"), 0);
        QCOMPARE(QImage(out), QImage(reference));
        QCOMPARE(fileBytes(registry), fileBytes(referenceRegistry));
    }

    void aRegionAnywhereInALargePhotoIsWhatOkWrites() {
        // A 12-megapixel photo, far larger than the view: after a click in the navigator the preview
        // at 100 % shows, pixel for pixel, the same place of the picture that OK then writes.
        const QString photo = e2e::samplePhoto(folder_, QSize(4000, 3000));
        QVERIFY(!photo.isEmpty());
        const QString out = path(folder_ / "large-ok.png"), trace = path(folder_ / "large.trace");
        auto run =
            startHost({photo, "-o", out, "--dialog", "--registry", path(folder_ / "large.json"), "--trace", trace});
        const QString window = run.waitForWindow(kDialogWindow, 60000);
        QVERIFY2(!window.isEmpty(), "the dialog did not show");
        const QImage first = x_.settledScreenshot(window, 60000);
        QVERIFY(x_.click(x_.geometry(window).topLeft() + kNavigatorPoint));
        x_.changedScreenshot(window, first, 60000);
        const QImage settled = x_.settledScreenshot(window, 60000);
        settled.save(path(folder_ / "large-dialog.png"));
        // The region the preview shows, in picture pixels (100 %: one for one).
        const QRect region = lastOutRect(trace);
        QVERIFY2(region.left() > 1000 && region.top() > 1000, "the navigator did not move the preview");
        QCOMPARE(run.endWithKeys(window, "Return", 300000), 0);
        const QImage written = QImage(out).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(written.size(), QSize(4000, 3000));
        const QImage expected = written.copy(region);
        QVERIFY2(e2e::findExactly(settled, expected).x() >= 0, "the preview does not show the same place of the output");
    }

    void cancelLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("closing the window") << "close";
        QTest::newRow("Escape after zooming") << "zoom";
    }
    void cancelLeavesEverythingAsItWas() {
        QFETCH(QString, how);
        const QString registry = path(folder_ / "cancel.json"), out = path(folder_ / "cancel.png");
        const QString preset = path(qmtest::stageDir() / "lib/quillmark/QuillmarkIII/Presets/Basic/Two Layers/Crosshatch.qm3pst");
        QFile::remove(registry);
        QCOMPARE(runPlain({photo_, "-o", path(folder_ / "before.png"), "--preset", preset, "--registry", registry}), 0);
        const QByteArray before = fileBytes(registry);
        QVERIFY(!before.isEmpty());

        auto run = startHost({photo_, "-o", out, "--dialog", "--registry", registry});
        const QString window = run.waitForWindow(kDialogWindow, 20000);
        QVERIFY(!window.isEmpty());
        QVERIFY(x_.focus(window));
        if (how == QLatin1String("zoom")) QVERIFY(x_.key("ctrl+minus"));
        QCOMPARE(how == QLatin1String("close") ? run.endByClosing(window) : run.endWithKeys(window, "Escape"), 1);
        QVERIFY(run.log().contains("the filter ended with result -128 (user cancelled)"));
        QVERIFY(!QFile::exists(out));
        QCOMPARE(fileBytes(registry), before);
    }

    void aPlayedActionOpensTheDialogOnItsSettings() {
        const QString preset = path(qmtest::stageDir() / "lib/quillmark/QuillmarkIII/Presets/Basic/Lines/Deep Waves.qm3pst");
        const QString steps = path(folder_ / "steps.json");
        QCOMPARE(runPlain({photo_, "-o", path(folder_ / "recorded.png"), "--preset", preset, "--record", steps, "--registry",
                           path(folder_ / "r0.json")}),
                 0);
        const QString plain = path(folder_ / "played.png"), withDialog = path(folder_ / "played-dialog.png");
        QCOMPARE(runPlain({photo_, "-o", plain, "--play", steps, "--registry", path(folder_ / "r1.json")}), 0);
        auto run =
            startHost({photo_, "-o", withDialog, "--play", steps, "--dialog", "--registry", path(folder_ / "r2.json")});
        const QString window = run.waitForWindow(kDialogWindow, 20000);
        QVERIFY(!window.isEmpty());
        // The preview already shows the played settings.
        QVERIFY(e2e::findExactly(x_.settledScreenshot(window), QImage(plain)).x() >= 0);
        QCOMPARE(run.endWithKeys(window, "Return"), 0);
        QCOMPARE(QImage(withDialog), QImage(plain));
    }

    void zoomKeysChangeTheLabelAndThePreview() {
        const QString large = e2e::samplePhoto(folder_, QSize(3000, 2000));
        QVERIFY(!large.isEmpty());
        auto run =
            startHost({large, "-o", path(folder_ / "zoom.png"), "--dialog", "--registry", path(folder_ / "zoom.json")});
        const QString window = run.waitForWindow(kDialogWindow, 20000);
        QVERIFY(!window.isEmpty());
        QVERIFY(x_.focus(window));
        const QImage first = x_.settledScreenshot(window);
        QImage previous = first;
        for (const char* keys : {"ctrl+minus", "ctrl+equal", "ctrl+0", "ctrl+1"}) {
            QVERIFY(x_.key(keys));
            const QImage now = x_.changedScreenshot(window, previous);
            QVERIFY2(bottomStrip(now) != bottomStrip(previous), keys);
            QVERIFY2(previewStrip(now) != previewStrip(previous), keys);
            previous = now;
        }
        // Back at 100 % with the top left corner in view: the window looks as it opened.
        QCOMPARE(previewStrip(previous), previewStrip(first));
        QCOMPARE(bottomStrip(previous), bottomStrip(first));
        QVERIFY(x_.key("Escape"));
        QVERIFY(run.waitForExit(60000));
    }
};

QTEST_MAIN(DialogEndToEnd)
#include "qt_dialog_e2e.moc"
