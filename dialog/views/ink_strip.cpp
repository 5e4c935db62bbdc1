/*
 * Hit-tests, draws and edits the ink strip. HitPalette and inkCell share a 4-point border but size
 * their cells differently: W - 4 for hits, width - 9 for drawing. Both work in y-up coordinates,
 * which pass through the y_up helpers. A press either moves _iCurrentPlate or opens the picker.
 * StoreInkEdit puts the new colour into iPalette and its difference into the schema's table, then
 * clears _PaletteCreated so the palette is built again.
 */
#include "ink_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "dialog/controls/control_style.h"
#include "dialog/y_up.h"
#include "engine/presets/parameter_record.h"
#include "host/host_utilities.h"


int HitPalette(int x, int y, int width, int height, int inkCount) {
    // W and H are the right and top bounds inside a 4-point border. For example, width 100 and 4
    // inks give W = 92 and a 22-point cell: x = 50 is int(46 / 22) = ink 2, and x = 92 gives 4,
    // which is clamped to ink 3.
    const int W = width - 8, H = height - 8;
    if (x < 4 || x > W || y < 4 || y > H) return -1;
    if (inkCount <= 0) return -1;
    const float cell = float(W - 4) / float(inkCount);
    // The negated test also rejects NaN, not only a zero or negative cell width.
    if (!(cell > 0.0f)) return -1;
    const int ink = int(float(x - 4) / cell);
    return ink < inkCount ? ink : inkCount - 1;
}

InkCell inkCell(int i, int width, int height, int inkCount) {
    // Each bezel is one point wider than its cell, so neighbouring faces overlap by a point. For
    // example, width 100 and 4 inks give a cell of 22.75, with ink 1's bezel at x = 26.75. Callers
    // pass a positive count; DrawPalette passes 1 to 4.
    const float cell = float(width - 9) / float(inkCount);
    const float x = 4.0f + float(i) * cell;
    const int faceHeight = height - 8;
    // Both are given from the bottom up: the face 4 points above the bottom, the swatch 8.
    const int faceTop = rectFromYUp(0, 4, 0, faceHeight, height).y();
    const int swatchTop = rectFromYUp(0, 8, 0, faceHeight - 9, height).y();
    return {QRectF(x, faceTop, cell + 1.0f, faceHeight), QRectF(x + 3.0f, swatchTop, cell - 5.0f, faceHeight - 9)};
}

int inkTableCount(int colorSchema) {
    switch (colorSchema) {
        case ColorSchemaOneInk:
        case ColorSchemaPalette:
        case ColorSchemaCMYK: return 4;
        case ColorSchemaRGB: return 3;
        default: return 0;
    }
}

bool StoreInkEdit(int ink, const TPalItem& colour) {
    if (!gParams) return false;
    const int schema = gParams->ClSt;
    // Refused: no record, a schema numbered past ColorSchemaOriginal, or an ink outside the
    // palette or past four.
    if (schema > ColorSchemaOriginal || ink < 0 || ink >= _iNPal || ink >= 4) return false;
    // An ink beyond what its schema's table holds (RGB holds three) is not one to store; original
    // colours have no table and only show the ink.
    if (schema != ColorSchemaOriginal && ink >= inkTableCount(schema)) return false;
    int32_t* table = nullptr;
    // For one ink the base stays black, so the table holds the colour itself.
    TPalItem base{0, 0, 0, 0};  // the one ink is its own difference from black
    switch (schema) {
        case ColorSchemaOneInk: table = gParams->PaletteColorADD; break;
        case ColorSchemaPalette:
            table = gParams->PaletteColorADD;
            base = iPaletteStored[ink];
            break;
        case ColorSchemaCMYK:
            table = gParams->PaletteCMYKADD;
            base = iPaletteCMYKStored[ink];
            break;
        case ColorSchemaRGB:
            table = gParams->PaletteRGBADD;
            base = iPaletteRGBStored[ink];
            break;
        default: break;  // original colours: the ink shows until the palette is rebuilt
    }
    // The ink shows its new colour at once in every schema, alpha 0.
    iPalette[ink] = TPalItem{colour.r, colour.g, colour.b, 0};
    if (table) {
        // Each ink has three ints in the table. The difference is signed: red 200 over a base of
        // 255 stores -55.
        table[3 * ink + 0] = int32_t(colour.r) - int32_t(base.r);
        table[3 * ink + 1] = int32_t(colour.g) - int32_t(base.g);
        table[3 * ink + 2] = int32_t(colour.b) - int32_t(base.b);
    }
    // Marking the palette stale makes the builder rebuild it from base plus difference.
    _PaletteCreated = 0;
    return true;
}

InkStripButton::InkStripButton(QWidget* parent) : MyImgButtonQm3(parent) {
    setType(ImgButtonType::InkPalette);
    setMouseTracking(true);
}

int InkStripButton::inkAt(QPointF position) const {
    // A pixel row is known by its lower edge.
    const QPoint p = pointFromYUp(int(std::floor(position.x())), int(std::floor(position.y())) + 1, height());
    return HitPalette(p.x(), p.y(), width(), height(), _iNPal);
}

void InkStripButton::DrawPalette(QPainter& painter) {
    const int n = _iNPal;
    if (n <= 0 || n > 4) return;
    // With no record, the strip is drawn as for one ink.
    const int schema = gParams ? int(gParams->ClSt) : int(ColorSchemaOneInk);
    const bool original = schema == ColorSchemaOriginal;
    // No ink is marked selected while the strip is disabled or shows original colours. Hover
    // marking applies only while iState() is 0.
    const int selected = original || !isEnabled() ? -1 : _iCurrentPlate;
    const bool pointerInside = iState() == 0;
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < n; ++i) {
        const InkCell cell = inkCell(i, width(), height(), n);
        ControlStyle::drawBezel(painter, cell.bezel, i == selected, pointerInside && i == iCurPal, isEnabled());
        const QRect swatch = cell.swatch.toRect();
        if (original) {
            // The picture's own colours: a neutral checkerboard in place of an ink.
            for (int y = 0; y < swatch.height(); y += 6)
                for (int x = 0; x < swatch.width(); x += 6) {
                    // 6-point squares alternate between 255 and 204 grey; the last row and column
                    // are cut to the swatch.
                    const int grey = ((x / 6 + y / 6) % 2 == 0) ? 255 : 204;
                    painter.fillRect(QRect(swatch.x() + x, swatch.y() + y, std::min(6, swatch.width() - x),
                                           std::min(6, swatch.height() - y)),
                                     QColor(grey, grey, grey));
                }
            continue;
        }
        const TPalItem& ink = iPalette[i];
        painter.fillRect(swatch, QColor(ink.r, ink.g, ink.b));
        const bool marked = i == selected || (pointerInside && i == iCurPal);
        painter.setPen(QPen(marked ? Qt::black : Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // Shrinking by one keeps the 1-pixel outline inside the swatch. It is black on the
        // selected or hovered ink, white otherwise.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
}

void InkStripButton::inkMove(QMouseEvent* event) {
    const int ink = inkAt(event->position());
    // A move outside every ink keeps the last hovered ink and only repaints.
    if (ink >= 0) {
        iCurPal = ink;
        iLastInd = ink;
    }
    update();
}

void InkStripButton::inkPress(QMouseEvent* event) {
    // Both flags are reset on each press. A plain click on another ink selects it and returns
    // without opening the picker.
    iColorChanged = false;
    iDontSendAction = false;
    const int ink = inkAt(event->position());
    if (ink < 0) return;
    if (!(event->modifiers() & Qt::ControlModifier) && ink != _iCurrentPlate) {
        _iCurrentPlate = ink;
        setHighlighted(true);
        update();
        return;
    }
    // A second click on the selected ink, or Ctrl on any: the colour picker, and the selection
    // stays where it was.
    iDontSendAction = true;
    // The picker edits int16 copies, which are clamped back to 0..255 before storing. On success
    // the action is sent with iColorChanged set; on cancel nothing is stored or sent.
    int16 r = iPalette[ink].r, g = iPalette[ink].g, b = iPalette[ink].b;
    if (PSDColorPicker(r, g, b)) {
        StoreInkEdit(ink, TPalItem{uint8_t(std::clamp<int>(r, 0, 255)), uint8_t(std::clamp<int>(g, 0, 255)),
                                   uint8_t(std::clamp<int>(b, 0, 255)), 0});
        iColorChanged = true;
        iDontSendAction = false;
        sendAction();
        update();
    } else {
        iDontSendAction = false;
    }
}
