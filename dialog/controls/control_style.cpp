/*
 * Builds the dialog's two shared fonts and draws the common push-button bezel and arrow head from
 * the ControlStyle constants. It also builds the column with shared margins and the Cancel/OK row
 * used by the small windows.
 */
#include "control_style.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace ControlStyle {

namespace {
// A pixel size, not a point size, so the text matches the pixel metrics the controls use.
QFont sizedFont(int pixels) {
    QFont font;  // the application's family
    font.setPixelSize(pixels);
    return font;
}
}  // namespace

QFont smallFont() { return sizedFont(kSmallFontPixels); }

QFont regularFont() { return sizedFont(kRegularFontPixels); }

void drawBezel(QPainter& painter, const QRectF& rect, bool highlighted, bool hovered, bool enabled) {
    // save and restore keep the caller's pen, brush and render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the 1-pixel border on pixel centres, inside rect.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QRgb fill = kSurface, border = kControlBorder;
    // Priority runs disabled, then pressed, then hover. A disabled bezel keeps the normal border.
    if (!enabled) {
        fill = kSurfaceDisabled;
    } else if (highlighted) {
        fill = kSurfacePressed;
        border = kControlBorderHover;
    } else if (hovered) {
        fill = kSurfaceHover;
        border = kControlBorderHover;
    }
    // A hairline shadow under the bezel lifts it off the page.
    if (enabled && !highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 18));
        // The shadow is the same shape, shifted down one pixel at low alpha. It is drawn first, so
        // the bezel covers all of it except the bottom edge.
        painter.drawRoundedRect(r.translated(0, 1), kCornerRadius, kCornerRadius);
    }
    painter.setPen(QPen(color(border), 1.0));
    painter.setBrush(color(fill));
    painter.drawRoundedRect(r, kCornerRadius, kCornerRadius);
    painter.restore();
}

void drawArrow(QPainter& painter, const QRectF& rect, bool up, const QColor& arrowColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = rect.center();
    // The head is 7 pixels wide. When it points up, the apex is 2.2 above the centre and the base
    // is 1.1 below it; pointing down mirrors this.
    const qreal w = 3.5, h = 2.2;
    QPainterPath path;
    if (up) {
        path.moveTo(c.x() - w, c.y() + h / 2);
        path.lineTo(c.x(), c.y() - h);
        path.lineTo(c.x() + w, c.y() + h / 2);
    } else {
        path.moveTo(c.x() - w, c.y() - h / 2);
        path.lineTo(c.x(), c.y() + h);
        path.lineTo(c.x() + w, c.y() - h / 2);
    }
    painter.setPen(QPen(arrowColor, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

QVBoxLayout* smallWindowColumn(QWidget* window, int spacing) {
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(spacing);
    return column;
}

QHBoxLayout* okCancelRow(QWidget* cancel, QWidget* ok) {
    auto* buttons = new QHBoxLayout;
    // The stretch pushes both buttons to the right end, and OK is added last so it sits rightmost.
    // The row has no parent until the caller adds it to a layout.
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    return buttons;
}

}  // namespace ControlStyle
