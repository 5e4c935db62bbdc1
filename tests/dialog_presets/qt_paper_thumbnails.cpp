// Paper thumbnails and their cache in Papers/Thumb: a good cache file is used as it is, anything
// else there is remade from the paper (and written whole), a newer paper remakes its thumbnail,
// the picture shows the centre of the paper, and damaged papers cost what their files hold.
#include <QtTest>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dialog/views/paper_thumbnails.h"
#include "dialog_data_folder.h"
#include "engine/render/texture_loader.h"
#include "tests/hostapp/hostile_images.h"

namespace fs = std::filesystem;
using qmtest::DialogDataFolder;

namespace {

constexpr int kSide = 61;

std::string readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8 & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// A BMP file whose header fields are the test's to choose. Pixels: 24-bit files hold bgr in every
// pixel, 8-bit files index 7, whose palette entry is bgr.
struct BmpSpec {
    int32_t width = kSide;
    int32_t height = kSide;
    uint16_t bits = 24;
    uint32_t infoSize = 40;
    uint32_t compression = 0;
    int64_t dataOffset = -1;  // -1: right after the header (and palette)
    int64_t cutTo = -1;       // -1: the whole file
    uint32_t bgr = 0x00FF00;  // bytes B, G, R from the lowest: green
};

std::string makeBmp(const BmpSpec& b) {
    const size_t palette = b.bits == 8 ? 1024 : 0;
    const int64_t w = b.width > 0 ? std::min<int64_t>(b.width, 200) : 1;
    const int64_t h = std::min<int64_t>(std::abs(int64_t(b.height)), 200);
    const size_t row = size_t((w * b.bits + 31) / 32 * 4);
    std::string s(54 + palette + row * size_t(h), '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, uint32_t(s.size()));
    put32(s, 10, b.dataOffset >= 0 ? uint32_t(b.dataOffset) : uint32_t(54 + palette));
    put32(s, 14, b.infoSize);
    put32(s, 18, uint32_t(b.width));
    put32(s, 22, uint32_t(b.height));
    put16(s, 26, 1);
    put16(s, 28, b.bits);
    put32(s, 30, b.compression);
    if (b.bits == 8) put32(s, 54 + 7 * 4, b.bgr);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const size_t at = 54 + palette + size_t(y) * row;
            if (b.bits == 8)
                s[at + size_t(x)] = 7;
            else if (b.bits == 24)
                for (int c = 0; c < 3; ++c) s[at + size_t(x) * 3 + size_t(c)] = char(b.bgr >> (8 * c) & 0xFF);
        }
    if (b.cutTo >= 0) s.resize(size_t(b.cutTo));
    return s;
}

// A paper picture of one colour, saved through Qt.
void writePaper(const fs::path& p, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(QString::fromStdString(p.string())));
}

QRgb centreOfPicture(const TThumbCont& thumb) { return thumb.image.pixel(30, 25); }

void setModified(const fs::path& p, fs::file_time_type t) { fs::last_write_time(p, t); }

}  // namespace

class PaperThumbnails : public QObject {
    Q_OBJECT
private slots:
    // What may stand in the cache: only a plain 61 x 61 bitmap is used, the rest is remade from
    // the paper (red) and the cache file replaced by a good one.
    void cacheFileUsedOrRemade_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("used");
        auto row = [](const char* name, const BmpSpec& spec, bool used) {
            QTest::newRow(name) << QByteArray::fromStdString(makeBmp(spec)) << used;
        };
        row("24-bit 61 x 61", BmpSpec{}, true);
        row("8-bit 61 x 61 with palette", BmpSpec{.bits = 8}, true);
        row("huge width", BmpSpec{.width = 0x7FFFFFFF}, false);
        row("negative width", BmpSpec{.width = -61}, false);
        row("negative height (top-down)", BmpSpec{.height = -61}, false);
        row("huge height", BmpSpec{.height = 0x40000000}, false);
        row("62 wide", BmpSpec{.width = 62}, false);
        row("short file", BmpSpec{.cutTo = 54 + 184 * 30}, false);
        row("header only", BmpSpec{.cutTo = 54}, false);
        row("pixel offset past the end", BmpSpec{.dataOffset = 100000}, false);
        row("pixel offset into the header", BmpSpec{.dataOffset = 10}, false);
        row("info header of 12 bytes", BmpSpec{.infoSize = 12}, false);
        row("info header of 124 bytes", BmpSpec{.infoSize = 124}, false);
        row("run-length compressed", BmpSpec{.bits = 8, .compression = 1}, false);
        row("32 bits", BmpSpec{.bits = 32}, false);
        row("1 bit", BmpSpec{.bits = 1}, false);
        QTest::newRow("not a BMP") << QByteArray("GIF89a this is not a bitmap at all") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void cacheFileUsedOrRemade() {
        QFETCH(QByteArray, file);
        QFETCH(bool, used);
        DialogDataFolder data(QTest::currentDataTag());
        writePaper(data.papers() / "Red.png", 80, 80, Qt::red);
        const fs::path cache = data.thumbs() / "Red.png.bmp";
        DialogDataFolder::writeFile(cache, file.toStdString());

        TThumbCont thumb;
        QVERIFY(MakeThumbnail("Red.png", 0, thumb));
        QCOMPARE(thumb.image.size(), QSize(kSide, kSide));
        QCOMPARE(centreOfPicture(thumb), used ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
        if (!used) {
            QCOMPARE(fs::file_size(cache), uintmax_t(11278));  // 54 + 61 rows of 183 + 1 bytes
            TBmpColor again;
            QVERIFY(again.Construct(cache.c_str()));
        }
    }

    // A FIFO planted in the cache must not stall the strip; as every file written for the user, it
    // is not swapped for a file of another kind (nobody reads it, so no thumbnail is kept).
    void fifoInTheCacheDoesNotStallTheStrip() {
        DialogDataFolder data("fifo");
        writePaper(data.papers() / "Blue.png", 70, 70, Qt::blue);
        const fs::path cache = data.thumbs() / "Blue.png.bmp";
        QCOMPARE(mkfifo(cache.c_str(), 0600), 0);
        TThumbCont thumb;
        QVERIFY(MakeThumbnail("Blue.png", 0, thumb));
        QCOMPARE(centreOfPicture(thumb), qRgb(0, 0, 255));
        QVERIFY(fs::is_fifo(cache));
    }

    // The cached picture shows as it was drawn: the 24-bit and 8-bit readers agree on the order of
    // rows (bottom row first in the file).
    void cachedRowsKeepTheirPlace_data() {
        QTest::addColumn<int>("bits");
        QTest::newRow("24-bit") << 24;
        QTest::newRow("8-bit") << 8;
    }
    void cachedRowsKeepTheirPlace() {
        QFETCH(int, bits);
        DialogDataFolder data(QTest::currentDataTag());
        writePaper(data.papers() / "P.png", 80, 80, Qt::red);
        std::string file = makeBmp(BmpSpec{.bits = uint16_t(bits), .bgr = 0xFF0000});  // red everywhere
        // The file's first stored row is the picture's bottom row: make it white.
        const size_t palette = bits == 8 ? 1024 : 0, first = 54 + palette;
        if (bits == 8) {
            put32(file, 54 + 9 * 4, 0xFFFFFF);
            for (int x = 0; x < kSide; ++x) file[first + size_t(x)] = 9;
        } else {
            for (int x = 0; x < kSide * 3; ++x) file[first + size_t(x)] = char(0xFF);
        }
        DialogDataFolder::writeFile(data.thumbs() / "P.png.bmp", file);
        TThumbCont thumb;
        QVERIFY(MakeThumbnail("P.png", 0, thumb));
        QCOMPARE(thumb.image.pixel(5, kSide - 1), qRgb(255, 255, 255));
        QCOMPARE(thumb.image.pixel(5, 0), qRgb(255, 0, 0));
    }

    // A thumbnail older than its paper is remade; a newer one is kept.
    void newerPaperRemakesItsThumbnail_data() {
        QTest::addColumn<int>("paperAgeSeconds");
        QTest::addColumn<int>("thumbAgeSeconds");
        QTest::addColumn<bool>("cacheUsed");
        QTest::newRow("paper newer") << 10 << 100 << false;
        QTest::newRow("thumbnail newer") << 100 << 10 << true;
    }
    void newerPaperRemakesItsThumbnail() {
        QFETCH(int, paperAgeSeconds);
        QFETCH(int, thumbAgeSeconds);
        QFETCH(bool, cacheUsed);
        DialogDataFolder data(QTest::currentDataTag());
        const fs::path paper = data.papers() / "Red.png", cache = data.thumbs() / "Red.png.bmp";
        writePaper(paper, 64, 64, Qt::red);
        DialogDataFolder::writeFile(cache, makeBmp(BmpSpec{}));
        const auto now = fs::file_time_type::clock::now();
        setModified(paper, now - std::chrono::seconds(paperAgeSeconds));
        setModified(cache, now - std::chrono::seconds(thumbAgeSeconds));
        TThumbCont thumb;
        QVERIFY(MakeThumbnail("Red.png", 0, thumb));
        QCOMPARE(centreOfPicture(thumb), cacheUsed ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
        QCOMPARE(fs::last_write_time(cache) > fs::last_write_time(paper), true);
    }

    // Which part of a paper the 61 x 51 picture shows: between one and two paper pixels a
    // thumbnail pixel, the centre, edges repeated for a small paper, transparency as black.
    void pictureShowsTheCentreOfThePaper_data() {
        QTest::addColumn<QSize>("paper");
        QTest::addColumn<QPoint>("thumbPixel");  // (column, row) of the picture, row 0 at the top
        QTest::addColumn<QPoint>("paperPixel");
        QTest::newRow("40 x 40: one to one, shifted to the centre") << QSize(40, 40) << QPoint(20, 15) << QPoint(10, 10);
        QTest::newRow("40 x 40: left edge repeated") << QSize(40, 40) << QPoint(0, 0) << QPoint(0, 0);
        QTest::newRow("40 x 40: right edge repeated") << QSize(40, 40) << QPoint(60, 50) << QPoint(39, 39);
        QTest::newRow("61 x 51: whole picture") << QSize(61, 51) << QPoint(60, 50) << QPoint(60, 50);
        QTest::newRow("300 x 200: two to one from the centre") << QSize(300, 200) << QPoint(10, 10) << QPoint(109, 69);
        QTest::newRow("100 x 80: scaled to fit") << QSize(100, 80) << QPoint(60, 50) << QPoint(98, 78);
    }
    void pictureShowsTheCentreOfThePaper() {
        QFETCH(QSize, paper);
        QFETCH(QPoint, thumbPixel);
        QFETCH(QPoint, paperPixel);
        DialogDataFolder data(QTest::currentDataTag());
        // Every paper pixel its own colour: red the column, green the row.
        QImage image(paper, QImage::Format_ARGB32);
        for (int y = 0; y < paper.height(); ++y)
            for (int x = 0; x < paper.width(); ++x) image.setPixel(x, y, qRgb(x, y, 77));
        QVERIFY(image.save(QString::fromStdString((data.papers() / "Grid.png").string())));
        TThumbCont thumb;
        QVERIFY(MakeThumbnail("Grid.png", 0, thumb));
        QCOMPARE(thumb.image.pixel(thumbPixel), qRgb(paperPixel.x(), paperPixel.y(), 77));
    }
    void transparentPaperTurnsBlack() {
        DialogDataFolder data("transparent");
        writePaper(data.papers() / "Glass.png", 64, 64, QColor(200, 100, 50, 0));
        TThumbCont thumb;
        QVERIFY(MakeThumbnail("Glass.png", 0, thumb));
        QCOMPARE(centreOfPicture(thumb), qRgb(0, 0, 0));
    }

    // "None" and "Solid" are drawn, whatever the case of the entry, and never cached; a damaged
    // paper gives no thumbnail and writes nothing.
    void fixedEntriesAreDrawnNeverCached() {
        DialogDataFolder data("fixed");
        TThumbCont none, solid;
        QVERIFY(MakeThumbnail("NONE", 0, none));
        QVERIFY(MakeThumbnail("solid", 0x00336699, solid));
        QCOMPARE(centreOfPicture(solid), qRgb(0x99, 0x66, 0x33));
        QCOMPARE(none.image.pixel(57, 55), qRgb(0, 0, 0));  // the caption band, after the caption
        QVERIFY(qGray(none.image.pixel(30, 25)) > qGray(none.image.pixel(15, 25)));  // the cross
        QVERIFY(fs::is_empty(data.thumbs()));
    }
    void damagedPaperGivesNoThumbnail() {
        DialogDataFolder data("damaged");
        writePaper(data.papers() / "Torn.png", 64, 64, Qt::red);
        const std::string whole = readBytes(data.papers() / "Torn.png");
        DialogDataFolder::writeFile(data.papers() / "Torn.png", whole.substr(0, whole.size() / 2));
        DialogDataFolder::writeFile(data.papers() / "Text.png", "just some text");
        for (const char* name : {"Torn.png", "Text.png", "Missing.png", "../Papers/Torn.png"}) {
            TThumbCont thumb;
            QVERIFY2(!MakeThumbnail(name, 0, thumb), name);
            QVERIFY(thumb.image.isNull());
        }
        QVERIFY(fs::is_empty(data.thumbs()));
    }

    // The dialog's start makes a thumbnail of every paper. Damaged papers of 4000 x 4000 whose data
    // covers a corner of it, and a paper past the papers' cap whose pixels are a hole in its file,
    // give none, and no picture of their size is made for them, here or in a decode process.
    void damagedPapersCostWhatTheirFilesHold() {
        DialogDataFolder data("damaged-kinds");
        const fs::path papers = data.papers();
        DialogDataFolder::writeFile(papers / "Zeros.gif", hostile::gifOfZeros(4000, 4000, 25000));
        DialogDataFolder::writeFile(papers / "Runs.bmp", hostile::bmpEndingAtOnce(4000, 4000));
        DialogDataFolder::writeFile(papers / "Clears.tif",
                                    hostile::tiffStrip(4000, 4000, 8, 5, hostile::lzwClearCodes(16000)));
        DialogDataFolder::writeFile(papers / "Fax.tif", hostile::tiffStrip(4000, 4000, 1, 4, std::string(40, '\0')));
        DialogDataFolder::writeFile(papers / "Empty.jpg", hostile::emptyScansJpeg(4000, 4000, 60));
        std::string sparse = makeBmp(BmpSpec{.width = 16384, .height = 16384, .cutTo = 54});
        DialogDataFolder::writeFile(papers / "Sparse.bmp", sparse);
        fs::resize_file(papers / "Sparse.bmp", 54 + uintmax_t(16384) * 16384 * 3);
        for (const char* name : {"Zeros.gif", "Runs.bmp", "Clears.tif", "Fax.tif", "Empty.jpg", "Sparse.bmp"}) {
            TThumbCont thumb;
            QVERIFY2(!MakeThumbnail(name, 0, thumb), name);
            QVERIFY(thumb.image.isNull());
        }
        QVERIFY(fs::is_empty(data.thumbs()));
        // A 4000 x 4000 paper in RGBA alone is 61 MiB, several times over while it is decoded.
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        QVERIFY2(self.ru_maxrss < 512 * 1024, std::to_string(self.ru_maxrss).c_str());
        QVERIFY2(children.ru_maxrss < 256 * 1024, std::to_string(children.ru_maxrss).c_str());
    }

    // Without a cache folder the thumbnail still shows.
    void unwritableCacheStillShows() {
        DialogDataFolder data("no-cache-folder");
        fs::remove(data.thumbs());
        writePaper(data.papers() / "Red.png", 64, 64, Qt::red);
        TThumbCont thumb;
        QVERIFY(MakeThumbnail("Red.png", 0, thumb));
        QCOMPARE(centreOfPicture(thumb), qRgb(255, 0, 0));
    }
};

QTEST_MAIN(PaperThumbnails)
#include "qt_paper_thumbnails.moc"
