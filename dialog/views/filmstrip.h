// The paper strip of the Special page: the paper list ("none", "Solid", then every paper image)
// four thumbnails at a time between two arrow buttons. The arrows turn the page with a short
// eased slide; a click on a thumbnail picks that paper, and a click on "Solid" right after
// another click on it opens the host's colour picker on the paper colour.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "paper_thumbnails.h"

class MyImgButtonQm3;

class MyFilmstripQm3 : public QWidget {
    Q_OBJECT
public:
    static constexpr int32_t kCellsPerPage = 4;
    static constexpr int32_t kArrowWidth = 20;
    static constexpr int kPageTurnTickMs = 30;

    explicit MyFilmstripQm3(QWidget* parent = nullptr);
    ~MyFilmstripQm3() override;

    // Makes the arrow buttons and the cell area.
    void ConstructL();
    // Loads the paper list and every thumbnail; papers whose image cannot be had leave the list.
    void LoadListImgs(uint8_t kind);
    // Draws the "Solid" thumbnail again from the record's paper colour; false when entry 1 is
    // not "Solid".
    bool ReRasterSolid();
    void ReleaseAll();

    bool RasterImage(int32_t index);
    void EnableNextPrev();
    void NextBtnCheck();
    void PrevBtnCheck();
    void moveStrip();

    // The cell (0 .. 3 of the page) under x in the strip, or -1 outside the cell area. The right
    // edge of the area belongs to the last cell.
    static int32_t cellAt(int x, int y);

    int32_t count() const { return iN; }
    int32_t pages() const { return iNPages; }
    int32_t currentPage() const { return iCurPage; }
    bool isPaging() const { return isMoved != 0; }
    const TThumbCont* thumb(int32_t index) const;
    const char* entry(int32_t index) const;
    MyImgButtonQm3* nextButton() const { return iNextBtn; }
    MyImgButtonQm3* prevButton() const { return iPrevBtn; }

    QSize sizeHint() const override { return QSize(iWidth, iHeight); }

signals:
    // The user picked a paper or a new solid colour: the record holds it; the pages follow and the
    // preview is rendered again.
    void paperPicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void DrawThumbs(QPainter& painter);
    void DrawThumb(QPainter& painter, int32_t index, int x, bool hovered);
    void startPageTurn(int8_t direction);

    QTimer myTimer;                 // the page turn's ticks
    char** iStrings = nullptr;      // the paper list's names (owned by the list)
    uint8_t iType = 255;            // list kind; 255 until loaded
    int32_t iN = 0;                 // entries
    int32_t iNPages = 0;            // pages: iN / 4 rounded up
    int32_t iCurrent = -1;          // the cell under the pointer (0 for the first visible), or -1
    int32_t iCurPage = 0;           // the page shown
    int32_t iOldCurrent = -2;       // list index of the last paper clicked; -2 before any click
    std::vector<TThumbCont> iThumbs;  // one per entry
    int32_t iThumbWidth = DefThumbBmpWidth + 2;
    int32_t iThumbHeight = DefThumbBmpHeight + 2;
    int32_t iWidth = kCellsPerPage * (DefThumbBmpWidth + 2) + 2 * kArrowWidth;
    int32_t iHeight = DefThumbBmpHeight + 2;
    MyImgButtonQm3* iNextBtn = nullptr;
    MyImgButtonQm3* iPrevBtn = nullptr;
    int32_t iScrollLeft = kArrowWidth;
    int32_t iScrollTop = 0;
    int32_t iScrollWidth = kCellsPerPage * (DefThumbBmpWidth + 2);
    int32_t iScrollHeight = DefThumbBmpHeight + 2;
    bool isClicked = false;         // a press in the cell area, not yet released
    int8_t isMoved = 0;             // paging: 0 still, 1 towards the next page, -1 the previous
    float xMove = 0;                // paging progress, 0 to 100
};
