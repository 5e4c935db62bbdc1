// The ink strip of the Special page: one swatch per ink of the current colour schema. A click
// selects an ink; a second click on the selected ink, or a Ctrl-click on any ink, opens the host's
// colour picker for it. Every colour edit is stored as a signed difference from the schema's base
// palette, in that schema's table of the record, so the palette builder makes the same ink again.
#pragma once

#include <QRectF>
#include <cstdint>

#include "dialog/controls/my_img_button.h"
#include "dialog/dialog_state.h"
#include "engine/render/palette.h"


// The ink under a point of a strip of width x height, y counted up from the strip's bottom: -1 for
// none. The hit cells are a little narrower than the drawn swatches; the right edge counts as the
// last ink.
int HitPalette(int x, int y, int width, int height, int inkCount);

// Ink i's button face and swatch in a strip of width x height (Qt coordinates).
struct InkCell {
    QRectF bezel;
    QRectF swatch;
};
InkCell inkCell(int i, int width, int height, int inkCount);

// How many inks the schema's difference table holds: 4 (one ink, picture inks, CMYK), 3 (RGB),
// 0 (original colours).
int inkTableCount(int colorSchema);

// Stores an edit of ink `ink`: the ink takes the colour at once, the record the difference from the
// base palette in the current schema's table, and the palette is marked for rebuilding. Nothing is
// written, and false returned, when the ink is not one of the current palette's and its table's.
bool StoreInkEdit(int ink, const TPalItem& colour);

// The strip itself: a picture button of the ink kind.
class InkStripButton : public MyImgButtonQm3 {
    Q_OBJECT
public:
    explicit InkStripButton(QWidget* parent = nullptr);

protected:
    void DrawPalette(QPainter& painter) override;
    void inkPress(QMouseEvent* event) override;
    void inkMove(QMouseEvent* event) override;

private:
    int inkAt(QPointF position) const;
};
