// Draws the images of the dialog's control family: "blick", the 72 x 72 picture the light pad
// shades its sphere with (the sphere's colour where no light falls): a slate-blue globe with faint
// engraved latitude and meridian lines. Drawn at four times its size and scaled down by area
// averaging.
//
//   control_images <output folder>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kOversample = 4;
constexpr int kSize = 72;

QImage blick() {
    const double s = kSize * kOversample, c = s / 2.0, r = s / 2.0;
    QImage big(kSize * kOversample, kSize * kOversample, QImage::Format_RGB32);
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    // The ground: lighter towards the middle, as a matt globe seen from the front.
    QRadialGradient ground(QPointF(c, c), r * 1.05);
    ground.setColorAt(0.0, QColor(112, 130, 158));
    ground.setColorAt(0.7, QColor(82, 98, 125));
    ground.setColorAt(1.0, QColor(56, 68, 90));
    p.fillRect(big.rect(), ground);

    // Engraved lines: latitudes every 15 degrees, meridians every 20, seen from the front.
    p.setPen(QPen(QColor(44, 54, 74, 150), 0.9 * kOversample));
    p.setBrush(Qt::NoBrush);
    const double kPi = 3.14159265358979;
    for (int lat = -75; lat <= 75; lat += 15) {
        const double y = c - r * std::sin(lat * kPi / 180.0);
        const double half = r * std::cos(lat * kPi / 180.0);
        p.drawLine(QPointF(c - half, y), QPointF(c + half, y));
    }
    for (int lon = -80; lon <= 80; lon += 20) {
        QPainterPath meridian;
        for (int lat = -90; lat <= 90; lat += 3) {
            const double x = c + r * std::cos(lat * kPi / 180.0) * std::sin(lon * kPi / 180.0);
            const double y = c - r * std::sin(lat * kPi / 180.0);
            if (lat == -90)
                meridian.moveTo(x, y);
            else
                meridian.lineTo(x, y);
        }
        p.drawPath(meridian);
    }
    p.end();
    return big.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: control_images <output folder>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/blick.png");
    if (!blick().save(path, "PNG")) {
        std::fprintf(stderr, "control_images: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
