// The window's frame: the round border behind the main preview (black, with image corners) and
// the banner that repeats its image across, the last tile cut.
#include <QPainter>
#include <QtTest>

#include "dialog/views/window_decorations.h"

namespace {

constexpr QRgb kGround = qRgb(200, 30, 30);

// The widget drawn over a red ground, as its parent would show through it.
QImage drawnOverGround(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(kGround);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

}  // namespace

class WindowDecorations : public QObject {
    Q_OBJECT
private slots:
    void theBorderIsBlackButForItsRoundedCorners_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("black");
        // A 100 x 80 border: corners of 14 x 16, black between (top edge, bottom edge, sides, centre).
        QTest::newRow("centre") << QPoint(50, 40) << true;
        QTest::newRow("top edge") << QPoint(14, 0) << true;
        QTest::newRow("bottom edge") << QPoint(85, 79) << true;
        QTest::newRow("left edge") << QPoint(0, 16) << true;
        QTest::newRow("right edge") << QPoint(99, 63) << true;
        QTest::newRow("inside a corner's curve") << QPoint(12, 14) << true;
        QTest::newRow("outside the top left curve") << QPoint(0, 0) << false;
        QTest::newRow("outside the top right curve") << QPoint(99, 0) << false;
        QTest::newRow("outside the bottom right curve") << QPoint(99, 79) << false;
        QTest::newRow("outside the bottom left curve") << QPoint(0, 79) << false;
    }
    void theBorderIsBlackButForItsRoundedCorners() {
        QFETCH(QPoint, at);
        QFETCH(bool, black);
        RoundBorderQm3 border;
        const QImage drawn = drawnOverGround(border, QSize(100, 80));
        QCOMPARE(drawn.pixel(at) == qRgb(0, 0, 0), black);
        if (!black) QCOMPARE(drawn.pixel(at), kGround);
    }

    void theBannerRepeatsItsImageAndCutsTheLastTile_data() {
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<QList<int>>("columns");  // x positions looked at
        QTest::addColumn<QList<QRgb>>("colours");
        const QRgb left = qRgb(0, 0, 255), right = qRgb(0, 255, 0);
        // A 250-wide banner over an image 100 wide whose left half is blue and right half green:
        // tiles at 0 and 100, and at 200 one of 50 showing the image's left half.
        QTest::newRow("100 wide") << 100 << QList<int>{0, 49, 50, 99, 100, 150, 200, 249}
                                  << QList<QRgb>{left, left, right, right, left, right, left, left};
        QTest::newRow("no width draws nothing") << 0 << QList<int>{0, 125, 249}
                                                << QList<QRgb>{kGround, kGround, kGround};
    }
    void theBannerRepeatsItsImageAndCutsTheLastTile() {
        QFETCH(int, imageWidth);
        QFETCH(QList<int>, columns);
        QFETCH(QList<QRgb>, colours);
        QImage tile;
        if (imageWidth > 0) {
            tile = QImage(imageWidth, 20, QImage::Format_RGB32);
            QPainter painter(&tile);
            painter.fillRect(0, 0, imageWidth / 2, 20, QColor(0, 0, 255));
            painter.fillRect(imageWidth / 2, 0, imageWidth - imageWidth / 2, 20, QColor(0, 255, 0));
        }
        TileableImgQm3 banner;
        banner.setImage(tile);
        QCOMPARE(banner.imageWidth(), imageWidth);
        const QImage drawn = drawnOverGround(banner, QSize(250, 20));
        for (int i = 0; i < columns.size(); ++i) QCOMPARE(drawn.pixel(columns[i], 10), colours[i]);
    }

    void theDialogImagesAreThere() {
        for (const char* name : {"PreviewBorderLT", "PreviewBorderRT", "PreviewBorderRB", "PreviewBorderLB", "banner_middle"})
            QVERIFY2(!dialogImage(name).isNull(), name);
        QCOMPARE(dialogImage("PreviewBorderLT").size(), QSize(14, 16));
        QVERIFY(dialogImage("no such image").isNull());
    }
};

QTEST_MAIN(WindowDecorations)
#include "qt_window_decorations.moc"
