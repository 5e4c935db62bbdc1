// The eyedropper on a screen picture of the test's own: the ink follows the pointer live, a
// release away from the three no-pick buttons stores the colour under the last movement, and every
// other ending (a release over one of the buttons, Escape, the window going away) gives the ink
// back its colour from before, whatever the nesting of the buttons in the window.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "dialog/views/eyedropper.h"
#include "dialog/views/screen_capture.h"
#include "tests/dialog_pages/screen_source_guard.h"

namespace {

// A screen of four coloured quadrants at a known place in global coordinates.
class PictureSource : public ScreenSource {
public:
    explicit PictureSource(QRect geometry) : geometry_(geometry) {}
    QImage grabScreen() override {
        QImage image(geometry_.size(), QImage::Format_RGB32);
        const int w = image.width(), h = image.height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, x < w / 2 ? (y < h / 2 ? qRgb(200, 10, 20) : qRgb(10, 190, 30))
                                               : (y < h / 2 ? qRgb(30, 40, 210) : qRgb(x % 256, y % 256, 77)));
        ++grabs;
        return image;
    }
    QRect geometry() const override { return geometry_; }
    int grabs = 0;

private:
    QRect geometry_;
};

// A window whose three no-pick buttons sit in containers at different depths and offsets.
struct Window {
    QWidget top;
    QWidget* tools;
    QWidget* bottomRow;
    QPushButton* eyeDrop;
    QPushButton* chooseColor;
    QPushButton* cancel;
    QPushButton* other;
    Window() {
        top.setGeometry(140, 90, 500, 400);
        tools = new QWidget(&top);
        tools->setGeometry(210, 40, 200, 80);
        eyeDrop = new QPushButton(QStringLiteral("drop"), tools);
        eyeDrop->setGeometry(10, 20, 40, 30);
        chooseColor = new QPushButton(QStringLiteral("pick"), tools);
        chooseColor->setGeometry(60, 20, 40, 30);
        bottomRow = new QWidget(&top);
        bottomRow->setGeometry(30, 330, 440, 60);
        cancel = new QPushButton(QStringLiteral("Cancel"), bottomRow);
        cancel->setGeometry(300, 15, 80, 30);
        other = new QPushButton(QStringLiteral("other"), &top);
        other->setGeometry(20, 20, 80, 30);
        top.show();
    }
};

const TPalItem kBefore{1, 2, 3, 0};

}  // namespace

class EyedropperTest : public QObject {
    Q_OBJECT
    TPalItem ink_{};
    QList<TPalItem> stored_;

    Eyedropper* makeRun(Window& w) {
        // Qt sends no movement to where the pointer already is: start from a spot of its own.
        moveTo(&w.top, QPoint(1, 1));
        auto reader = OpenGLScreenReaderQm3::create();
        if (!reader) return nullptr;
        Eyedropper::Ink ink{[this] { return ink_; }, [this](const TPalItem& c) { ink_ = c; },
                            [this](const TPalItem& c) { stored_ << c; }};
        auto* run = new Eyedropper(std::move(reader), {w.eyeDrop, w.chooseColor, w.cancel}, ink,
                                   QCursor(Qt::CrossCursor), &w.top);
        run->start();
        return run;
    }
    static void moveTo(QWidget* over, QPoint local) { QTest::mouseMove(over, local); }
    static bool same(const TPalItem& a, const TPalItem& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

private slots:
    void init() {
        ink_ = kBefore;
        stored_.clear();
    }

    void releaseDecidesWhetherTheColourIsStored_data() {
        QTest::addColumn<int>("target");  // 0 free area, 1 eyedropper, 2 choose colour, 3 Cancel
        QTest::addColumn<bool>("stores");
        QTest::newRow("free area stores the sampled colour") << 0 << true;
        QTest::newRow("eyedropper button: nothing stored") << 1 << false;
        QTest::newRow("choose-colour button: nothing stored") << 2 << false;
        QTest::newRow("Cancel in the bottom row: nothing stored") << 3 << false;
    }
    void releaseDecidesWhetherTheColourIsStored() {
        QFETCH(int, target);
        QFETCH(bool, stores);
        PictureSource source(QRect(0, 0, 1000, 800));
        SourceGuard guard(&source);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        Eyedropper* run = makeRun(w);
        QVERIFY(run);
        QSignalSpy finished(run, &Eyedropper::finished);

        // Over the window's left part: global x 140 + 20..100 lies in the red quadrant.
        moveTo(&w.top, QPoint(30, 200));
        QVERIFY(same(ink_, TPalItem{200, 10, 20, 0}));
        // Over the right part of the window (global x > 500): the blue quadrant, live.
        moveTo(&w.top, QPoint(420, 150));
        QVERIFY(same(ink_, TPalItem{30, 40, 210, 0}));
        QCOMPARE(source.grabs, 1);  // one snapshot for the whole run

        QWidget* over[] = {&w.top, w.eyeDrop, w.chooseColor, w.cancel};
        const QPoint at = target == 0 ? QPoint(420, 150) : QPoint(5, 5);
        moveTo(over[target], at);
        QVERIFY(same(ink_, TPalItem{30, 40, 210, 0}));  // a button area samples nothing
        QTest::mouseClick(over[target], Qt::LeftButton, {}, at);

        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), stores);
        QVERIFY(!run->isRunning());
        if (stores) {
            QCOMPARE(stored_.size(), 1);
            QVERIFY(same(stored_.at(0), TPalItem{30, 40, 210, 0}));
            QVERIFY(same(ink_, TPalItem{30, 40, 210, 0}));
        } else {
            QVERIFY(stored_.isEmpty());
            QVERIFY(same(ink_, kBefore));  // the ink has its colour back
        }
        delete run;
    }

    void otherEndingsGiveTheInkBack_data() {
        QTest::addColumn<int>("ending");  // 0 Escape, 1 the window hides, 2 the window closes
        QTest::newRow("Escape") << 0;
        QTest::newRow("window hidden") << 1;
        QTest::newRow("window closed") << 2;
    }
    void otherEndingsGiveTheInkBack() {
        QFETCH(int, ending);
        PictureSource source(QRect(0, 0, 1000, 800));
        SourceGuard guard(&source);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        Eyedropper* run = makeRun(w);
        QVERIFY(run);
        QSignalSpy finished(run, &Eyedropper::finished);
        moveTo(&w.top, QPoint(30, 200));
        QVERIFY(same(ink_, TPalItem{200, 10, 20, 0}));
        if (ending == 0) QTest::keyClick(&w.top, Qt::Key_Escape);
        if (ending == 1) w.top.hide();
        if (ending == 2) w.top.close();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(stored_.isEmpty());
        QVERIFY(same(ink_, kBefore));
        QVERIFY(!QGuiApplication::overrideCursor());
        delete run;
    }

    void theRunTakesEveryClickAndOffScreenKeepsTheSample() {
        PictureSource source(QRect(0, 0, 600, 450));  // the window reaches past the picture's edge
        SourceGuard guard(&source);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        QSignalSpy clicked(w.other, &QPushButton::clicked);
        Eyedropper* run = makeRun(w);
        QVERIFY(run);
        moveTo(&w.top, QPoint(30, 60));
        QVERIFY(same(ink_, TPalItem{200, 10, 20, 0}));
        moveTo(&w.top, QPoint(480, 380));  // global (620, 470): off the picture
        QVERIFY(same(ink_, TPalItem{200, 10, 20, 0}));
        QTest::mousePress(w.other, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(run->isRunning());  // a press alone ends nothing
        QTest::mouseRelease(w.other, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!run->isRunning());
        QCOMPARE(stored_.size(), 1);
        QVERIFY(same(stored_.at(0), TPalItem{200, 10, 20, 0}));
        // After the run the button works again.
        QTest::mouseClick(w.other, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        delete run;
    }

    void aSourceWithoutPictureMakesNoReader() {
        struct Empty : ScreenSource {
            QImage grabScreen() override { return {}; }
            QRect geometry() const override { return {}; }
        } empty;
        SourceGuard guard(&empty);
        QVERIFY(!OpenGLScreenReaderQm3::create());
    }

    // Where the desktop gives nothing, the program's own windows stand in for the screen.
    void ownWindowsStandInForTheScreen() {
        QWidget window;
        window.setGeometry(50, 60, 120, 80);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(12, 140, 230));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage screen = DesktopScreenSource::ownWindows(QRect(0, 0, 400, 300));
        QCOMPARE(screen.size(), QSize(400, 300));
        QCOMPARE(QColor(screen.pixel(window.mapToGlobal(QPoint(60, 40)))), QColor(12, 140, 230));
        QCOMPARE(QColor(screen.pixel(10, 10)), QColor(128, 128, 128));
    }
};

QTEST_MAIN(EyedropperTest)
#include "qt_eyedropper.moc"
