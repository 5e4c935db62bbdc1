// The paper strip: pages of four, the arrows and the eased page turn, papers the image library
// rejects left out, and what clicks on the cells pick (the second click on "Solid" asks for its
// colour).
#include <QToolTip>
#include <QtTest>

#include <cstring>
#include <filesystem>

#include "dialog/controls/my_img_button.h"
#include "dialog/views/filmstrip.h"
#include "dialog_data_folder.h"
#include "host/bridge_state.h"

namespace fs = std::filesystem;
using qmtest::DialogDataFolder;

namespace {

constexpr int kCell = 63;
constexpr int kCellsLeft = 20;

int cellCentre(int cell) { return kCellsLeft + cell * kCell + kCell / 2; }

void writePaper(const fs::path& p, QColor colour) {
    QImage image(70, 70, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(QString::fromStdString(p.string())));
}

// A paper folder with n good papers, named P0.png, P1.png, ...
void addPapers(const DialogDataFolder& data, int n) {
    for (int i = 0; i < n; ++i) writePaper(data.papers() / ("P" + std::to_string(i) + ".png"), QColor(10 * i, 100, 200));
}

// The host's colour picker: answers with `chosen`, or cancels; counts its calls.
struct Picker {
    static inline int calls = 0;
    static inline bool cancel = false;
    static inline int16 chosen[3] = {0x11, 0x22, 0x33};
    static OSErr pick(ColorServicesInfo* info) {
        ++calls;
        if (cancel) return userCanceledErr;
        for (int c = 0; c < 3; ++c) info->colorComponents[c] = chosen[c];
        return noErr;
    }
    explicit Picker(bool cancelIt) {
        calls = 0;
        cancel = cancelIt;
        record.colorServices = pick;
        saved = gFilterRecord;
        gFilterRecord = &record;
    }
    ~Picker() { gFilterRecord = saved; }
    FilterRecord record{};
    FilterRecord* saved = nullptr;
};

}  // namespace

class Filmstrip : public QObject {
    Q_OBJECT
private slots:
    // Pages and arrows by the number of entries ("none", "Solid" and the papers).
    void pages_data() {
        QTest::addColumn<int>("papers");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("nextOn");
        QTest::newRow("no papers: 2 entries") << 0 << 1 << false;
        QTest::newRow("exactly 4 entries") << 2 << 1 << false;
        QTest::newRow("5 entries") << 3 << 2 << true;
        QTest::newRow("8 entries") << 6 << 2 << true;
        QTest::newRow("9 entries") << 7 << 3 << true;
    }
    void pages() {
        QFETCH(int, papers);
        QFETCH(int, pages);
        QFETCH(bool, nextOn);
        DialogDataFolder data(QTest::currentDataTag());
        addPapers(data, papers);
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        QCOMPARE(strip.count(), papers + 2);
        QCOMPARE(strip.pages(), pages);
        QVERIFY(!strip.prevButton()->isEnabled());
        QCOMPARE(strip.nextButton()->isEnabled(), nextOn);
        QCOMPARE(QString::fromLatin1(strip.entry(0)), QStringLiteral("none"));
        QCOMPARE(QString::fromLatin1(strip.entry(1)), QStringLiteral("Solid"));
    }

    // Papers the image library rejects leave the list; the pages count what remains; a hostile
    // cache file beside them is remade.
    void rejectedPapersLeaveTheList() {
        DialogDataFolder data("rejected");
        addPapers(data, 3);
        DialogDataFolder::writeFile(data.papers() / "Notes.png", "not a picture");
        DialogDataFolder::writeFile(data.papers() / "Cut.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
        DialogDataFolder::writeFile(data.thumbs() / "P1.png.bmp", std::string("BM") + std::string(60, '\xFF'));
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        QCOMPARE(strip.count(), 5);
        QCOMPARE(strip.pages(), 2);
        QCOMPARE(PresetsListPaperCount, 5);
        for (int i = 0; i < strip.count(); ++i) {
            const QString name = QString::fromLatin1(strip.entry(i));
            QVERIFY2(name != QLatin1String("Notes.png") && name != QLatin1String("Cut.png"), qPrintable(name));
            QVERIFY(!strip.thumb(i)->image.isNull());
        }
        QCOMPARE(fs::file_size(data.thumbs() / "P1.png.bmp"), uintmax_t(11278));
    }

    // A page turn: the arrow starts it, a second press while it runs does nothing, and it settles
    // one page on, showing that page's first thumbnail in the first cell.
    void pageTurnMovesExactlyOnePage() {
        DialogDataFolder data("turn");
        addPapers(data, 8);  // 10 entries, 3 pages
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        strip.show();
        QVERIFY(strip.nextButton()->sendAction());
        QVERIFY(strip.isPaging());
        QVERIFY(strip.nextButton()->sendAction());
        QTRY_VERIFY_WITH_TIMEOUT(!strip.isPaging(), 2000);
        QCOMPARE(strip.currentPage(), 1);
        QVERIFY(strip.prevButton()->isEnabled());
        QVERIFY(strip.nextButton()->isEnabled());
        const QImage shown = strip.grab().toImage();
        QCOMPARE(shown.pixel(cellCentre(0), 30), strip.thumb(4)->image.pixel(kCell / 2 - 1, 29));

        QVERIFY(strip.prevButton()->sendAction());
        QTRY_VERIFY_WITH_TIMEOUT(!strip.isPaging(), 2000);
        QCOMPARE(strip.currentPage(), 0);
    }
    // Halfway through a turn the cells have slid left by the eased amount.
    void pageTurnEasesOut() {
        DialogDataFolder data("ease");
        addPapers(data, 6);
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        strip.NextBtnCheck();
        for (int tick = 0; tick < 3; ++tick) strip.moveStrip();  // progress 30 of 100
        // t = 4 * sqrt(0.3) = 2.19: two whole cells gone and 0.19 of the third.
        const QImage shown = strip.grab().toImage();
        const int shift = int(std::trunc((4 * std::sqrt(0.3f) - 2) * kCell));
        QCOMPARE(shown.pixel(cellCentre(0) - shift, 30), strip.thumb(2)->image.pixel(kCell / 2 - 1, 29));
        for (int tick = 0; tick < 8; ++tick) strip.moveStrip();
        QVERIFY(!strip.isPaging());
        QCOMPARE(strip.currentPage(), 1);
    }
    // The strip may go in the middle of a turn: its timer goes with it.
    void stripGoesMidTurn() {
        DialogDataFolder data("goes");
        addPapers(data, 6);
        auto* strip = new MyFilmstripQm3;
        strip->ConstructL();
        strip->LoadListImgs(kListPaper);
        strip->NextBtnCheck();
        QTest::qWait(50);
        delete strip;
        QTest::qWait(100);
    }

    // What a click on a cell picks.
    void clicks_data() {
        QTest::addColumn<QList<int>>("xs");  // x of each click, page 0
        QTest::addColumn<int>("entry");  // the entry whose name PrNm holds after the clicks
        QTest::addColumn<int>("pickerCalls");
        QTest::addColumn<int>("picked");     // paperPicked signals
        QTest::newRow("first cell: none") << QList<int>{cellCentre(0)} << 0 << 0 << 1;
        QTest::newRow("a paper") << QList<int>{cellCentre(2)} << 2 << 0 << 1;
        QTest::newRow("right edge: the last visible cell") << QList<int>{272} << 3 << 0 << 1;
        QTest::newRow("left arrow area: nothing") << QList<int>{10} << 1 << 0 << 0;
        QTest::newRow("Solid once selects it") << QList<int>{cellCentre(1)} << 1 << 0 << 1;
        QTest::newRow("Solid twice asks for the colour") << QList<int>{cellCentre(1), cellCentre(1)} << 1 << 1 << 2;
        QTest::newRow("Solid, a paper, Solid: no colour")
            << QList<int>{cellCentre(1), cellCentre(3), cellCentre(1)} << 1 << 0 << 3;
    }
    void clicks() {
        QFETCH(QList<int>, xs);
        QFETCH(int, entry);
        QFETCH(int, pickerCalls);
        QFETCH(int, picked);
        DialogDataFolder data(QTest::currentDataTag());
        addPapers(data, 4);  // 6 entries: the right edge of page 0 must not reach entry 4
        Picker picker(false);
        gParams->PrCr = 0x00FFFFFF;
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        QSignalSpy pickedSpy(&strip, &MyFilmstripQm3::paperPicked);
        for (int x : xs) QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(x, 30));
        QCOMPARE(QString::fromLatin1(gParams->PrNm), QString::fromLatin1(strip.entry(entry)));
        QCOMPARE(Picker::calls, pickerCalls);
        QCOMPARE(int(pickedSpy.count()), picked);
        QCOMPARE(gParams->PrCr, pickerCalls ? 0x00332211u : 0x00FFFFFFu);
    }
    void cancelledPickerChangesNothing() {
        DialogDataFolder data("cancelled");
        Picker picker(true);
        gParams->PrCr = 0x00123456;
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(cellCentre(1), 30));
        QSignalSpy pickedSpy(&strip, &MyFilmstripQm3::paperPicked);
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(cellCentre(1), 30));
        QCOMPARE(Picker::calls, 1);
        QCOMPARE(gParams->PrCr, 0x00123456u);
        QCOMPARE(pickedSpy.count(), 0);
    }
    // Clicks during a page turn pick nothing.
    void clickWhilePagingPicksNothing() {
        DialogDataFolder data("paging-click");
        addPapers(data, 6);
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        std::strcpy(gParams->PrNm, "Solid");
        strip.NextBtnCheck();
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(cellCentre(0), 30));
        QCOMPARE(QString::fromLatin1(gParams->PrNm), QStringLiteral("Solid"));
    }

    // The pointer hovers the cell it would click; outside the cells, none.
    void hover_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("cell");
        QTest::newRow("left arrow") << 19 << -1;
        QTest::newRow("first cell's left edge") << 20 << 0;
        QTest::newRow("between cells 0 and 1") << 83 << 1;
        QTest::newRow("right edge") << 272 << 3;
        QTest::newRow("right arrow") << 273 << -1;
    }
    void hover() {
        QFETCH(int, x);
        QFETCH(int, cell);
        QCOMPARE(MyFilmstripQm3::cellAt(x, 30), cell);
        QCOMPARE(MyFilmstripQm3::cellAt(x, 64), -1);
    }

    // A long paper name is cut with an ellipsis on its thumbnail; the tool tip over its cell holds
    // it whole.
    void aPapersWholeNameIsItsToolTip() {
        DialogDataFolder data("long-name");
        const std::string name = "Handmade cotton rag paper, cold pressed and deckled";
        writePaper(data.papers() / (name + ".png"), QColor(200, 190, 170));
        QWidget window;
        auto* strip = new MyFilmstripQm3(&window);
        strip->ConstructL();
        strip->LoadListImgs(kListPaper);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(strip->count(), 3);
        const QPoint at(cellCentre(2), 30);
        QHelpEvent tip(QEvent::ToolTip, at, strip->mapToGlobal(at));
        QApplication::sendEvent(strip, &tip);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString::fromStdString(name));
        QToolTip::hideText();
    }

    // A new paper colour redraws the "Solid" thumbnail only.
    void solidFollowsThePaperColour() {
        DialogDataFolder data("solid");
        addPapers(data, 2);
        gParams->PrCr = 0x000000FF;
        MyFilmstripQm3 strip;
        strip.ConstructL();
        strip.LoadListImgs(kListPaper);
        QCOMPARE(strip.thumb(1)->image.pixel(30, 25), qRgb(255, 0, 0));
        const qint64 paperKey = strip.thumb(2)->image.cacheKey();
        gParams->PrCr = 0x00FF0000;
        QVERIFY(strip.ReRasterSolid());
        QCOMPARE(strip.thumb(1)->image.pixel(30, 25), qRgb(0, 0, 255));
        QCOMPARE(strip.thumb(2)->image.cacheKey(), paperKey);
    }
};

QTEST_MAIN(Filmstrip)
#include "qt_filmstrip.moc"
