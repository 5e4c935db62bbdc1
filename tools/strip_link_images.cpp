// Draws the images of the paper strip's arrows and of the banner's outward links: the About
// mark, the help mark, the product mark and the new-version notice. Each is drawn at four times
// its size and scaled down by area averaging, so edges are clean at one pixel per point. Colours
// follow the dialog's look: grey ink and one blue accent on the pages, light marks on the banner.
//
//   strip_link_images <output folder>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>

#include "oversampled_png.h"

namespace {

const QColor kInk(0x5F, 0x66, 0x70);       // passive marks
const QColor kAccent(0x2F, 0x6F, 0xDE);    // marks under the pointer
const QColor kAccentLight(0x4C, 0x8A, 0xF5);
const QColor kDisabled(0xC4, 0xC9, 0xD1);
// The link marks sit on the dark banner across the top of the dialog.
const QColor kBannerInk(0xB9, 0xBF, 0xC8);
const QColor kBannerActive(0xFF, 0xFF, 0xFF);

bool write(const QString& folder, const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
    return writeOversampledPng("strip_link_images", folder, name, w, h, draw);
}

QFont uiFont(qreal pixels, int weight) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A chevron pointing left or right, centred in a w x h image; the button's bezel is drawn by the
// button itself.
void drawChevron(QPainter& p, int w, int h, bool right, const QColor& ink) {
    const qreal cx = w / 2.0, cy = h / 2.0, half = 5.0, depth = 3.2;
    QPainterPath path;
    const qreal tip = right ? cx + depth : cx - depth, back = right ? cx - depth : cx + depth;
    path.moveTo(back, cy - half);
    path.lineTo(tip, cy);
    path.lineTo(back, cy + half);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The About mark: an "i" in a ring, then the word.
void drawAbout(QPainter& p, const QColor& ink) {
    const QRectF ring(1.5, 2.5, 13, 13);
    p.setPen(QPen(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(ring.center().x(), ring.top() + 3.4), 0.95, 0.95);
    p.drawRoundedRect(QRectF(ring.center().x() - 0.8, ring.top() + 5.3, 1.6, 5.4), 0.5, 0.5);
    p.setPen(ink);
    p.setFont(uiFont(11, QFont::DemiBold));
    p.drawText(QRectF(19, 0, 40, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("About"));
}

// The help mark: a question mark in a ring.
void drawHelp(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 13, 13));
    p.setPen(ink);
    p.setFont(uiFont(10, QFont::Bold));
    p.drawText(QRectF(2.5, 2.5, 13, 13.5), Qt::AlignCenter, QStringLiteral("?"));
}

// The product mark: a seal of engraved lines (a ring of strokes that swell and thin) round a
// serif "Q".
void drawProductMark(QPainter& p, const QColor& ink) {
    const QPointF c(13, 13);
    p.setPen(QPen(ink, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 12.2, 12.2);
    for (int i = 0; i < 36; ++i) {
        const qreal a = i * M_PI / 18.0;
        const qreal swell = 0.35 + 0.45 * (0.5 + 0.5 * std::sin(3 * a));
        p.setPen(QPen(ink, swell, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() + 9.0 * std::cos(a), c.y() + 9.0 * std::sin(a)),
                   QPointF(c.x() + 11.0 * std::cos(a), c.y() + 11.0 * std::sin(a)));
    }
    QFont serif;
    serif.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
    serif.setPixelSize(15);
    serif.setWeight(QFont::Bold);
    p.setFont(serif);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, 26, 26), Qt::AlignCenter, QStringLiteral("Q"));
}

// The new-version notice: a pill with its words.
void drawNewVersion(QPainter& p, int w, int h, const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), (h - 1) / 2.0, (h - 1) / 2.0);
    p.setPen(Qt::white);
    p.setFont(uiFont(9.5, QFont::Bold));
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, QStringLiteral("New version"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: strip_link_images <output folder>\n");
        return 2;
    }
    // Text needs the GUI library's font database; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    struct Arrow {
        const char* name;
        bool right;
        QColor ink;
    };
    const Arrow arrows[] = {
        {"PrevPallettePas", false, kInk}, {"PrevPalletteNav", false, kAccent}, {"PrevPalletteDis", false, kDisabled},
        {"NextPallettePos", true, kInk},  {"NextPalletteNav", true, kAccent},  {"NextPalletteDis", true, kDisabled},
    };
    for (const Arrow& a : arrows)
        ok &= write(out, QLatin1String(a.name), 12, 24, [&](QPainter& p) { drawChevron(p, 12, 24, a.right, a.ink); });

    ok &= write(out, QStringLiteral("pelloranII_passive"), 58, 18, [](QPainter& p) { drawAbout(p, kBannerInk); });
    ok &= write(out, QStringLiteral("pelloranII_active"), 58, 18, [](QPainter& p) { drawAbout(p, kBannerActive); });
    ok &= write(out, QStringLiteral("Q3_pas"), 26, 26, [](QPainter& p) { drawProductMark(p, kBannerInk); });
    ok &= write(out, QStringLiteral("Q3_act"), 26, 26, [](QPainter& p) { drawProductMark(p, kBannerActive); });
    ok &= write(out, QStringLiteral("help_passive"), 18, 18, [](QPainter& p) { drawHelp(p, kBannerInk); });
    ok &= write(out, QStringLiteral("help_active"), 18, 18, [](QPainter& p) { drawHelp(p, kBannerActive); });
    ok &= write(out, QStringLiteral("NEwVersionPas"), 84, 14, [](QPainter& p) { drawNewVersion(p, 84, 14, kAccent); });
    ok &= write(out, QStringLiteral("NewVersionAct"), 84, 14, [](QPainter& p) { drawNewVersion(p, 84, 14, kAccentLight); });
    return ok ? 0 : 1;
}
