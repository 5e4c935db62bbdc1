// The main preview and the navigator: zoom levels and origins, large pictures, transparency over
// the checkerboard or the layers beneath, what is read after a failed host call, the navigator's
// frame and recentring, panning and picking the pattern centre.
#include <QPushButton>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>
#include <cmath>

#include "dialog/controls/my_stepper.h"
#include "dialog/controls/my_blick.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog/views/preview_region.h"
#include "dialog_session.h"
#include "engine/platform/memory.h"
#include "engine/render/engine_state.h"
#include "engine/render/region_margin.h"
#include "host/input_step.h"
#include "host/pixmap.h"
#include "sdk/filter_utilities.h"

using qmtest::DialogSession;
using qmtest::FakeHost;

namespace {

// A preview of its own over the in-process host, without a dialog round it.
struct LoneHost {
    // Builds an all-zero picture of the given size, mode, plane count and depth, and runs the
    // parameters selector on the host. It then enters a call on the host and points gDataHandle at
    // the host's data before LockHandles runs. DialogActive is set last, so the preview code below
    // runs as if a dialog were open.
    LoneHost(int32 width, int32 height, int16 mode, int16 planes, int32 depth) {
        host.setImage(width, height, mode, planes, depth,
                      std::vector<uint16>(size_t(width) * size_t(height) * size_t(planes), 0));
        host.call(filterSelectorParameters);
        qmtest::enterCall(host);
        gDataHandle = &host.data;
        LockHandles();
        DialogActive = 1;
    }
    // Undoes the constructor in reverse: DialogActive is cleared before UnlockHandles. The globals
    // are then emptied, and ScaleF and AddScale go back to 1 and -1, so the next slot starts from
    // the same zoom state whatever this one left.
    ~LoneHost() {
        DialogActive = 0;
        UnlockHandles();
        gFilterRecord = nullptr;
        gResult = nullptr;
        gDataHandle = nullptr;
        ScaleF = 1.0f;
        AddScale = -1.0f;
    }
    // gDataHandle points into this member's data, which is why the destructor nulls it before the
    // host goes away.
    FakeHost host;
};

// The layers-beneath plane and pixmap the input step would make, for one region, and their
// release.
struct Underneath {
    // Fills the background globals for a region of w by h at the origin: an 8-bit RGB pixmap whose
    // VRect is top, left, bottom, right, and a byte plane of 3 bytes a pixel set to grey. For
    // example, (32, 16, 90) gives 1536 bytes of 90 with 96 bytes a row.
    Underneath(int32 w, int32 h, uint8_t grey) {
        _Background = new APixmap(plugInModeRGBColor, VRect{0, 0, h, w}, 3, 8);
        _Background->Allocate();
        _width = _regionWidth = w;
        _height = _regionHeight = h;
        _regionLeft = _regionTop = 0;
        _rowbytesBackground = 3 * w;
        _byteBackground = reinterpret_cast<uint8_t*>(NewPtr(size_t(3 * w * h)));
        std::memset(_byteBackground, grey, size_t(3 * w * h));
    }
    // Both globals are released; _Background is also set to null after delete.
    ~Underneath() {
        delete _Background;
        _Background = nullptr;
        disposeEngineBuffer(_byteBackground);
    }
};

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y); }

}  // namespace

// Each slot builds its own state, either a LoneHost or a DialogSession. The zoom globals AddScale,
// ScaleF and scaleFactor are shared, so every slot sets the ones it reads.
class Previews : public QObject {
    Q_OBJECT
private slots:
    // A row sets the zoom step and origin before, then the step after. It gives the divisor,
    // origin and label expected. The origin keeps the middle of the 300-wide view on the same
    // picture column. At divisor 3 with origin 50 the middle is reduced column 200, picture column
    // 600. At divisor 2 that is reduced column 300, so the origin becomes 300 - 150 = 150.
    void zoomLevelsAndOrigins_data() {
        QTest::addColumn<float>("fromAddScale");
        QTest::addColumn<float>("fromStarti");
        QTest::addColumn<float>("toAddScale");
        QTest::addColumn<float>("divisor");
        QTest::addColumn<float>("starti");
        QTest::addColumn<QString>("label");
        // A 1200 x 600 picture in a 300 x 300 view fits at divisor 4.
        QTest::newRow("the fit starts at the top left corner") << 1.0f << 60.0f << 0.0f << 4.0f << 0.0f << "25%";
        QTest::newRow("one step in from the fit: half the growth") << 0.0f << 0.0f << 1.0f << 3.0f << 50.0f << "33%";
        QTest::newRow("next step: half of 600 - 400") << 1.0f << 50.0f << 2.0f << 2.0f << 150.0f << "50%";
        QTest::newRow("100 %") << 2.0f << 150.0f << 3.0f << 1.0f << 450.0f << "100%";
        QTest::newRow("steps beyond the picture stay at 100 %") << 3.0f << 0.0f << 7.0f << 1.0f << 0.0f << "100%";
        QTest::newRow("a pan past the right edge stops at it") << 2.0f << 500.0f << 2.0f << 2.0f << 300.0f << "50%";
        QTest::newRow("a pan past the left edge stops at it") << 2.0f << -40.0f << 2.0f << 2.0f << 0.0f << "50%";
    }
    // The first SetupFilterRecordForProxy only settles the starting divisor; its origin is then
    // overwritten by fromStarti. scaleFactor is the fit divisor and stays 4 whatever AddScale is.
    void zoomLevelsAndOrigins() {
        QFETCH(float, fromAddScale);
        QFETCH(float, fromStarti);
        QFETCH(float, toAddScale);
        QFETCH(float, divisor);
        QFETCH(float, starti);
        QFETCH(QString, label);
        LoneHost lone(1200, 600, plugInModeRGBColor, 3, 8);
        MyPreviewQm3 preview;
        preview.resize(300, 300);
        preview.iWidth = preview.iHeight = preview.PreviewWidth = preview.PreviewHeight = 300;
        AddScale = fromAddScale;
        ScaleF = 1.0f;
        preview.SetupFilterRecordForProxy();
        QCOMPARE(scaleFactor, 4.0f);
        preview.Starti = fromStarti;
        AddScale = toAddScale;
        preview.SetupFilterRecordForProxy();
        QCOMPARE(ScaleF, divisor);
        QCOMPARE(preview.Starti, starti);
        // The label truncates: 100 / 3 gives 33.
        QCOMPARE(QString::asprintf("%d%%", int(100.0f / ScaleF)), label);
        // The host is asked for the region at that divisor; at 100 % it hands it in with a margin
        // around it within the picture, reduced the region alone.
        const VRect out = lone.host.big.outRect32, in = lone.host.big.inRect32;
        // The out rectangle starts at the preview origin in reduced pixels. Its width is the view,
        // or less when the reduced picture is narrower: 1200 / 3 = 400 is cut to 300.
        QCOMPARE(out.left, int32(starti));
        QCOMPARE(out.right - out.left, std::min(300, int32(1200 / divisor)));
        // Only at 100 % is the in rectangle wider than the out one. It has at least RegionMargin
        // on each side, except where the picture's edge stops it.
        if (divisor == 1.0f) {
            QVERIFY(RegionMargin(*gParams) > 0);
            QVERIFY(in.left >= 0 && in.top >= 0 && in.top <= out.top && in.right <= 1200 && in.bottom <= 600);
            QVERIFY(out.left == 0 || out.left - in.left >= RegionMargin(*gParams));
            QVERIFY(in.right == 1200 || in.right - out.right >= RegionMargin(*gParams));
        } else {
            QCOMPARE(in.left, out.left);
            QCOMPARE(in.right, out.right);
        }
        // The divisor goes to the host in 16.16 fixed point: divisor 4 gives 262144.
        QCOMPARE(lone.host.record.inputRate, Fixed(divisor * 65536));
        QCOMPARE(lone.host.record.inputPadding, int16(255));
    }

    // A value nudged up and back keeps the planes no wider than they must be; a margin that grows
    // again for the same region (a drag) grows a step beyond, so that the next steps need not
    // prepare the region again.
    void aMarginGrowsToWhatItNeedsFirstAndAStepBeyondAfter() {
        LoneHost lone(400, 300, plugInModeRGBColor, 3, 8);
        QVERIFY(gParams);
        ScaleF = 1.0f;
        // VRect order is top, left, bottom, right, so columns 120 to 220 of rows 100 to 150, far
        // enough from every edge for any margin here.
        const VRect region{100, 120, 150, 220};  // well inside the picture
        auto marginFor = [&](float emboss) {
            gParams->EmDp = emboss;
            return RegionMargin(*gParams);
        };
        // Asks for the region and returns how far the in rectangle reaches left of it, beyond
        // RegionSourceExtra.
        auto askedWith = [&](float emboss) {
            gParams->EmDp = emboss;
            RequestPreviewRegion(region, 1.0f);
            return region.left - lone.host.big.inRect32.left - RegionSourceExtra(*gParams);
        };
        const int32 plain = marginFor(10), wider = marginFor(20), widest = marginFor(40);
        QVERIFY(plain < wider && wider < widest);
        // Traced: 10 asks for plain, and 20 grows to exactly wider. Back at 10, and at 20 again,
        // wider is kept. At 40 the margin grows a second time, so it goes 8 past widest. Back at
        // 10 that is kept too.
        QCOMPARE(askedWith(10), plain);
        QCOMPARE(askedWith(20), wider);
        QCOMPARE(askedWith(10), wider);
        QCOMPARE(askedWith(20), wider);
        QCOMPARE(askedWith(40), widest + 8);
        QCOMPARE(askedWith(10), widest + 8);  // not two steps too wide: kept
    }

    // A 40000 by 8 picture in a 300 by 200 view, wider than 16-bit coordinates can hold.
    void picturesBeyond32767PixelsFitAndPan() {
        LoneHost lone(40000, 8, plugInModeRGBColor, 3, 8);
        MyPreviewQm3 preview;
        preview.resize(300, 200);
        preview.iWidth = preview.PreviewWidth = 300;
        preview.iHeight = preview.PreviewHeight = 200;
        AddScale = 0;
        preview.SetupFilterRecordForProxy();
        QCOMPARE(scaleFactor, 134.0f);  // 40000 / 300 = 133.3, up to the next whole divisor
        // The in rectangle is in reduced pixels: 40000 / 134 = 298.5, cut to 298.
        QCOMPARE(lone.host.big.inRect32.right, 40000 / 134);
        AddScale = -1;
        ScaleF = 1;
        // At 100 % an origin of 39900 is pulled back to 40000 - 300 = 39700. The in rectangle then
        // ends at the picture's right edge, with no margin past it.
        preview.Starti = 39900;
        preview.SetupFilterRecordForProxy();
        QCOMPARE(ScaleF, 1.0f);
        QCOMPARE(preview.Starti, 39700.0f);
        QCOMPARE(lone.host.big.outRect32.left, 39700);
        QCOMPARE(lone.host.big.outRect32.right, 40000);
        QCOMPARE(lone.host.big.inRect32.right, 40000);
    }

    // Black ink with plane 3 set to alpha is laid over a checkerboard of 8-pixel cells, white 255
    // and grey 204, or over layers beneath of grey 90. Worked values: 204 * (1 - 128 / 255) =
    // 101.6, shown 101, and 90 * (1 - 128 / 255) = 44.8, shown 44.
    void transparencyShowsTheCheckerboardOrTheLayersBeneath_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("planes");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("beneath");
        QTest::addColumn<int>("starti");
        QTest::addColumn<QList<int>>("greys");  // shown grey at x = 0, 8, 16 of row 0 and x = 8 of row 8
        const int rgb = plugInModeRGBColor, cmyk = plugInModeCMYKColor, rgb16 = plugInModeRGB48, cmyk16 = plugInModeCMYK64;
        QTest::newRow("transparent: white cell at the corner") << rgb << 4 << 8 << 0 << false << 0 << QList<int>{255, 204, 255, 255};
        QTest::newRow("the checkerboard moves with the picture") << rgb << 4 << 8 << 0 << false << 8 << QList<int>{204, 255, 204, 204};
        // (1 - 128 / 255) * 255 is 126.99999 in single precision.
        QTest::newRow("half transparent over the checkerboard") << rgb << 4 << 8 << 128 << false << 0 << QList<int>{126, 101, 126, 126};
        QTest::newRow("layers beneath show instead") << rgb << 4 << 8 << 0 << true << 0 << QList<int>{90, 90, 90, 90};
        QTest::newRow("half transparent over the layers beneath") << rgb << 4 << 8 << 128 << true << 0 << QList<int>{44, 44, 44, 44};
        QTest::newRow("16-bit pictures show only the checkerboard") << rgb16 << 4 << 16 << 0 << true << 0 << QList<int>{255, 204, 255, 255};
        QTest::newRow("CMYK of four planes shows the checkerboard") << cmyk << 4 << 8 << 0 << true << 0 << QList<int>{255, 204, 255, 255};
        QTest::newRow("CMYK of five planes shows the layers beneath") << cmyk << 5 << 8 << 0 << true << 0 << QList<int>{90, 90, 90, 90};
        QTest::newRow("16-bit CMYK of five planes shows the checkerboard") << cmyk16 << 5 << 16 << 0 << true << 0 << QList<int>{255, 204, 255, 255};
        // With three planes plane 3 is never written, so the ink shows as plain black.
        QTest::newRow("three planes are shown as they are") << rgb << 3 << 8 << 0 << true << 0 << QList<int>{0, 0, 0, 0};
    }
    void transparencyShowsTheCheckerboardOrTheLayersBeneath() {
        QFETCH(int, mode);
        QFETCH(int, planes);
        QFETCH(int, depth);
        QFETCH(int, alpha);
        QFETCH(bool, beneath);
        QFETCH(int, starti);
        QFETCH(QList<int>, greys);
        LoneHost lone(64, 32, int16(mode), int16(planes), depth);
        MyPreviewQm3 preview;
        preview.resize(32, 16);
        preview.iWidth = preview.PreviewWidth = 32;
        preview.iHeight = preview.PreviewHeight = 16;
        preview.Starti = float(starti);
        // The region is 16 rows by 32 columns starting at column starti, matching the 32 by 16
        // view.
        RequestPreviewRegion(VRect{0, starti, 16, starti + 32}, 1.0f);
        // Black ink at the given transparency in every pixel of the out buffer.
        FilterRecord& fr = lone.host.record;
        QVERIFY(fr.outData);
        for (int32 y = 0; y < 16; ++y)
            for (int32 x = 0; x < 32; ++x)
                for (int p = 0; p < planes; ++p) {
                    const int value = p == 3 ? alpha : 0;
                    // Byte offset of plane p at (x, y): the row times outRowBytes, plus the sample
                    // index times the bytes in a sample.
                    const size_t i = size_t(y) * size_t(fr.outRowBytes) + size_t(x * planes + p) * (depth == 16 ? 2 : 1);
                    if (depth == 16) {
                        // 16-bit samples run on a scale to 32768: alpha 128 becomes 16448.
                        const uint16 v = uint16(value * 32768 / 255);
                        std::memcpy(static_cast<uint8_t*>(fr.outData) + i, &v, 2);
                    } else {
                        static_cast<uint8_t*>(fr.outData)[i] = uint8_t(value);
                    }
                }
        std::unique_ptr<Underneath> under;
        // The background matches the region size only in the rows that ask for layers beneath.
        if (beneath) under = std::make_unique<Underneath>(32, 16, 90);
        preview.RasterBuffer();
        const QImage& shown = preview.bitmap();
        QCOMPARE(shown.size(), QSize(32, 16));
        const QPoint points[] = {{0, 0}, {8, 0}, {16, 0}, {8, 8}};
        for (int i = 0; i < 4; ++i) {
            const QRgb p = at(shown, points[i].x(), points[i].y());
            // Green is not compared; red and blue must both equal the expected grey.
            QCOMPARE(qRed(p), greys[i]);
            QCOMPARE(qBlue(p), greys[i]);
        }
    }

    void nothingIsReadOfAMissingOrShortOutBuffer_data() {
        QTest::addColumn<bool>("noBuffer");
        QTest::newRow("no out buffer") << true;
        QTest::newRow("rows shorter than the rectangle") << false;
    }
    // The host's out buffer is either absent or far shorter than a 32 by 16 rectangle of 4 bytes a
    // pixel. The background is made for an 8 by 4 region. The bitmap must still be 32 by 16 with
    // its last pixel black, that is, nothing was read into it.
    void nothingIsReadOfAMissingOrShortOutBuffer() {
        QFETCH(bool, noBuffer);
        LoneHost lone(64, 32, plugInModeRGBColor, 4, 8);
        MyPreviewQm3 preview;
        preview.iWidth = preview.PreviewWidth = 32;
        preview.iHeight = preview.PreviewHeight = 16;
        RequestPreviewRegion(VRect{0, 0, 16, 32}, 1.0f);
        std::vector<uint8_t> shortRow(16 * 4, 200);
        FilterRecord& fr = lone.host.record;
        if (noBuffer) {
            fr.outData = nullptr;
        } else {
            fr.outData = shortRow.data();
            // 4 bytes a row over 16 rows fills exactly the 64-byte vector.
            fr.outRowBytes = 4;  // one pixel a row where the rectangle has 32
        }
        Underneath under(8, 4, 90);  // a background made for a smaller region
        preview.RasterBuffer();
        QCOMPARE(preview.bitmap().size(), QSize(32, 16));
        QCOMPARE(preview.bitmap().pixel(31, 15), qRgb(0, 0, 0));
        // shortRow is destroyed before lone, so the record must not keep pointing into it.
        fr.outData = nullptr;
    }

    // A 1400 by 600 picture with the main preview at divisor 3. The navigator draws the main
    // region as a frame of inverted pixels over its own picture.
    void theNavigatorFramesTheMainRegion() {
        DialogSession session(1400, 600);
        session.run([&](dialogmainQm3& c) {
            DialogSession::fixPreviewSize(c, QSize(360, 400));
            MyPreviewQm3& main = *c.iPreview;
            MyPreviewQm3& nav = *c.iPreview1;
            c.FitPressed();
            c.PlusPressed();  // divisor 3: the region is part of the picture
            QCOMPARE(ScaleF, 3.0f);
            const QImage framed = nav.bitmap();
            // The same picture without the frame.
            QImage plain(nav.PreviewWidth, nav.PreviewHeight, QImage::Format_RGB888);
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x) {
                    const uint8_t* s = _Preview1RGB + (size_t(plain.height() - 1 - y) * plain.width() + x) * 3;
                    plain.setPixel(x, y, qRgb(s[2], s[1], s[0]));
                }
            // Main preview origins are reduced pixels; times ScaleF they become picture pixels,
            // and times ScaleS navigator pixels.
            const float k = nav.ScaleS * ScaleF;
            const int x0 = int(main.Starti * k), y0 = int(main.Startj * k);
            const int x1 = std::min(int(main.PreviewWidth * k + x0), plain.width() - 1);
            const int y1 = std::min(int(main.PreviewHeight * k + y0), plain.height() - 1);
            auto inverted = [&](int x, int y) {
                const QRgb a = framed.pixel(x, y), b = plain.pixel(x, y);
                return qRed(a) == 255 - qRed(b) && qGreen(a) == 255 - qGreen(b) && qBlue(a) == 255 - qBlue(b);
            };
            QVERIFY(x1 > x0 + 2 && y1 > y0 + 2);
            QVERIFY(inverted((x0 + x1) / 2, y0));
            QVERIFY(inverted(x0, (y0 + y1) / 2));
            QVERIFY(inverted((x0 + x1) / 2, y1));
            // The corner lies on two edges of the frame, and two inversions give the original
            // back.
            QCOMPARE(framed.pixel(x0, y0), plain.pixel(x0, y0));  // inverted twice
            // The far corner is left as it is.
            QCOMPARE(framed.pixel(x1, y1), plain.pixel(x1, y1));  // not reached
            QCOMPARE(framed.pixel((x0 + x1) / 2, (y0 + y1) / 2), plain.pixel((x0 + x1) / 2, (y0 + y1) / 2));

            // The main origin counts reduced pixels: it stays within the picture at this divisor.
            main.Starti = 10000;
            // Redrawing the navigator pulls the main origin in: 1400 / 3 = 466 reduced columns,
            // less the view's width.
            nav.RasterBuffer();
            QCOMPARE(main.Starti, float(1400 / 3 - main.PreviewWidth));
            c.iOKBtn->click();
        });
    }

    // A 1500 by 600 picture shown at 100 %.
    void aClickInTheNavigatorRecentresTheMainPreview() {
        DialogSession session(1500, 600);
        session.run([&](dialogmainQm3& c) {
            MyPreviewQm3& main = *c.iPreview;
            MyPreviewQm3& nav = *c.iPreview1;
            QCOMPARE(ScaleF, 1.0f);
            // A click at the middle of the navigator's picture puts the picture's middle in view.
            const QPoint origin = nav.imageOrigin();
            // A click at the navigator's middle makes the main origin about 750 less half the
            // view. The host is then asked for the region from that column.
            QTest::mouseClick(&nav, Qt::LeftButton, {}, origin + QPoint(nav.PreviewWidth / 2, nav.PreviewHeight / 2));
            const float midX = 750 - main.PreviewWidth / 2.0f;
            QVERIFY(std::fabs(main.Starti - midX) <= 4);
            QCOMPARE(session.host.big.outRect32.left, int32(main.Starti));
            // A click at the far right corner stops at the picture's edge.
            QTest::mouseClick(&nav, Qt::LeftButton, {}, origin + QPoint(nav.PreviewWidth - 1, nav.PreviewHeight - 1));
            QCOMPARE(main.Starti, float(1500 - main.PreviewWidth));
            QCOMPARE(session.host.big.inRect32.right, 1500);
            // The frame shows where the region went, not where the click was.
            const float k = nav.ScaleS * ScaleF;
            const int x0 = int(main.Starti * k), y0 = int(main.Startj * k);
            const QImage framed = nav.bitmap();
            // Two rows below the frame's top, so on its left edge and not its corner, but no lower
            // than the last row.
            const int y = std::min(y0 + 2, framed.height() - 1);
            const uint8_t* s = _Preview1RGB + (size_t(framed.height() - 1 - y) * framed.width() + x0) * 3;
            QCOMPARE(framed.pixel(x0, y), qRgb(255 - s[2], 255 - s[1], 255 - s[0]));
            // s[-3] to s[-1] are the pixel to the left, in B, G, R order, and it is shown
            // unchanged.
            QCOMPARE(framed.pixel(x0 - 1, y), qRgb(s[-1], s[-2], s[-3]));
            c.iOKBtn->click();
        });
    }

    // A drag of 30 by 20 screen pixels up and left moves the origin 30 by 20 the other way. The
    // release point alone sets the result; the move between only passes through.
    void dragPansTheMainPreview() {
        DialogSession session(1500, 1200);
        session.run([&](dialogmainQm3& c) {
            MyPreviewQm3& main = *c.iPreview;
            const QPoint from(main.width() / 2, main.height() / 2);
            QTest::mousePress(&main, Qt::LeftButton, {}, from);
            QTest::mouseMove(&main, from + QPoint(-15, -10));
            QTest::mouseRelease(&main, Qt::LeftButton, {}, from + QPoint(-30, -20));
            QCOMPARE(main.Starti, 30.0f);
            QCOMPARE(main.Startj, 20.0f);
            QCOMPARE(session.host.big.outRect32.left, 30);
            QCOMPARE(session.host.big.outRect32.top, 20);
            c.iOKBtn->click();
        });
    }

    // On a 64 by 48 picture the stored centre is a percentage from the middle, with y growing
    // upward. Picture pixel (48, 36) gives (48 - 32) / 32 * 100 = 50 and (24 - 36) / 24 * 100 =
    // -50.
    void pickingThePatternCentre_data() {
        QTest::addColumn<int>("how");  // 0 Ctrl-click, 1 right-click, 2 drag back to the start, 3 on the Noise page
        QTest::addColumn<int>("layerState");
        QTest::addColumn<QPoint>("atPicture");  // picture pixel clicked
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("layer");
        QTest::addColumn<float>("cnx");
        QTest::addColumn<float>("cny");
        QTest::newRow("Ctrl-click at the middle") << 0 << 0 << QPoint(32, 24) << true << 0 << 0.0f << 0.0f;
        QTest::newRow("right-click at the top left") << 1 << 0 << QPoint(0, 0) << true << 0 << -100.0f << 100.0f;
        QTest::newRow("on Layer Two it is layer two's") << 0 << 2 << QPoint(48, 36) << true << 1 << 50.0f << -50.0f;
        QTest::newRow("a drag back to its start stores nothing") << 2 << 0 << QPoint(16, 12) << false << 0 << 0.0f << 0.0f;
        QTest::newRow("not on the Noise page") << 3 << 0 << QPoint(16, 12) << false << 0 << 0.0f << 0.0f;
    }
    void pickingThePatternCentre() {
        QFETCH(int, how);
        QFETCH(int, layerState);
        QFETCH(QPoint, atPicture);
        QFETCH(bool, stored);
        QFETCH(int, layer);
        QFETCH(float, cnx);
        QFETCH(float, cny);
        DialogSession session(64, 48);
        session.record().L2Ex = 1;
        // crossAt starts at -1, so a cross that was never read cannot match a stored centre of 0.
        float centre[2][2] = {}, crossAt[2] = {-1, -1}, padAt[2] = {};
        session.run([&](dialogmainQm3& c) {
            MyPreviewQm3& main = *c.iPreview;
            // Layer state 2 picks layer two, whose centre is index 1 in the record.
            c.iLayersUI->set_m_StateEngraving(uint8_t(layerState));
            if (how == 3) c.iTabView->setCurrentIndex(1);
            main.SetDrawCrossHair(1);
            // The pick measures from the picture's corner as the design places it.
            const QPoint at = QPoint((main.iWidth - main.PreviewWidth) / 2, (main.iHeight - main.PreviewHeight) / 2) + atPicture;
            // Ctrl is held throughout; the pointer goes 6 pixels out and comes back before
            // release.
            if (how == 2) {
                QTest::mousePress(&main, Qt::LeftButton, Qt::ControlModifier, at);
                QTest::mouseMove(&main, at + QPoint(6, 6));
                QTest::mouseMove(&main, at);
                QTest::mouseRelease(&main, Qt::LeftButton, Qt::ControlModifier, at);
            } else {
                QTest::mouseClick(&main, how == 1 ? Qt::RightButton : Qt::LeftButton,
                                  how == 1 ? Qt::KeyboardModifiers{} : Qt::ControlModifier, at);
            }
            for (int l = 0; l < 2; ++l) {
                centre[l][0] = session.record().layer[l].CnX;
                centre[l][1] = session.record().layer[l].CnY;
            }
            // The cross and the centre pad show the stored centre, whether the pick stored one or not.
            crossAt[0] = _fCenterX;
            crossAt[1] = _fCenterY;
            // The centre pad is read only off the Noise page; padAt stays 0 otherwise, which
            // matches a centre that stays 0.
            if (how != 3) c.SCenterPos->GetCrossHairValues(padAt[0], padAt[1]);
            c.iOKBtn->click();
        });
        QCOMPARE(centre[layer][0], stored ? cnx : 0.0f);
        QCOMPARE(centre[layer][1], stored ? cny : 0.0f);
        // Only the other layer's x is checked to stay untouched.
        QCOMPARE(centre[1 - layer][0], 0.0f);
        QCOMPARE(crossAt[0], centre[layer][0]);
        QCOMPARE(crossAt[1], centre[layer][1]);
        // The pad keeps y with the opposite sign of the stored centre.
        QVERIFY(std::fabs(padAt[0] - centre[layer][0]) < 0.01f && std::fabs(padAt[1] + centre[layer][1]) < 0.01f);
    }

    // A 64 by 48 picture fits the view at divisor 1. Fit and no zoom both leave 100 % with both
    // step buttons disabled.
    void aSmallPictureSitsInTheMiddleWithBothZoomButtonsOff() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            MyPreviewQm3& main = *c.iPreview;
            QCOMPARE(scaleFactor, 1.0f);
            for (int step = 0; step < 2; ++step) {
                if (step == 0)
                    c.FitPressed();
                else
                    c.NoZoomPressed();
                QVERIFY(!c.iPlusBtn->isEnabled());
                QVERIFY(!c.iMinusBtn->isEnabled());
                QCOMPARE(c.iScaleLabel->text(), QStringLiteral("100%"));
            }
            QCOMPARE(main.bitmap().size(), QSize(64, 48));
            const QPoint origin = main.imageOrigin();
            // Horizontally the picture is centred from the left. Vertically it is centred from the
            // bottom, which differs by a row when the gap is odd: a height of 101 gives 101 - 26 -
            // 48 = 27, not 26.
            QCOMPARE(origin, QPoint((main.width() - 64) / 2, main.height() - (main.height() - 48) / 2 - 48));
            const QImage shown = main.grab().toImage();
            // Two pixels left of the picture the widget shows black ground.
            QCOMPARE(shown.pixel(origin.x() - 2, origin.y() + 10), qRgb(0, 0, 0));
            QCOMPARE(shown.pixel(origin.x() + 10, origin.y() + 10), main.bitmap().pixel(10, 10));
            c.iOKBtn->click();
        });
    }

    // A side shorter than the divisor still shows one row or column, in the preview and in the
    // navigator.
    void thinPicturesShowAtLeastAPixelEachWay_data() {
        // At fit a reduced side never falls below one pixel. For 40000 by 4 in 360 by 200, 40000 /
        // 360 = 111.1 rounds up to 112, giving 357 columns, and 4 / 112 becomes 1 row.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shownAtFit");
        QTest::newRow("1 x 400") << QSize(1, 400) << QSize(1, 200);
        QTest::newRow("40000 x 4") << QSize(40000, 4) << QSize(357, 1);
    }
    void thinPicturesShowAtLeastAPixelEachWay() {
        QFETCH(QSize, picture);
        QFETCH(QSize, shownAtFit);
        DialogSession session(picture.width(), picture.height());
        QSize shown, navigator;
        QRgb navigatorPixel = 0;
        session.run([&](dialogmainQm3& c) {
            DialogSession::fixPreviewSize(c, QSize(360, 200));
            c.FitPressed();
            shown = c.iPreview->bitmap().size();
            navigator = c.iPreview1->bitmap().size();
            // The pixel is read only from a non-empty bitmap; an empty one is caught by the size
            // check below.
            if (!navigator.isEmpty()) navigatorPixel = c.iPreview1->bitmap().pixel(0, 0);
            c.iOKBtn->click();
        });
        QCOMPARE(shown, shownAtFit);
        QVERIFY(navigator.width() >= 1 && navigator.height() >= 1);
        QVERIFY(qBlue(navigatorPixel) >= 64);  // the picture's own pixel, not the empty ground
    }

    void sixteenBitCmykIsReadAsCmyk() {
        // Full cyan ink: without the host's colour-space suite the fixed formula gives
        // R = 255 - trunc(255 / 1.5) = 85.
        const int32 w = 40, h = 30;
        // Channel 0 of every pixel is 0 and the other three are 32768.
        std::vector<uint16> samples(size_t(w) * h * 4, 32768);
        for (size_t i = 0; i < samples.size(); i += 4) samples[i] = 0;
        DialogSession session(w, h, samples, plugInModeCMYK64, 4, 16);
        // One target layer with the same channel values, installed on the host, so the navigator
        // reads the layer as well as the picture.
        qmtest::FakeLayers layers(session.host, 16);
        qmtest::FakeLayer target{"Cyan", true, {}, {}};
        for (int c = 0; c < 4; ++c) {
            std::vector<uint16> plane(size_t(w) * h, c == 0 ? 0 : 32768);
            target.channels.push_back(plane);
        }
        layers.addLayer(target);
        layers.target = "Cyan";
        layers.install();
        uint8_t cmykMode = 0;
        QRgb navigatorPixel = 0;
        session.run([&](dialogmainQm3& c) {
            cmykMode = _SOURCECMYKMODE;
            navigatorPixel = c.iPreview1->bitmap().pixel(c.iPreview1->PreviewWidth / 2, c.iPreview1->PreviewHeight / 2);
            c.iOKBtn->click();
        });
        // The source must be taken as CMYK, and the navigator's middle pixel must give the 85
        // traced above, with green and blue at 255.
        QCOMPARE(cmykMode, uint8_t(1));
        QCOMPARE(navigatorPixel, qRgb(85, 255, 255));
    }
};

QTEST_MAIN(Previews)
#include "qt_preview.moc"
