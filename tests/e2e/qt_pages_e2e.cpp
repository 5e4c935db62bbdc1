// The settings pages through the real `quillmark --dialog` in a real X server: a preset shown in
// the dialog and confirmed with OK renders as the preset alone does; a value typed into a page
// renders as a preset with that value; a Cancel clicked during an edit only abandons it; Cancel
// after edits on every page and a second layer leaves the output and the registry as they were.
#include <QFile>
#include <QImage>
#include <QtTest>

#include "fixture.h"

namespace {

using e2e::fileBytes;
using e2e::kDialogWindow;
using e2e::path;
using e2e::runPlain;

// Places in the window as it opens (1240 x 880), from its top left corner.
const QPoint kEngravingTab(936, 65);
const QPoint kNoiseTab(1008, 65);
const QPoint kSpecialTab(1070, 65);
const QPoint kWidthField(1137, 370);  // Engraving page, Width
const QPoint kAddLayer(189, 59);      // layer strip
const QPoint kOkButton(482, 852);
const QPoint kCancelButton(218, 852);

// Replaces a field's text: the window keeps Ctrl with a key for itself, so no select-all. Return
// applies it, unless the edit is to stay pending.
bool typeInto(const e2e::XSession& x, QPoint field, const QString& text, bool apply = true) {
    if (!x.click(field) || !x.key(QStringLiteral("End"))) return false;
    for (int i = 0; i < 12; ++i)
        if (!x.key(QStringLiteral("BackSpace"))) return false;
    for (QChar c : text)
        if (!x.key(c == '-' ? QStringLiteral("minus") : c == '.' ? QStringLiteral("period") : QString(c))) return false;
    return !apply || x.key(QStringLiteral("Return"));
}

QString basicPreset(const char* name) {
    return path(qmtest::stageDir() / "lib/quillmark/QuillmarkIII/Presets/Basic" / name);
}

}  // namespace

class PagesEndToEnd : public QObject, protected e2e::Fixture {
    Q_OBJECT
private slots:
    void initTestCase() { E2E_SET_UP("pages-e2e", QSize(1600, 1200), QSize(360, 270)); }

    void presetShownAndConfirmedRendersAsThePreset_data() {
        QTest::addColumn<QString>("preset");
        QTest::newRow("two layers") << "Two Layers/Interference Difference.qm3pst";
        QTest::newRow("CMYK inks") << "Colour/CMYK Plates.qm3pst";
        QTest::newRow("paper and emboss") << "Paper and Emboss/Cream Paper.qm3pst";
        QTest::newRow("centre off the middle") << "Rings and Spirals/Spiral Off Centre.qm3pst";
    }
    void presetShownAndConfirmedRendersAsThePreset() {
        QFETCH(QString, preset);
        const QString file = basicPreset(preset.toUtf8().constData());
        const QString reference = path(folder_ / "preset-plain.png"), out = path(folder_ / "preset-dialog.png");
        QCOMPARE(runPlain({photo_, "-o", reference, "--preset", file, "--registry", path(folder_ / "p0.json")}), 0);
        auto run =
            startHost({photo_, "-o", out, "--preset", file, "--dialog", "--registry", path(folder_ / "p1.json")});
        const QString window = run.waitForWindow(kDialogWindow, 30000);
        QVERIFY(!window.isEmpty());
        x_.settledScreenshot(window);
        const QPoint origin = x_.geometry(window).topLeft();
        // Every page shows its controls once, then OK.
        for (QPoint tab : {kNoiseTab, kSpecialTab, kEngravingTab}) QVERIFY(x_.click(origin + tab));
        x_.settledScreenshot(window);
        QCOMPARE(run.endWithKeys(window, "Return"), 0);
        QCOMPARE(QImage(out), QImage(reference));
        QCOMPARE(fileBytes(path(folder_ / "p1.json")), fileBytes(path(folder_ / "p0.json")));
    }

    void aTypedValueRendersAsThePresetWithThatValue() {
        // The preset with its width changed, as the reference.
        const QString base = basicPreset("Lines/Classic Lines.qm3pst");
        QByteArray text = fileBytes(base);
        const int at = text.indexOf("1tdW 10.00");
        QVERIFY(at >= 0);
        text.replace(at, 10, "1tdW 27.00");
        const QString changed = path(folder_ / "Wide Lines.qm3pst");
        QFile f(changed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        const QString reference = path(folder_ / "typed-plain.png"), out = path(folder_ / "typed-dialog.png");
        QCOMPARE(runPlain({photo_, "-o", reference, "--preset", changed, "--registry", path(folder_ / "t0.json")}), 0);

        auto run =
            startHost({photo_, "-o", out, "--preset", base, "--dialog", "--registry", path(folder_ / "t1.json")});
        const QString window = run.waitForWindow(kDialogWindow, 30000);
        QVERIFY(!window.isEmpty());
        const QImage before = x_.settledScreenshot(window);
        const QPoint origin = x_.geometry(window).topLeft();
        QVERIFY(typeInto(x_, origin + kWidthField, QStringLiteral("27")));
        x_.changedScreenshot(window, before);
        QVERIFY(x_.click(origin + kOkButton));
        QCOMPARE(run.exitStatus(), 0);
        QCOMPARE(QImage(out), QImage(reference));
    }

    // Cancel clicked while a field holds an edit only abandons the edit: the dialog stays, and
    // what follows (Cancel, or OK) ends it without the edit.
    void aClickedCancelFirstAbandonsTheEdit_data() {
        QTest::addColumn<bool>("thenOk");
        QTest::newRow("then Cancel") << false;
        QTest::newRow("then OK") << true;
    }
    void aClickedCancelFirstAbandonsTheEdit() {
        QFETCH(bool, thenOk);
        const QString reference = path(folder_ / "abandon-plain.png"), out = path(folder_ / "abandon-dialog.png");
        QCOMPARE(runPlain({photo_, "-o", reference, "--registry", path(folder_ / "a0.json")}), 0);
        QFile::remove(out);
        auto run = startHost({photo_, "-o", out, "--dialog", "--registry", path(folder_ / "a1.json")});
        const QString window = run.waitForWindow(kDialogWindow, 30000);
        QVERIFY(!window.isEmpty());
        const QImage opened = x_.settledScreenshot(window);
        const QPoint origin = x_.geometry(window).topLeft();
        QVERIFY(typeInto(x_, origin + kWidthField, QStringLiteral("27"), false));
        const QImage typed = x_.changedScreenshot(window, opened);
        QVERIFY(x_.click(origin + kCancelButton));
        // The edit is gone from the field, and the dialog is still there.
        x_.changedScreenshot(window, typed);
        QVERIFY(!run.waitForExit(1500));
        QVERIFY(x_.click(origin + (thenOk ? kOkButton : kCancelButton)));
        QCOMPARE(run.exitStatus(), thenOk ? 0 : 1);
        if (thenOk)
            QCOMPARE(QImage(out), QImage(reference));  // rendered without the abandoned width
        else
            QVERIFY(!QFile::exists(out));
    }

    void cancelAfterEditsLeavesEverythingAsItWas() {
        const QString registry = path(folder_ / "cancel.json"), out = path(folder_ / "cancel.png");
        const QString preset = basicPreset("Effects/Partial Coverage.qm3pst");
        QFile::remove(registry);
        QCOMPARE(runPlain({photo_, "-o", path(folder_ / "cancel-before.png"), "--preset", preset, "--registry", registry}), 0);
        const QByteArray saved = fileBytes(registry);
        QVERIFY(!saved.isEmpty());

        auto run = startHost({photo_, "-o", out, "--dialog", "--registry", registry});
        const QString window = run.waitForWindow(kDialogWindow, 30000);
        QVERIFY(!window.isEmpty());
        QImage shot = x_.settledScreenshot(window);
        const QPoint origin = x_.geometry(window).topLeft();
        QVERIFY(typeInto(x_, origin + kWidthField, QStringLiteral("44")));
        shot = x_.changedScreenshot(window, shot);
        QVERIFY(x_.click(origin + kAddLayer));
        shot = x_.changedScreenshot(window, shot);
        for (QPoint tab : {kNoiseTab, kSpecialTab}) QVERIFY(x_.click(origin + tab));
        x_.settledScreenshot(window);
        QCOMPARE(run.endWithKeys(window, "Escape"), 1);
        QVERIFY(!QFile::exists(out));
        QCOMPARE(fileBytes(registry), saved);
    }
};

QTEST_MAIN(PagesEndToEnd)
#include "qt_pages_e2e.moc"
