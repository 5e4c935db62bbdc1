// Draws the images of the dialog window's frame: the four rounded corners of the black border
// round the main preview (14 x 16 each) and the banner tile, an engraved hatch whose strokes
// swell toward the banner's foot, as the filter's own strokes swell with the picture. Each is
// drawn at four times its size and scaled down by area averaging.
//
//   window_images <output folder>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>

#include "oversampled_png.h"

namespace {

bool write(const QString& folder, const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
    return writeOversampledPng("window_images", folder, name, w, h, draw);
}

constexpr int kCornerW = 14, kCornerH = 16;
constexpr double kRadius = 10;

// One corner of a black rounded rectangle: (left, top) say which corner of the image the round
// part takes.
void corner(QPainter& p, bool left, bool top) {
    // A rounded rectangle twice the corner's size, placed so that only its corner falls inside.
    const QRectF whole(left ? 0 : -kCornerW, top ? 0 : -kCornerH, 2.0 * kCornerW, 2.0 * kCornerH);
    QPainterPath path;
    path.addRoundedRect(whole, kRadius, kRadius);
    p.fillPath(path, Qt::black);
}

constexpr int kBannerW = 96, kBannerH = 40;

void banner(QPainter& p) {
    p.fillRect(QRectF(0, 0, kBannerW, kBannerH), QColor(0x2A, 0x2E, 0x35));
    // Strokes at 45 degrees, 6 pixels apart across the tile's width (96 is a multiple), each drawn
    // as a band whose width grows from the top to the foot.
    const QColor ink(0x3A, 0x40, 0x4A);
    constexpr double kStep = 6;
    for (double start = -kBannerH; start < kBannerW + kBannerH; start += kStep) {
        QPainterPath stroke;
        constexpr int kSegments = 20;
        for (int i = 0; i <= kSegments; ++i) {
            const double y = kBannerH * i / kSegments;
            const double half = 0.25 + 1.1 * (y / kBannerH);
            const double x = start + y;
            if (i == 0) stroke.moveTo(x - half, y);
            else stroke.lineTo(x - half, y);
        }
        for (int i = kSegments; i >= 0; --i) {
            const double y = kBannerH * i / kSegments;
            const double half = 0.25 + 1.1 * (y / kBannerH);
            stroke.lineTo(start + y + half, y);
        }
        stroke.closeSubpath();
        // The tile repeats sideways: strokes leaving one edge come back at the other.
        p.fillPath(stroke, ink);
        p.fillPath(stroke.translated(-kBannerW, 0), ink);
        p.fillPath(stroke.translated(kBannerW, 0), ink);
    }
    // A warm hairline along the foot, where the banner meets the window.
    p.fillRect(QRectF(0, kBannerH - 1, kBannerW, 1), QColor(0xB8, 0x8A, 0x4A));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_images <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    ok &= write(folder, "PreviewBorderLT", kCornerW, kCornerH, [](QPainter& p) { corner(p, true, true); });
    ok &= write(folder, "PreviewBorderRT", kCornerW, kCornerH, [](QPainter& p) { corner(p, false, true); });
    ok &= write(folder, "PreviewBorderRB", kCornerW, kCornerH, [](QPainter& p) { corner(p, false, false); });
    ok &= write(folder, "PreviewBorderLB", kCornerW, kCornerH, [](QPainter& p) { corner(p, true, false); });
    ok &= write(folder, "banner_middle", kBannerW, kBannerH, banner);
    return ok ? 0 : 1;
}
