/*
 * Draws the preview's frame and the banner strip from resource images, converting the design's
 * y-up rectangles to Qt's through rectFromYUp. The frame puts four corner images at the widget's
 * corners and fills the rest black; the banner repeats one image from the left edge, each tile
 * resting on the widget's bottom.
 */
#include "window_decorations.h"

#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "dialog/y_up.h"

// For "banner_middle" the path is ":/images/banner_middle.png"; a name not in the resources yields
// a null image.
QImage dialogImage(const char* name) {
    return QImage(QStringLiteral(":/images/") + QString::fromLatin1(name) + QStringLiteral(".png"));
}

RoundBorderQm3::RoundBorderQm3(QWidget* parent) : QWidget(parent) { Initialize(); }

void RoundBorderQm3::Initialize() {
    iLeftTop = dialogImage("PreviewBorderLT");
    iRightTop = dialogImage("PreviewBorderRT");
    iRightBottom = dialogImage("PreviewBorderRB");
    iLeftBottom = dialogImage("PreviewBorderLB");
}

void RoundBorderQm3::paintEvent(QPaintEvent*) {
    // The design's geometry is y-up: corners of 14 x 16 at the four corners, black between.
    constexpr int kCornerW = 14, kCornerH = 16;
    const int w = width(), h = height();
    QPainter painter(this);
    auto corner = [&](const QImage& image, int x, int y) {
        if (!image.isNull())
            painter.drawImage(rectFromYUp(x, y, kCornerW, kCornerH, h), image, QRect(0, 0, kCornerW, kCornerH));
    };
    // In a 100 x 50 widget the top-left corner at y-up (0, 34) becomes Qt's (0, 0, 14, 16).
    corner(iLeftTop, 0, h - kCornerH);
    corner(iRightTop, w - kCornerW, h - kCornerH);
    corner(iRightBottom, w - kCornerW, 0);
    corner(iLeftBottom, 0, 0);
    // The five rectangles cover everything but the corners, so the black never paints over a
    // corner image.
    QPainterPath fill;
    fill.addRect(rectFromYUp(kCornerW, h - kCornerH, w - 2 * kCornerW, kCornerH, h));  // top edge
    fill.addRect(rectFromYUp(kCornerW, 0, w - 2 * kCornerW, kCornerH, h));             // bottom edge
    fill.addRect(rectFromYUp(0, kCornerH, kCornerW, h - 2 * kCornerH, h));             // left edge
    fill.addRect(rectFromYUp(w - kCornerW, kCornerH, kCornerW, h - 2 * kCornerH, h));  // right edge
    fill.addRect(rectFromYUp(kCornerW, kCornerH, w - 2 * kCornerW, h - 2 * kCornerH, h));  // centre
    painter.fillPath(fill, Qt::black);
}

TileableImgQm3::TileableImgQm3(QWidget* parent) : QWidget(parent) { Initialize(); }

void TileableImgQm3::Initialize() { setImage(dialogImage("banner_middle")); }

void TileableImgQm3::setImage(const QImage& image) {
    iImg = image;
    iImgWidth = image.isNull() ? 0 : image.width();
    iImgHeight = image.isNull() ? 0 : image.height();
    // Schedules a repaint so the new tile is drawn.
    update();
}

void TileableImgQm3::paintEvent(QPaintEvent*) {
    if (iImg.isNull() || iImgWidth <= 0 || iImgHeight <= 0) return;
    QPainter painter(this);
    const int W = width();
    // The last tile is cut, not scaled; the image keeps its height.
    for (int x = 0; x < W; x += iImgWidth) {
        // With 100 points of width and a 40-point image, tiles start at 0, 40 and 80, and the last
        // is cut to 20.
        const int tile = x + iImgWidth >= W ? W - x : iImgWidth;
        painter.drawImage(rectFromYUp(x, 0, tile, iImgHeight, height()), iImg, QRect(0, 0, tile, iImgHeight));
    }
}
