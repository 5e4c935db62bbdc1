// The preset list: a title header, rows of 17 pixels and a scroll bar. A row that begins with a tab
// is a folder row (folder icon, or the back arrow for ".."); any other row is a preset. The rows are
// drawn once into a picture the list scrolls over; the selected row is laid over with a blue strip.
// A click on a row selects it and acts (also when it was selected); up and down arrows move the
// selection (scrolling one row when it leaves the view) and act; the wheel and the scroll bar
// scroll. Disabled, it ignores all of that.
#pragma once

#include <QPixmap>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include "control_family.h"

namespace ListMath {
inline constexpr int kRow = 17;
// The row under a point y pixels below the top of the row area, with the rows' picture scrolled
// down by top pixels; -1 above the first row or at or below the count.
int rowAt(double y, int top, int count);
// The picture's first shown pixel row for a scroll offset 0..1.
int topFor(int scrollHeight, int clipHeight, float offset);
// How a row shows: a plain row's text at x 5; a folder row (a leading tab) its icon and the text
// after the tab at x 24, the back arrow when that text is "..".
struct RowLayout {
    enum Kind { Plain, Folder, Up } kind;
    QString text;
    int textX;
};
RowLayout rowLayout(const QString& row);
}  // namespace ListMath

class MyListQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MyListQm3(QWidget* parent = nullptr);

    // The system's folder and back-arrow icons, made once for every list.
    static void InitIcons();

    // Takes a copy of the rows, draws them and scrolls to the top; the selection is kept.
    void CreateImage(const QStringList& rows);
    void CreateImage(int count, const char* const* rows);
    void SetTitle(const QString& title);
    QString title() const { return title_; }
    // Selects without sending the action (-1 for none); selectedChanged when it changed.
    void SetSelected(int row);
    int iSelected() const { return iSelected_; }
    // Adapts to a new height, draws the rows again and returns to the top.
    void Resizing();

    int iCount() const { return int(iLines.size()); }
    // A row's name as it is drawn: cut with "…" when it is wider than the row (its tool tip then
    // shows it whole).
    QString shownText(int row) const;
    QStringList rows() const { return iLines; }
    // The picture's pixel row shown at the top (the offset mirrored while _FlipList is set).
    int imageTop() const;
    float iOffset() const { return iOffset_; }
    int iClipWidth() const { return iClipWidth_; }
    int iClipHeight() const { return iClipHeight_; }
    int iScrollHeight() const { return iScrollHeight_; }
    QScrollBar* iScroller() const { return iScroller_; }
    // The scroll bar's value as an offset 0..1.
    float scrollerValue() const;

    // Refuses while disabled.
    bool sendAction();

    QSize sizeHint() const override;

signals:
    void selectedChanged(int row);
    void actionSent();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScrollerChanged(int action);
    void setOffset(float offset);  // iOffset and the scroll bar, clamped to 0..1
    void renderRows();
    void layoutParts();

    QStringList iLines;
    QString title_;
    float iOffset_ = 0.0f;
    int iSelected_ = -1;
    int iClipWidth_ = 0, iClipHeight_ = 0, iScrollWidth_ = 0, iScrollHeight_ = 0;
    QPixmap iScrollImage;
    QPixmap iSelectImage;
    QScrollBar* iScroller_;
    bool settingScroller_ = false;
};
