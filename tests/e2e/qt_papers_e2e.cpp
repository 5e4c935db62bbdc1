// The paper strip of the real `quillmark --dialog` in a real X server, over a data folder of the
// test's own holding a hostile thumbnail and a damaged paper: the damaged paper is reported and
// left out, the hostile thumbnail is remade from its paper and shown, and the dialog still picks a
// paper and renders.
#include <QFile>
#include <QImage>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "fixture.h"

namespace fs = std::filesystem;

namespace {

using e2e::path;

const QString kAlertName = QStringLiteral("Plugin Alert");

// The Special page's tab in the window as it opens (1240 x 880), from its top left corner.
const QPoint kSpecialTab(1070, 65);
constexpr int kCell = 63;  // a cell of the strip: the 61-pixel thumbnail and its frame

constexpr qint64 kThumbFileBytes = 11278;  // 61 x 61 at 24 bits: 54 + 61 x 184

void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A BMP header that claims a picture of 2^31 - 1 x -61 pixels, followed by a few bytes.
std::string hostileBmp() {
    std::string b(54, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 74, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 0x7FFFFFFF, 4);
    put(22, uint32_t(-61), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return b + std::string(20, '\xFF');
}

}  // namespace

class PapersEndToEnd : public QObject, protected e2e::Fixture {
    Q_OBJECT
private slots:
    void initTestCase() {
        E2E_SET_UP("papers-e2e", QSize(1600, 1200), QSize(320, 240));

        // The plug-in with a data folder of the test's own beside it.
        const fs::path staged = qmtest::stageDir() / "lib" / "quillmark";
        plugins_ = folder_ / "plug-ins";
        fs::create_directories(plugins_);
        fs::copy(staged / "QuillmarkIII.plugin", plugins_ / "QuillmarkIII.plugin");
        fs::copy(staged / "QuillmarkIII", plugins_ / "QuillmarkIII", fs::copy_options::recursive);
    }

    void hostileThumbnailAndDamagedPaper() {
        const fs::path papers = plugins_ / "QuillmarkIII" / "Papers";
        const fs::path laidThumb = papers / "Thumb" / "Laid.png.bmp";
        QVERIFY(fs::exists(papers / "Laid.png"));
        writeBytes(laidThumb, hostileBmp());
        // Newer than its paper: only what it holds can have it remade.
        fs::last_write_time(laidThumb, fs::last_write_time(papers / "Laid.png") + std::chrono::hours(1));
        writeBytes(papers / "Damaged.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(300, '\x7F'));

        const QString out = path(folder_ / "out.png");
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(folder_ / "config"));
        auto run = startHost({photo_, "-o", out, "--dialog", "--plugin", path(plugins_ / "QuillmarkIII.plugin")}, env);

        // The image library's word on the damaged paper comes first, as an alert.
        const QString alert = run.waitForWindow(kAlertName, 30000);
        QVERIFY2(!alert.isEmpty(), "the damaged paper was not reported");
        x_.settledScreenshot(alert).save(path(folder_ / "alert.png"));
        QVERIFY(x_.focus(alert));
        QVERIFY(x_.key("Return"));

        const QString window = run.waitForWindow(e2e::kDialogWindow, 30000);
        QVERIFY2(!window.isEmpty(), "the dialog did not show");
        QCOMPARE(QFileInfo(path(laidThumb)).size(), kThumbFileBytes);
        QVERIFY(!fs::exists(papers / "Thumb" / "Damaged.png.bmp"));
        const QImage remade(path(laidThumb));
        QCOMPARE(remade.size(), QSize(61, 61));

        const QPoint origin = x_.geometry(window).topLeft();
        QVERIFY(x_.click(origin + kSpecialTab));
        const QImage firstPage = x_.settledScreenshot(window);
        firstPage.save(path(folder_ / "special-1.png"));
        // Six entries (None, Solid, four papers) make two pages. The strip is found by the cached
        // thumbnails it shows: the first page holds two papers, in cells 2 and 3.
        std::vector<QPoint> shown;
        for (const auto& file : fs::directory_iterator(papers / "Thumb"))
            if (file.path().extension() == ".bmp")
                if (const QPoint at = e2e::findExactly(firstPage, QImage(path(file.path()))); at.x() >= 0) shown.push_back(at);
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[0].y(), shown[1].y());
        const int cellsLeft = std::min(shown[0].x(), shown[1].x()) - 1 - 2 * kCell;
        QCOMPARE(std::abs(shown[0].x() - shown[1].x()), kCell);
        const int middle = shown[0].y() + 30;
        const QPoint nextArrow(cellsLeft + 4 * kCell + 10, middle), prevArrow(cellsLeft - 10, middle);

        QVERIFY(x_.click(origin + nextArrow));
        const QImage secondPage = x_.changedScreenshot(window, firstPage);
        secondPage.save(path(folder_ / "special-2.png"));
        QPoint at = e2e::findExactly(firstPage, remade);
        const bool onFirstPage = at.x() >= 0;
        if (!onFirstPage) at = e2e::findExactly(secondPage, remade);
        QVERIFY2(at.x() >= 0, "the remade thumbnail is not in the strip");
        QCOMPARE(at.y(), shown[0].y());

        // Pick that paper; OK still renders.
        if (onFirstPage) {
            QVERIFY(x_.click(origin + prevArrow));
            x_.changedScreenshot(window, secondPage);
        }
        QVERIFY(x_.click(origin + QPoint(at.x() + 30, middle)));
        QCOMPARE(run.endWithKeys(window, "Return"), 0);
        QVERIFY(QFile::exists(out));
        QCOMPARE(QFileInfo(path(laidThumb)).size(), kThumbFileBytes);
    }

private:
    fs::path plugins_;
};

QTEST_MAIN(PapersEndToEnd)
#include "qt_papers_e2e.moc"
