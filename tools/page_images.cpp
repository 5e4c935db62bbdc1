// Draws the small images of the settings pages and the layer tabs: the ink tools (eyedropper,
// colour picker, remove), the eyedropper cursor, the width-link toggle and the layer delete cross.
// Each is drawn at four times its size and scaled down by area averaging, so edges are clean at
// one pixel per point.
//
//   page_images <output folder>
#include <QColor>
#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cstdio>
#include <functional>

#include "oversampled_png.h"

namespace {

// The looks of one image: passive, under the pointer, disabled.
enum class Look { Passive, Active, Disabled };

// Maps each look to its grey: darkest under the pointer, palest when disabled.
QColor inkOf(Look look) {
    switch (look) {
        case Look::Passive: return QColor(86, 88, 94);
        case Look::Active: return QColor(28, 30, 36);
        case Look::Disabled: return QColor(176, 177, 180);
    }
    // Reached only if `look` holds a value outside the three enumerators; it returns a default,
    // invalid QColor.
    return {};
}

bool write(const QString& folder, const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
    // Passes this tool's name so a failed save is reported as coming from page_images.
    return writeOversampledPng("page_images", folder, name, w, h, draw);
}

// A pipette lying from its tip at (tx, ty) up and to the right; length along the axis.
void pipette(QPainter& p, QPointF tip, float length, const QColor& ink, const QColor& glass) {
    // The translate and rotate below are undone by restore, so the caller's painter keeps its
    // transform.
    p.save();
    p.translate(tip);
    // With y pointing down, a -45 degree turn makes the local +x axis point up and to the right.
    p.rotate(-45);
    // The shape is laid out on a 20-unit axis (tube 0 to 11, collar to 12.9, bulb to 19.6), so `u`
    // stretches it to `length`; for 19.5, u is 0.975 and the bulb ends near 19.1.
    const float u = length / 20.0f;
    QPainterPath tube;
    // The tube is a triangle that widens from the tip to 3.2u across at 11u.
    tube.moveTo(0, 0);
    tube.lineTo(11 * u, -1.6 * u);
    tube.lineTo(11 * u, 1.6 * u);
    tube.closeSubpath();
    p.setPen(QPen(ink, 1.0 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(glass);
    p.drawPath(tube);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(10.5 * u, -3.4 * u, 2.4 * u, 6.8 * u), 0.8 * u, 0.8 * u);  // collar
    p.drawRoundedRect(QRectF(12.4 * u, -2.4 * u, 7.2 * u, 4.8 * u), 2.4 * u, 2.4 * u);  // bulb
    p.restore();
}

void drawEyedropper(QPainter& p, Look look) {
    const QColor ink = inkOf(look);
    QColor glass = look == Look::Disabled ? QColor(236, 236, 238) : QColor(250, 250, 252);
    // At 45 degrees a 19.5 axis covers about 13.8 pixels each way, so from (3.2, 16.8) it ends
    // near (17.0, 3.0), inside the 20 x 20 image.
    pipette(p, QPointF(3.2, 16.8), 19.5f, ink, glass);
}

// The cursor: the pipette with a white halo so it reads on any colour; its tip is the hot spot
// (0, 15).
void drawCursor(QPainter& p) {
    p.save();
    // Halo: the same shape, thicker, in white.
    QPainterPath shape;
    p.translate(1.0, 15.0);
    p.rotate(-45);
    // The outline reaches 20.5 units along the axis; scaled by 0.8 that is 16.4, about 11.6 pixels
    // each way at 45 degrees, so it fits the 16 x 16 image.
    p.scale(0.8, 0.8);
    shape.moveTo(0, 0);
    shape.lineTo(11, -1.9);
    shape.lineTo(11, -3.5);
    shape.lineTo(13, -3.5);
    shape.lineTo(13, -2.5);
    shape.lineTo(18.5, -2.5);
    // The arc starts at the top of its box, (18.5, -2.5), and sweeps 180 degrees clockwise through
    // (20.5, 0) to the bottom, rounding the bulb's end.
    shape.arcTo(QRectF(16.5, -2.5, 4, 5), 90, -180);
    shape.lineTo(13, 2.5);
    shape.lineTo(13, 3.5);
    shape.lineTo(11, 3.5);
    shape.lineTo(11, 1.9);
    shape.closeSubpath();
    // The pen width scales with the painter, so the 2.6 white stroke spreads 1.3 units past the
    // outline; the 1.0 dark stroke drawn next covers only 0.5, leaving a white rim.
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(shape);
    // Drawn after the halo so the dark body lies on top of it; the other order would hide the
    // body.
    p.setPen(QPen(QColor(20, 20, 24), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(20, 20, 24));
    p.drawPath(shape);
    p.restore();
}

void drawPicker(QPainter& p, Look look) {
    const QPointF c(10, 10);
    const double r = 7.2;
    QConicalGradient hue(c, 0);
    const double saturation = look == Look::Active ? 0.95 : 0.72;
    // Seven stops for six hues: stop 6 repeats hue 0, so the wheel closes without a seam where 360
    // meets 0 degrees.
    for (int i = 0; i <= 6; ++i) {
        QColor stop = QColor::fromHsvF((i % 6) / 6.0, saturation, look == Look::Active ? 0.98 : 0.92);
        // Disabled replaces every stop with one grey, so the wheel becomes a flat grey disc.
        if (look == Look::Disabled) stop = QColor(200, 200, 203);
        hue.setColorAt(i / 6.0, stop);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(hue);
    p.drawEllipse(c, r, r);
    // White fading to clear from the centre, so hues are strongest at the rim.
    QRadialGradient white(c, r);
    white.setColorAt(0, QColor(255, 255, 255, 235));
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(white);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(inkOf(look), 1.0));
    p.drawEllipse(c, r + 0.3, r + 0.3);
}

void drawRemove(QPainter& p, Look look) {
    const QColor ink = inkOf(look);
    // An ink swatch ...
    p.setPen(QPen(ink, 1.0));
    p.setBrush(look == Look::Disabled ? QColor(226, 226, 228) : QColor(168, 172, 182));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    // ... with a minus badge over its corner.
    const QColor badge = look == Look::Active    ? QColor(206, 52, 44)
                         : look == Look::Passive ? QColor(178, 74, 66)
                                                 : QColor(196, 196, 198);
    p.setPen(QPen(Qt::white, 1.4));
    p.setBrush(badge);
    // Centre 13.5 with radius 5 reaches 18.5, inside the 20-pixel image; the white pen parts the
    // badge from the swatch.
    p.drawEllipse(QPointF(13.5, 13.5), 5.0, 5.0);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.0, 13.5), QPointF(16.0, 13.5));
}

// Two chain links, joined or pulled apart.
void drawLink(QPainter& p, bool linked, const QColor& ink) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (linked) {
        // The links span y 2 to 13 and 11 to 22, overlapping by 2 so they read as joined.
        p.drawRoundedRect(QRectF(4.0, 2.0, 6.0, 11.0), 3.0, 3.0);
        p.drawRoundedRect(QRectF(4.0, 11.0, 6.0, 11.0), 3.0, 3.0);
        return;
    }
    // Pulled apart, they span 1 to 10 and 14 to 23, leaving a 4-unit gap that the two short ticks
    // below mark.
    p.drawRoundedRect(QRectF(4.0, 1.0, 6.0, 9.0), 3.0, 3.0);
    p.drawRoundedRect(QRectF(4.0, 14.0, 6.0, 9.0), 3.0, 3.0);
    p.setPen(QPen(ink, 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.0, 11.2), QPointF(4.0, 12.0));
    p.drawLine(QPointF(12.0, 11.2), QPointF(10.0, 12.0));
}

void drawCross(QPainter& p, bool hover) {
    // The red disc is drawn first so the white cross lands on top of it.
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(196, 58, 48));
        p.drawEllipse(QPointF(8.5, 8.5), 6.5, 6.5);
    }
    p.setPen(QPen(hover ? QColor(255, 255, 255) : QColor(196, 196, 196), 1.6, Qt::SolidLine, Qt::RoundCap));
    // The cross runs from 6 to 11, centred on 8.5, the middle of the 17 x 17 image and of the
    // disc.
    p.drawLine(QPointF(6.0, 6.0), QPointF(11.0, 11.0));
    p.drawLine(QPointF(11.0, 6.0), QPointF(6.0, 11.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_images <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Each write is still attempted after a failure; the exit code is 1 if any failed, 2 for bad
    // usage.
    bool ok = true;
    const struct {
        const char* suffix;
        Look look;
    } looks[] = {{"", Look::Passive}, {"act", Look::Active}, {"disable", Look::Disabled}};
    for (const auto& l : looks) {
        const QByteArray name = QByteArray("eyedrop") + l.suffix + "_t";
        // The lambda holds `l` by reference; this is sound because the write helper calls `draw`
        // before it returns.
        ok &= write(out, name.constData(), 20, 20, [&](QPainter& p) { drawEyedropper(p, l.look); });
    }
    ok &= write(out, "eyedropPNG", 16, 16, drawCursor);
    const struct {
        const char* name;
        Look look;
    } tools[] = {{"Pas", Look::Passive}, {"Act", Look::Active}, {"Dis", Look::Disabled}};
    for (const auto& t : tools) {
        ok &= write(out, (QByteArray("Picker_") + t.name).constData(), 20, 20, [&](QPainter& p) { drawPicker(p, t.look); });
        ok &= write(out, (QByteArray("Remove_") + t.name).constData(), 20, 20, [&](QPainter& p) { drawRemove(p, t.look); });
    }
    const struct {
        const char* name;
        bool linked;
        // The links take their colours from this table rather than from inkOf.
        QColor ink;
    } links[] = {
        {"links_unlink", false, QColor(128, 130, 136)},   {"links_unlinkact", false, QColor(40, 42, 48)},
        {"links_unlinkmask", false, QColor(192, 193, 196)}, {"links_linkpas", true, QColor(44, 104, 196)},
        {"links_link", true, QColor(16, 70, 160)},         {"links_linkmask", true, QColor(176, 190, 212)},
    };
    for (const auto& l : links) ok &= write(out, l.name, 14, 24, [&](QPainter& p) { drawLink(p, l.linked, l.ink); });
    ok &= write(out, "krest_def", 17, 17, [](QPainter& p) { drawCross(p, false); });
    ok &= write(out, "krest_nav", 17, 17, [](QPainter& p) { drawCross(p, true); });
    return ok ? 0 : 1;
}
