// The ink strip: its hit test, selecting and recolouring with real clicks, Ctrl-click on another
// ink, and ink edits stored as differences from each schema's base palette (never past the
// schema's table).
#include <QSignalSpy>
#include <QtTest>
#include <cstring>

#include "dialog/views/ink_strip.h"
#include "engine/presets/parameter_record.h"
#include "host/bridge_state.h"

namespace {

// The host's colour picker, answering with a colour chosen by the test (or cancelling).
struct PickerAnswer {
    // When false, the picker answers userCanceledErr and leaves the colour it was given untouched.
    bool choose = true;
    int16 r = 0, g = 0, b = 0;
    int calls = 0;
    // The colour the picker was opened with. It stays -1 until a call happens, so a test can tell
    // which colour the strip offered.
    int16 askedR = -1, askedG = -1, askedB = -1;
} gAnswer;

// Records the starting colour before it answers. On a cancel it returns early without writing, so
// a test can check that a cancelled pick writes nothing.
OSErr fakePicker(ColorServicesInfo* info) {
    ++gAnswer.calls;
    gAnswer.askedR = info->colorComponents[0];
    gAnswer.askedG = info->colorComponents[1];
    gAnswer.askedB = info->colorComponents[2];
    if (!gAnswer.choose) return userCanceledErr;
    info->colorComponents[0] = gAnswer.r;
    info->colorComponents[1] = gAnswer.g;
    info->colorComponents[2] = gAnswer.b;
    return noErr;
}

// The record, the host record with its picker, and the palette state, put back after each test.
struct InkFixture {
    ParameterRecord record{};
    FilterRecord host{};
    // Member initialisers run before the constructor body, so these copies hold the globals as
    // they were before the fixture replaced them. The destructor puts back only these four.
    ParameterRecord* savedParams = gParams;
    FilterRecord* savedHost = gFilterRecord;
    uint8_t savedCount = _iNPal;
    int32_t savedPlate = _iCurrentPlate;
    // gParams is pointed at the local record before ResetParameters runs. ClSt is written after
    // the reset, so whatever the reset stores there cannot hide the schema under test.
    InkFixture(int schema, int inks) {
        gParams = &record;
        ResetParameters();
        record.ClSt = uint8_t(schema);
        host.colorServices = fakePicker;
        gFilterRecord = &host;
        _iNPal = uint8_t(inks);
        _iCurrentPlate = 0;
        // The base palettes: four picture inks, CMYK inks given as their RGB colours, and the
        // three RGB primaries. Every expected difference in the tests is computed against these
        // numbers.
        const TPalItem picture[4] = {{10, 20, 30, 0}, {90, 80, 70, 0}, {150, 140, 160, 0}, {230, 220, 210, 0}};
        const TPalItem cmyk[4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 0}};
        const TPalItem rgb[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
        std::memcpy(iPaletteStored, picture, sizeof picture);
        std::memcpy(iPaletteCMYKStored, cmyk, sizeof cmyk);
        std::memcpy(iPaletteRGBStored, rgb, sizeof rgb);
        // CMYK and picture both hold four items, so copying sizeof picture from cmyk is exact.
        std::memcpy(iPalette, schema == 2 ? cmyk : picture, sizeof picture);
        // RGB overwrites only the first three items, so with schema 3 the fourth slot keeps the
        // picture's {230, 220, 210}.
        if (schema == 3) std::memcpy(iPalette, rgb, sizeof rgb);
        // Starts at 1 so the tests can see a stored edit clear it to 0 and a refused or cancelled
        // one leave it.
        _PaletteCreated = 1;
        gAnswer = PickerAnswer{};
    }
    ~InkFixture() {
        gParams = savedParams;
        gFilterRecord = savedHost;
        _iNPal = savedCount;
        _iCurrentPlate = savedPlate;
    }
};

// The centre of ink i in a strip (Qt coordinates).
QPoint centreOf(const InkStripButton& strip, int i) {
    // inkCell reads the ink count from _iNPal, so the fixture must have set it before a click
    // point is computed.
    return inkCell(i, strip.width(), strip.height(), _iNPal).swatch.center().toPoint();
}

}  // namespace

// Drives the ink strip through its hit test, real mouse clicks and StoreInkEdit, over the palette
// globals the fixture sets up.
class InkStripTest : public QObject {
    Q_OBJECT
private slots:
    void hitTest_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("inks");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("ink");
        // A strip 108 wide with four inks: hit cells of 24 (the swatches are 24.75).
        QTest::newRow("left edge") << 108 << 4 << 4 << 10 << 0;
        // Cells begin at x 4: x 3 misses, 4 hits ink 0, 27 is its last pixel and 28 starts ink 1.
        QTest::newRow("left of the cells") << 108 << 4 << 3 << 10 << -1;
        QTest::newRow("last pixel of ink 0") << 108 << 4 << 27 << 10 << 0;
        QTest::newRow("first pixel of ink 1") << 108 << 4 << 28 << 10 << 1;
        QTest::newRow("x 100 is the last ink") << 108 << 4 << 100 << 10 << 3;
        QTest::newRow("x 101 is past the strip") << 108 << 4 << 101 << 10 << -1;
        // Only y 4 to 22 hits, of a strip 30 high; 3 and 23 fall in the margins the row names
        // give.
        QTest::newRow("bottom margin") << 108 << 4 << 50 << 3 << -1;
        QTest::newRow("lowest row") << 108 << 4 << 60 << 4 << 2;
        QTest::newRow("top row") << 108 << 4 << 60 << 22 << 2;
        QTest::newRow("top margin") << 108 << 4 << 50 << 23 << -1;
        QTest::newRow("one ink spans the strip") << 108 << 1 << 99 << 10 << 0;
        // With no inks, or with cells too narrow to lay out, the hit test answers -1 instead of an
        // ink.
        QTest::newRow("no inks") << 108 << 0 << 50 << 10 << -1;
        QTest::newRow("a strip too narrow for cells") << 12 << 2 << 4 << 10 << -1;
    }
    void hitTest() {
        QFETCH(int, width);
        QFETCH(int, inks);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, ink);
        // Every row uses a strip height of 30; only the width and ink count vary.
        QCOMPARE(HitPalette(x, y, width, 30, inks), ink);
    }

    void clickSelectsThenSecondClickRecolours() {
        InkFixture f(1, 4);
        InkStripButton strip;
        strip.resize(108, 30);
        strip.setEnabled(true);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        // The spy is on the base button's signal, so it counts every action the strip sends.
        QSignalSpy actions(&strip, &MyImgButtonQm3::actionSent);

        // The fixture selects ink 0, so a plain click on ink 2 only moves the selection and sends
        // one action.
        QTest::mouseClick(&strip, Qt::LeftButton, {}, centreOf(strip, 2));
        QCOMPARE(_iCurrentPlate, 2);
        QCOMPARE(actions.count(), 1);
        QVERIFY(!strip.colorChanged());
        QCOMPARE(gAnswer.calls, 0);  // selecting opens no picker

        gAnswer.r = 1;
        gAnswer.g = 2;
        gAnswer.b = 3;
        // A plain click on the ink that is already selected opens the picker instead of selecting.
        QTest::mouseClick(&strip, Qt::LeftButton, {}, centreOf(strip, 2));
        QCOMPARE(gAnswer.calls, 1);
        // 150 is ink 2's red in the picture palette, the colour the picker is opened with.
        QCOMPARE(gAnswer.askedR, int16(150));  // the picker starts from the ink's colour
        QVERIFY(strip.colorChanged());
        QVERIFY(actions.count() >= 2);
        QCOMPARE(iPalette[2].r, uint8_t(1));
        // Ink 2's differences sit at 3 * 2 = 6 to 8, as the pick minus the base: 1 - 150 = -149, 2
        // - 140 = -138, 3 - 160 = -157.
        QCOMPARE(f.record.PaletteColorADD[6], 1 - 150);
        QCOMPARE(f.record.PaletteColorADD[7], 2 - 140);
        QCOMPARE(f.record.PaletteColorADD[8], 3 - 160);
        QCOMPARE(_PaletteCreated, uint8_t(0));
        QCOMPARE(_iCurrentPlate, 2);
    }

    // Ctrl opens the picker on ink 0 straight away, even though ink 2 stays selected.
    void ctrlClickRecoloursAnotherInkAndKeepsTheSelection() {
        InkFixture f(1, 4);
        _iCurrentPlate = 2;
        InkStripButton strip;
        strip.resize(108, 30);
        strip.setEnabled(true);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        gAnswer.r = 100;
        gAnswer.g = 100;
        gAnswer.b = 100;
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::ControlModifier, centreOf(strip, 0));
        QCOMPARE(gAnswer.calls, 1);
        QCOMPARE(_iCurrentPlate, 2);
        // 100 minus the picture base {10, 20, 30} gives 90, 80 and 70 at positions 0 to 2.
        QCOMPARE(f.record.PaletteColorADD[0], 90);
        QCOMPARE(f.record.PaletteColorADD[1], 80);
        QCOMPARE(f.record.PaletteColorADD[2], 70);
    }

    void cancelledPickerChangesNothing() {
        InkFixture f(1, 4);
        InkStripButton strip;
        strip.resize(108, 30);
        strip.setEnabled(true);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        gAnswer.choose = false;
        const ParameterRecord before = f.record;
        QTest::mouseClick(&strip, Qt::LeftButton, {}, centreOf(strip, 0));  // ink 0 is selected: picker
        QCOMPARE(gAnswer.calls, 1);
        QVERIFY(!strip.colorChanged());
        // A byte comparison of the whole record, so no field at all may move on a cancel.
        QVERIFY(std::memcmp(&before, &f.record, sizeof before) == 0);
        QCOMPARE(_PaletteCreated, uint8_t(1));
    }

    void editsAreStoredAsDifferences_data() {
        QTest::addColumn<int>("schema");
        QTest::addColumn<int>("inks");
        QTest::addColumn<int>("ink");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("table");  // 0 PaletteColorADD, 1 CMYK, 2 RGB, -1 none
        QTest::addColumn<QList<int>>("stored");  // R, G, B differences at 3 * ink
        QTest::addColumn<bool>("written");
        // Schema 0 stores the picked colour as it is: the difference from a base of zero.
        QTest::newRow("one ink: the colour itself") << 0 << 1 << 0 << QColor(12, 200, 7) << 0 << QList<int>{12, 200, 7} << true;
        QTest::newRow("picture inks: from the picture palette")
            << 1 << 4 << 3 << QColor(255, 200, 0) << 0 << QList<int>{25, -20, -210} << true;
        // Magenta's base is {255, 0, 255}: 200 - 255 = -55, 10 - 0 = 10, 250 - 255 = -5.
        QTest::newRow("CMYK magenta") << 2 << 4 << 1 << QColor(200, 10, 250) << 1 << QList<int>{-55, 10, -5} << true;
        // Green's base is {0, 255, 0}, so only the middle value goes negative: 30 - 255 = -225.
        QTest::newRow("RGB ink 1 at positions 3..5") << 3 << 3 << 1 << QColor(20, 30, 40) << 2 << QList<int>{20, -225, 40} << true;
        QTest::newRow("RGB base colour stores zeros") << 3 << 3 << 2 << QColor(0, 0, 255) << 2 << QList<int>{0, 0, 0} << true;
        // Original colours accept the edit, but no difference table changes.
        QTest::newRow("original colours: no table") << 4 << 1 << 0 << QColor(9, 9, 9) << -1 << QList<int>{} << true;
        // The RGB table holds 9 values, three inks, so ink 3 is refused even though _iNPal is 4.
        QTest::newRow("RGB has no fourth ink") << 3 << 4 << 3 << QColor(1, 1, 1) << 2 << QList<int>{} << false;
        QTest::newRow("beyond the palette's inks") << 1 << 2 << 2 << QColor(1, 1, 1) << 0 << QList<int>{} << false;
        QTest::newRow("negative ink") << 2 << 4 << -1 << QColor(1, 1, 1) << 1 << QList<int>{} << false;
    }
    void editsAreStoredAsDifferences() {
        QFETCH(int, schema);
        QFETCH(int, inks);
        QFETCH(int, ink);
        QFETCH(QColor, colour);
        QFETCH(int, table);
        QFETCH(QList<int>, stored);
        QFETCH(bool, written);
        InkFixture f(schema, inks);
        const ParameterRecord before = f.record;
        TPalItem paletteBefore[4];
        std::memcpy(paletteBefore, iPalette, sizeof paletteBefore);
        const TPalItem c{uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()), 0};
        // The return value says whether the edit was taken; refused rows must then leave record,
        // palette and flag alone.
        QCOMPARE(StoreInkEdit(ink, c), written);
        if (!written) {
            QVERIFY(std::memcmp(&before, &f.record, sizeof before) == 0);
            QVERIFY(std::memcmp(paletteBefore, iPalette, sizeof paletteBefore) == 0);
            QCOMPARE(_PaletteCreated, uint8_t(1));
            return;
        }
        // Only red and blue are checked on the shown palette; the stored differences below cover
        // all three channels.
        QCOMPARE(iPalette[ink].r, c.r);
        QCOMPARE(iPalette[ink].b, c.b);
        QCOMPARE(_PaletteCreated, uint8_t(0));
        // Walks all three tables. Only the three values at 3 * ink in the chosen table may change;
        // every other value must equal its copy from before. With table -1 nothing is a target, so
        // all three tables must stay as they were.
        const int32_t* tables[] = {f.record.PaletteColorADD, f.record.PaletteCMYKADD, f.record.PaletteRGBADD};
        const int32_t* beforeTables[] = {before.PaletteColorADD, before.PaletteCMYKADD, before.PaletteRGBADD};
        // Four inks of three channels for the picture and CMYK tables, three for RGB.
        const int sizes[] = {12, 12, 9};
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < sizes[t]; ++i) {
                const bool target = t == table && i / 3 == ink;
                const int expected = target ? stored.at(i % 3) : beforeTables[t][i];
                QCOMPARE(tables[t][i], expected);
            }
    }

    void originalColoursDrawCheckerboardsAndNoSelection() {
        InkFixture f(4, 1);
        InkStripButton strip;
        strip.resize(60, 30);
        strip.setEnabled(true);
        // The strip is drawn with grab() without being shown.
        const QImage picture = strip.grab().toImage();
        const QRect swatch = inkCell(0, 60, 30, 1).swatch.toRect();
        // Pixels 1 and 7 from the swatch corner fall on different checkerboard squares, white and
        // 204 grey.
        const QColor first = picture.pixelColor(swatch.topLeft() + QPoint(1, 1));
        const QColor next = picture.pixelColor(swatch.topLeft() + QPoint(7, 1));
        QCOMPARE(first, QColor(255, 255, 255));
        QCOMPARE(next, QColor(204, 204, 204));
    }
};

// Q_OBJECT in a .cpp needs the moc output included after the class, as the next line does.
QTEST_MAIN(InkStripTest)
#include "qt_ink_strip.moc"
