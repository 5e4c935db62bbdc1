/*
 * Shows the paper list as a strip of thumbnails, four cells per page, clipped between two arrow
 * buttons, and turns pages with a timer-driven slide. LoadListImgs fills the names and one
 * thumbnail per entry, drops every entry whose thumbnail cannot be made, and sets the page count.
 * ConstructL must already have made the arrows for EnableNextPrev to enable or disable them. The
 * arrows start a turn that moveStrip advances on each tick while DrawThumbs reads its progress.
 * Mouse events map the pointer to a page cell through cellAt and pick a paper, then emit
 * paperPicked.
 */
#include "filmstrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "dialog/controls/my_img_button.h"
#include "engine/presets/parameter_record.h"
#include "engine/presets/preset_lists.h"
#include "engine/render/paper.h"
#include "engine/render/texture_loader.h"
#include "host/host_utilities.h"

namespace {

const QColor kPlaceholderFill(128, 128, 128);
const QColor kPlaceholderLine(170, 170, 170);

}  // namespace

// Mouse tracking delivers moves with no button held, so the hovered cell follows the pointer.
MyFilmstripQm3::MyFilmstripQm3(QWidget* parent) : QWidget(parent) {
    setFixedSize(iWidth, iHeight);
    setMouseTracking(true);
    myTimer.setInterval(kPageTurnTickMs);
    connect(&myTimer, &QTimer::timeout, this, &MyFilmstripQm3::moveStrip);
}

MyFilmstripQm3::~MyFilmstripQm3() {
    // Stopped before the thumbnails are cleared, so no later tick turns a page over an emptied
    // strip.
    myTimer.stop();
    ReleaseAll();
}

void MyFilmstripQm3::ConstructL() {
    // A second call does nothing, so the arrows are never made twice.
    if (iPrevBtn) return;
    // Each arrow spans the full height at one end; the cell area between them is iWidth less both
    // arrows, which is exactly kCellsPerPage cells of DefThumbBmpWidth + 2.
    iPrevBtn = CreateImgControl(0, 0, kArrowWidth, iHeight, this, ImgButtonType::Push, true);
    iPrevBtn->SetImages("PrevPallettePas", "PrevPalletteNav", "PrevPallettePas", "PrevPalletteDis");
    iPrevBtn->setToolTip(QStringLiteral("View previous preset thumbnails"));
    connect(iPrevBtn, &MyImgButtonQm3::actionSent, this, &MyFilmstripQm3::PrevBtnCheck);
    iNextBtn = CreateImgControl(iWidth - kArrowWidth, 0, kArrowWidth, iHeight, this, ImgButtonType::Push, true);
    iNextBtn->SetImages("NextPallettePos", "NextPalletteNav", "NextPallettePos", "NextPalletteDis");
    iNextBtn->setToolTip(QStringLiteral("View more thumbnails"));
    connect(iNextBtn, &MyImgButtonQm3::actionSent, this, &MyFilmstripQm3::NextBtnCheck);
    iScrollLeft = kArrowWidth;
    iScrollTop = 0;
    iScrollWidth = iWidth - 2 * kArrowWidth;
    iScrollHeight = iHeight;
}

void MyFilmstripQm3::LoadListImgs(uint8_t kind) {
    iType = kind;
    // Whatever kind is passed, the paper list is the one loaded.
    LoadPresetsList(kListPaper);
    iStrings = PresetsListPaper;
    iN = PresetsListPaperCount;
    // Hover, page and press state are reset, because indices from the old list may not exist in
    // the new one.
    iCurrent = -1;
    iCurPage = 0;
    isClicked = false;
    iThumbs.clear();
    // With an empty list there are zero pages, so EnableNextPrev disables both arrows (0 > 0 and 0
    // < -1 are both false).
    if (iN <= 0) {
        iN = 0;
        iNPages = 0;
        EnableNextPrev();
        update();
        return;
    }
    iThumbs.resize(size_t(iN));
    // i advances only on success. On failure the entry leaves the shared list and its slot leaves
    // iThumbs, so the same i then names the next entry, and iN is read back from the list's count.
    for (int32_t i = 0; i < iN;) {
        if (RasterImage(i)) {
            ++i;
            continue;
        }
        DeleteIndexFromList(PresetsListPaper, &PresetsListPaperCount, i);
        iThumbs.erase(iThumbs.begin() + i);
        iN = PresetsListPaperCount;
    }
    // Ceiling division: 9 entries give (9 + 3) / 4 = 3 pages, and 8 give 2.
    iNPages = (iN + kCellsPerPage - 1) / kCellsPerPage;
    EnableNextPrev();
    update();
}

bool MyFilmstripQm3::RasterImage(int32_t index) {
    // Out-of-range indices, missing names and missing slots are refused. The paper colour comes
    // from the record, or is white (0xFFFFFF) when there is no record.
    if (index < 0 || index >= iN || !iStrings || !iStrings[index] || size_t(index) >= iThumbs.size()) return false;
    return MakeThumbnail(iStrings[index], gParams ? gParams->PrCr : 0xFFFFFF, iThumbs[size_t(index)]);
}

bool MyFilmstripQm3::ReRasterSolid() {
    // Only entry 1 is checked for "Solid", so at least two entries and two thumbnails are needed.
    if (iN < 2 || !iStrings || !IsSolidEntry(iStrings[1]) || iThumbs.size() < 2) return false;
    TBmpColor bitmap;
    DrawSolid(bitmap, gParams ? gParams->PrCr : 0xFFFFFF);
    iThumbs[1].hBmpToImage(bitmap, false);
    update();
    return true;
}

void MyFilmstripQm3::ReleaseAll() {
    myTimer.stop();
    // Clearing isMoved and the thumbnails leaves DrawThumbs nothing to draw.
    isMoved = 0;
    iThumbs.clear();
}

const TThumbCont* MyFilmstripQm3::thumb(int32_t index) const {
    return index >= 0 && size_t(index) < iThumbs.size() ? &iThumbs[size_t(index)] : nullptr;
}

const char* MyFilmstripQm3::entry(int32_t index) const {
    return index >= 0 && index < iN && iStrings ? iStrings[index] : nullptr;
}

void MyFilmstripQm3::EnableNextPrev() {
    // Prev is enabled past the first page and Next before the last; with one page or none, both
    // are disabled.
    if (iPrevBtn) iPrevBtn->setEnabled(iCurPage > 0);
    if (iNextBtn) iNextBtn->setEnabled(iCurPage < iNPages - 1);
}

void MyFilmstripQm3::startPageTurn(int8_t direction) {
    // A click during a turn is ignored, so each click moves exactly one page.
    if (isMoved != 0) return;
    isMoved = direction;
    xMove = 0;
    myTimer.start();
}

void MyFilmstripQm3::NextBtnCheck() { startPageTurn(1); }

void MyFilmstripQm3::PrevBtnCheck() { startPageTurn(-1); }

void MyFilmstripQm3::moveStrip() {
    if (isMoved == 0) return;
    // Each 30 ms tick adds 10, so xMove reaches 100 after ten ticks and the eleventh ends the
    // turn. iCurPage changes only then, and is clamped to the page range.
    if (xMove >= 100) {
        myTimer.stop();
        if (isMoved > 0)
            iCurPage = std::min(iCurPage + 1, std::max(iNPages - 1, 0));
        else
            iCurPage = std::max(iCurPage - 1, 0);
        EnableNextPrev();
        isMoved = 0;
    } else {
        xMove += 10;
    }
    update();
}

int32_t MyFilmstripQm3::cellAt(int x, int y) {
    // Both edges are inclusive. x at the right edge gives (4 × cell width) / cell width = 4, which
    // is clamped to cell 3.
    const int left = kArrowWidth, right = kArrowWidth + kCellsPerPage * (DefThumbBmpWidth + 2);
    if (x < left || x > right || y < 0 || y > DefThumbBmpHeight + 2) return -1;
    return std::min((x - left) / (DefThumbBmpWidth + 2), kCellsPerPage - 1);
}

void MyFilmstripQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawThumbs(painter);
}

void MyFilmstripQm3::DrawThumbs(QPainter& painter) {
    if (iThumbs.empty()) return;
    painter.save();
    // The clip keeps sliding thumbnails from painting over the arrows.
    painter.setClipRect(QRect(iScrollLeft, iScrollTop, iScrollWidth, iScrollHeight));
    int32_t first = iCurPage * kCellsPerPage;
    float offset = 0;
    int32_t shown = kCellsPerPage;
    if (isMoved != 0) {
        // The slide eases out along the square root of its progress.
        const float t = kCellsPerPage * std::sqrt(xMove / 100.0f);
        const int32_t k = int32_t(t);
        const float f = (t - float(k)) * float(iThumbWidth);
        // One extra cell fills the gap the slide opens at the trailing edge.
        shown = kCellsPerPage + 1;
        if (isMoved > 0) {
            offset = -f;
            first += k;
        } else if (const int32_t j = first - k - 1; j >= 0) {
            offset = f - float(iThumbWidth);
            first = j;
        } else {
            first = 0;
        }
    }
    // Clamped to iN, so a part-filled last page draws only the entries it has.
    const int32_t last = std::min(first + shown, iN);
    for (int32_t i = first; i < last; ++i)
        DrawThumb(painter, i, int(offset) + iScrollLeft + (i - first) * iThumbWidth, i - first == iCurrent);
    painter.restore();
}

void MyFilmstripQm3::DrawThumb(QPainter& painter, int32_t index, int x, bool hovered) {
    if (index < 0 || size_t(index) >= iThumbs.size()) return;
    // A one-pixel frame: the cell is filled black when hovered, white otherwise, and the picture
    // is inset by 1.
    painter.fillRect(QRect(x, 0, iThumbWidth, iThumbHeight), hovered ? Qt::black : Qt::white);
    const TThumbCont& t = iThumbs[size_t(index)];
    if (!t.image.isNull()) {
        painter.drawImage(QRect(x + 1, 1, t.width, t.height), t.image);
        return;
    }
    // No picture: a grey tile crossed out.
    const int w = t.width > 0 ? t.width : DefThumbBmpWidth, h = t.height > 0 ? t.height : DefThumbBmpHeight;
    // The tile is drawn without antialiasing for crisp edges and the cross with it. Antialiasing
    // is switched off again afterwards, so later cells start unaliased.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kPlaceholderLine, 1));
    painter.setBrush(kPlaceholderFill);
    painter.drawRect(QRect(x + 1, 1, w - 1, h - 1));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawLine(QPointF(x + 1, 1), QPointF(x + 1 + w, h + 1));
    painter.drawLine(QPointF(x + 1, h + 1), QPointF(x + 1 + w, 1));
    painter.setRenderHint(QPainter::Antialiasing, false);
}

bool MyFilmstripQm3::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    // The paper's whole name: a long one is cut short on its thumbnail.
    auto* help = static_cast<QHelpEvent*>(event);
    // During a turn the cells are moving, so no tooltip is shown. The event is consumed in every
    // case.
    const int32_t cell = isMoved == 0 ? cellAt(help->pos().x(), help->pos().y()) : -1;
    // The page cell becomes a list index: cell 1 on page 2 is entry 9.
    const char* name = cell >= 0 ? entry(cell + iCurPage * kCellsPerPage) : nullptr;
    if (name)
        QToolTip::showText(help->globalPos(), QString::fromUtf8(WrapNoExtention(name)), this);
    else
        QToolTip::hideText();
    return true;
}

void MyFilmstripQm3::mouseMoveEvent(QMouseEvent* event) {
    // While a press is held, the hover frame stays where the press cleared it.
    if (isClicked) return;
    const QPoint p = event->position().toPoint();
    iCurrent = cellAt(p.x(), p.y());
    update();
}

void MyFilmstripQm3::leaveEvent(QEvent*) {
    iCurrent = -1;
    update();
}

void MyFilmstripQm3::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int32_t cell = cellAt(p.x(), p.y());
    // A press that is not the left button, or that falls outside the cells, is ignored. During a
    // turn a press picks nothing but still marks the press.
    if (event->button() != Qt::LeftButton || cell < 0) return;
    if (isMoved == 0) {
        const int32_t index = cell + iCurPage * kCellsPerPage;
        const char* name = entry(index);
        bool picked = name != nullptr;
        // The colour picker opens only when "Solid" is clicked and was also the last paper
        // clicked. A first click on it sets it as the paper like any other entry.
        if (name && IsSolidEntry(name) && index == iOldCurrent) {
            // A second click on "Solid": the colour of the solid paper.
            const uint32_t colour = gParams ? gParams->PrCr : 0xFFFFFF;
            // The colour is packed with red in the low byte: 0x336699 gives red 0x99, green 0x66
            // and blue 0x33.
            int16 red = int16(colour & 0xFF), green = int16(colour >> 8 & 0xFF), blue = int16(colour >> 16 & 0xFF);
            // Cancelling the picker, or having no record, leaves the record unchanged and emits
            // nothing.
            picked = gParams && PSDColorPicker(red, green, blue);
            if (picked) gParams->PrCr = uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16;
        } else if (name) {
            SetPaperFile(name);
            iOldCurrent = index;
        }
        if (picked) emit paperPicked();
    }
    iCurrent = -1;
    isClicked = true;
    update();
}

// The release puts the hover frame back on the cell under the pointer and ends the press. A
// release outside the cells leaves no cell hovered.
void MyFilmstripQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    if (const int32_t cell = cellAt(p.x(), p.y()); cell >= 0) {
        iCurrent = cell;
        update();
    }
    isClicked = false;
}
