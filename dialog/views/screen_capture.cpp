/*
 * Captures the primary screen into an RGB32 image, one pixel per point, for reading colours at
 * global positions. When the window system hands back a blank picture, it draws the application's
 * own visible windows onto grey instead. The source is swappable through setScreenSource, and the
 * desktop source is used when none is set. OpenGLScreenReaderQm3::create grabs once, and colorAt
 * then reads pixels from that stored copy.
 */
#include "screen_capture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace {

// Not owned; while null, currentScreenSource falls back to the static desktop source.
ScreenSource* gScreenSource = nullptr;

// A picture the window system gave back but that holds nothing: some desktops answer a refused
// capture with a black or transparent picture instead of none.
bool isBlank(const QImage& image) {
    if (image.isNull()) return true;
    // Shrinking to 32 by 32 caps the check at 1024 pixel reads, whatever the screen size.
    const QImage small = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    const QRgb first = small.pixel(0, 0);
    // An opaque first pixel that is not black marks the picture as not blank at once; otherwise it
    // is blank only if every pixel equals that first one.
    if (qAlpha(first) != 0 && qRed(first) + qGreen(first) + qBlue(first) != 0) return false;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            if (small.pixel(x, y) != first) return false;
    return true;
}

}  // namespace

QRect DesktopScreenSource::geometry() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QImage DesktopScreenSource::grabScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect geometry = screen->geometry();
    QImage picture = screen->grabWindow(0).toImage();
    if (isBlank(picture)) return ownWindows(geometry);
    // One pixel per point, whatever the screen's scale.
    if (picture.size() != geometry.size())
        picture = picture.scaled(geometry.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return picture.convertToFormat(QImage::Format_RGB32);
}

QImage DesktopScreenSource::ownWindows(const QRect& screenGeometry) {
    if (screenGeometry.isEmpty()) return {};
    QImage picture(screenGeometry.size(), QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    QPainter painter(&picture);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized()) continue;
        // Positions are relative to the screen's corner; windows lying elsewhere fall outside the
        // picture and are clipped.
        const QPoint at = window->mapToGlobal(QPoint(0, 0)) - screenGeometry.topLeft();
        painter.drawPixmap(at, window->grab());
    }
    return picture;
}

ScreenSource& currentScreenSource() {
    static DesktopScreenSource desktop;
    return gScreenSource ? *gScreenSource : desktop;
}

// Returns the source it replaces, so the caller can put it back.
ScreenSource* setScreenSource(ScreenSource* source) {
    ScreenSource* previous = gScreenSource;
    gScreenSource = source;
    return previous;
}

std::unique_ptr<OpenGLScreenReaderQm3> OpenGLScreenReaderQm3::create() {
    std::unique_ptr<OpenGLScreenReaderQm3> reader(new OpenGLScreenReaderQm3(currentScreenSource()));
    // A null or failed grab yields no reader at all.
    if (!reader->readFullScreenToBuffer()) return nullptr;
    return reader;
}

bool OpenGLScreenReaderQm3::readFullScreenToBuffer() {
    QImage picture = source_.grabScreen();
    if (picture.isNull()) return false;
    mData = picture.convertToFormat(QImage::Format_RGB32);
    geometry_ = QRect(source_.geometry().topLeft(), mData.size());
    mWidth = mData.width();
    mHeight = mData.height();
    return true;
}

bool OpenGLScreenReaderQm3::colorAt(QPoint global, uint8_t& R, uint8_t& G, uint8_t& B) const {
    const QPoint p = global - geometry_.topLeft();
    // Outside the captured area it returns false and leaves R, G and B as they were.
    if (p.x() < 0 || p.y() < 0 || p.x() >= mWidth || p.y() >= mHeight) return false;
    const QRgb c = mData.pixel(p);
    R = uint8_t(qRed(c));
    G = uint8_t(qGreen(c));
    B = uint8_t(qBlue(c));
    return true;
}
