// The image makers' antialiasing: each image is drawn four times over and scaled down smoothly.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <functional>

inline constexpr int kOversample = 4;

// Draws a w x h image through `draw` (in the image's own pixel units) and writes it as
// <folder>/<name>.png; false, with a line on standard error naming `tool`, when it cannot.
inline bool writeOversampledPng(const char* tool, const QString& folder, const QString& name, int w, int h,
                                const std::function<void(QPainter&)>& draw) {
    QImage big(w * kOversample, h * kOversample, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(kOversample, kOversample);
        draw(p);
    }
    const QImage small =
        big.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    const QString path = folder + '/' + name + QStringLiteral(".png");
    if (!small.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    }
    return true;
}
