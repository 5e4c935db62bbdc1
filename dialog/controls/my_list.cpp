/*
 * Draws a scrolling list of rows under a title header, with a vertical scroll bar on its right.
 * renderRows draws every row once into iScrollImage, iScrollHeight_ pixels tall, and builds the
 * gradient strip iSelectImage; paintEvent copies the window of that picture given by the offset
 * iOffset_ (0..1) through topFor, then multiplies the strip over the selected row. setOffset keeps
 * the offset and the scroll bar's value (0..kScale) in step, and its settingScroller_ flag keeps
 * the valueChanged handler from feeding that value back. Clicks, arrow keys, the wheel and scroll
 * bar actions all map through rowAt and topFor, and clicks and arrow keys end in sendAction.
 */
#include "my_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "control_style.h"
#include "engine/platform/system_version.h"

namespace {

constexpr int kRow = ListMath::kRow;
constexpr int kScale = 10000;  // the scroll bar's steps for an offset 0..1
constexpr int kTextEnd = 4;    // room kept between a row's text and the scroll bar

// The system's folder and back-arrow icons, made once per process (InitIcons); pixmaps exist only
// once the application does.
QPixmap& folderIcon() {
    static QPixmap _FolderIconImg;
    return _FolderIconImg;
}
QPixmap& backIcon() {
    static QPixmap _BackIconImg;
    return _BackIconImg;
}
// Set only once both icons are made, so a call made with no application leaves it false and a
// later call tries again.
bool iconsMade = false;

float clampOffset(float offset) { return std::clamp(offset, 0.0f, 1.0f); }

}  // namespace

namespace ListMath {

// Example: with the picture scrolled by 34 pixels, a point 5 pixels into the row area gives
// floor(39 / 17), row 2. A negative y gives -1 before any division.
int rowAt(double y, int top, int count) {
    if (y < 0) return -1;
    const int row = int(std::floor((top + y) / kRow));
    return row >= 0 && row < count ? row : -1;
}

// Example: a 170-pixel picture in an 85-pixel view at offset 0.5 starts at trunc(42.5), pixel 42.
// When the rows fit, renderRows makes both heights equal, so the top is 0 for any offset.
int topFor(int scrollHeight, int clipHeight, float offset) {
    return int(std::trunc(double(scrollHeight - clipHeight) * double(offset)));
}

RowLayout rowLayout(const QString& row) {
    // Only the first character is tested, and a folder row's text drops that tab. Only the exact
    // text ".." is the back arrow; "..." is an ordinary folder.
    if (!row.startsWith(QLatin1Char('\t'))) return {RowLayout::Plain, row, 5};
    const QString name = row.mid(1);
    return {name == QLatin1String("..") ? RowLayout::Up : RowLayout::Folder, name, 24};
}

}  // namespace ListMath

void MyListQm3::InitIcons() {
    // A list made before the application exists leaves the icons null, and renderRows then draws
    // folder rows without icons.
    if (iconsMade || !qApp) return;
    QStyle* style = QApplication::style();
    folderIcon() = style->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16);
    backIcon() = style->standardIcon(QStyle::SP_FileDialogToParent).pixmap(16, 16);
    iconsMade = true;
}

MyListQm3::MyListQm3(QWidget* parent) : QWidget(parent), iScroller_(new QScrollBar(Qt::Vertical, this)) {
    setFocusPolicy(Qt::StrongFocus);
    setFont(ControlStyle::smallFont());
    InitIcons();
    iScroller_->setRange(0, kScale);
    iScroller_->setSingleStep(1);
    iScroller_->setEnabled(false);
    // The filter sends wheel events over the scroll bar to the list's own wheelEvent.
    iScroller_->installEventFilter(this);
    // actionTriggered covers the arrows and the groove (ScrollerChanged); valueChanged covers
    // dragging the knob.
    connect(iScroller_, &QScrollBar::actionTriggered, this, &MyListQm3::ScrollerChanged);
    connect(iScroller_, &QScrollBar::valueChanged, this, [this](int value) {
        if (settingScroller_) return;
        // A disabled list puts the scroll bar back to its own offset.
        if (!isEnabled()) return setOffset(iOffset_);  // a disabled list keeps its place
        iOffset_ = float(value) / kScale;  // the knob
        update();
    });
    // layoutParts comes first because renderRows sizes the picture from the clip sizes it sets.
    layoutParts();
    renderRows();
}

QSize MyListQm3::sizeHint() const { return {200, kRow + 10 * kRow}; }

float MyListQm3::scrollerValue() const { return float(iScroller_->value()) / kScale; }

bool MyListQm3::sendAction() {
    if (!isEnabled()) return false;
    emit actionSent();
    return true;
}

void MyListQm3::layoutParts() {
    const int sw = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, iScroller_);
    // The row picture is as wide as the view; a widget narrower than the scroll bar gives 0 rather
    // than a negative width.
    iClipWidth_ = iScrollWidth_ = std::max(0, width() - sw);
    // The row area is everything below the header row.
    iClipHeight_ = std::max(0, height() - kRow);
    iScroller_->setGeometry(iClipWidth_, kRow, sw, iClipHeight_);
}

void MyListQm3::CreateImage(int count, const char* const* rows) {
    QStringList copy;
    // A null array gives no rows, and a null entry gives an empty row.
    for (int i = 0; rows && i < count; ++i) copy << QString::fromUtf8(rows[i] ? rows[i] : "");
    CreateImage(copy);
}

void MyListQm3::CreateImage(const QStringList& rows) {
    iLines = rows;  // our own copy: the caller's names may go
    renderRows();
}

void MyListQm3::renderRows() {
    const int count = iCount();
    // The picture is never shorter than the view, so topFor never yields a negative top.
    iScrollHeight_ = std::max(count * kRow, iClipHeight_);
    const bool scrolls = count * kRow > iClipHeight_;
    iScroller_->setEnabled(scrolls);
    // Nothing to scroll: an empty groove, not a knob that could not move.
    iScroller_->setRange(0, scrolls ? kScale : 0);
    // A knob in proportion to the part shown.
    const double shown = iScrollHeight_ > 0 ? double(iClipHeight_) / iScrollHeight_ : 1.0;
    // The page step makes pageStep / (kScale + pageStep) equal the shown share. Example: 85 of 170
    // pixels shown gives 0.5 and a step of 10000. The 1e-6 floor avoids dividing by zero as the
    // share nears 1, and the step stays at least 1.
    iScroller_->setPageStep(scrolls ? std::max(1, int(kScale * shown / std::max(1e-6, 1.0 - shown))) : kScale);
    // Every new drawing returns to the top; the selection is left as it was.
    setOffset(0.0f);

    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels and at least 1 by 1, so an empty or zero-width list still has a
    // picture to paint from.
    iScrollImage = QPixmap(QSize(std::max(1, iScrollWidth_), std::max(1, iScrollHeight_)) * dpr);
    iScrollImage.setDevicePixelRatio(dpr);
    iScrollImage.fill(Qt::white);
    {
        QPainter painter(&iScrollImage);
        painter.setFont(font());
        painter.setPen(ControlStyle::color(ControlStyle::kText));
        for (int k = 0; k < count; ++k) {
            const int y = kRow * k;
            const ListMath::RowLayout row = ListMath::rowLayout(iLines[k]);
            if (row.kind != ListMath::RowLayout::Plain) {
                const QPixmap& icon = row.kind == ListMath::RowLayout::Up ? backIcon() : folderIcon();
                // A missing icon is skipped and the text still starts after the icon's place.
                if (!icon.isNull()) painter.drawPixmap(QRect(5, y, 16, 16), icon);
            }
            painter.drawText(QRect(row.textX, y, iScrollWidth_ - row.textX, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                             shownText(k));
        }
    }

    iSelectImage = QPixmap(QSize(std::max(1, iScrollWidth_), kRow) * dpr);
    iSelectImage.setDevicePixelRatio(dpr);
    {
        // A 45-degree gradient spanning the strip corner to corner.
        const double w = iScrollWidth_, h = kRow, along = (w + h) / 2.0;
        QLinearGradient gradient(QPointF(0, h), QPointF(along, h - along));
        gradient.setColorAt(0.0, QColor::fromRgbF(0.3f, 0.7f, 1.0f));
        gradient.setColorAt(0.35, QColor::fromRgbF(0.3f, 0.6f, 1.0f));
        gradient.setColorAt(0.77, QColor::fromRgbF(0.2f, 0.2f, 1.0f));
        gradient.setColorAt(1.0, QColor::fromRgbF(0.0f, 0.4f, 1.0f));
        QPainter painter(&iSelectImage);
        painter.fillRect(QRectF(0, 0, w, h), gradient);
    }
    update();
}

QString MyListQm3::shownText(int row) const {
    if (row < 0 || row >= iCount()) return {};
    const ListMath::RowLayout layout = ListMath::rowLayout(iLines[row]);
    // A name wider than its row ends in an ellipsis; the tool tip holds it whole.
    return fontMetrics().elidedText(layout.text, Qt::ElideRight, std::max(0, iScrollWidth_ - layout.textX - kTextEnd));
}

bool MyListQm3::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPoint p = help->pos();
        // Only points in the row area left of the scroll bar have a row; the header and the scroll
        // bar give -1.
        const int row = p.y() >= kRow && p.x() < iClipWidth_
                            ? ListMath::rowAt(p.y() - kRow, ListMath::topFor(iScrollHeight_, iClipHeight_, iOffset_), iCount())
                            : -1;
        const QString whole = row >= 0 ? ListMath::rowLayout(iLines[row]).text : QString();
        // The tip shows only when the drawn text was cut; otherwise any tip already shown is
        // hidden. Returning true keeps every tool tip event away from QWidget.
        if (row >= 0 && shownText(row) != whole)
            QToolTip::showText(help->globalPos(), whole, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void MyListQm3::SetTitle(const QString& title) {
    title_ = title;
    // Repaints only the header strip.
    update(0, 0, width(), kRow);
}

void MyListQm3::SetSelected(int row) {
    // Any value below -1 becomes -1; values at or above the count are kept as given.
    if (row < -1) row = -1;
    if (row == iSelected_) return;
    iSelected_ = row;
    update();
    emit selectedChanged(iSelected_);
}

void MyListQm3::Resizing() {
    layoutParts();
    renderRows();
}

void MyListQm3::resizeEvent(QResizeEvent*) { Resizing(); }

void MyListQm3::setOffset(float offset) {
    iOffset_ = clampOffset(offset);
    settingScroller_ = true;
    // The flag makes the valueChanged handler ignore this change; an offset of 0.25 sets 2500.
    iScroller_->setValue(int(std::lround(iOffset_ * kScale)));
    settingScroller_ = false;
    update();
}

int MyListQm3::imageTop() const {
    // While _FlipList is set the offset is mirrored, so 0.2 shows the picture as 0.8 would.
    const float o = _FlipList ? 1.0f - iOffset_ : iOffset_;
    return ListMath::topFor(iScrollHeight_, iClipHeight_, o);
}

void MyListQm3::paintEvent(QPaintEvent*) {
    using namespace ControlStyle;
    QPainter painter(this);
    // Clamped again, since the offset is read below for both the picture and the strip.
    iOffset_ = clampOffset(iOffset_);

    // The header.
    const QRect header(0, 0, width(), kRow);
    painter.fillRect(header, color(kHeader));
    painter.setPen(color(kSeparator));
    painter.drawLine(0, kRow - 1, width(), kRow - 1);
    QFont titleFont = font();
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(color(kTextSecondary));
    painter.drawText(header.adjusted(6, 0, -4, -1), Qt::AlignLeft | Qt::AlignVCenter, title_);

    // The rows, then the selection strip multiplied over its row: white takes the gradient and
    // black text stays black.
    const QRect clip(0, kRow, iClipWidth_, iClipHeight_);
    painter.fillRect(clip, Qt::white);
    const qreal dpr = iScrollImage.devicePixelRatio();
    // The source rectangle is in device pixels because the picture was made at the device pixel
    // ratio.
    painter.drawPixmap(QRectF(clip), iScrollImage, QRectF(0, imageTop() * dpr, iClipWidth_ * dpr, iClipHeight_ * dpr));
    const int top = ListMath::topFor(iScrollHeight_, iClipHeight_, iOffset_);
    if (iSelected_ >= 0) {
        const int bandTop = kRow * iSelected_;
        // The strip is drawn only when its row overlaps the view, and the clip keeps a partly
        // shown row inside the row area. Example: picture top 34 and row 3 give bandTop 51, d 17,
        // a strip at y 34.
        if (bandTop + kRow >= top && bandTop < top + iClipHeight_) {
            const int d = bandTop - top;
            const QRect band(0, kRow + d, iClipWidth_, kRow);
            painter.save();
            painter.setClipRect(clip);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.drawPixmap(QRectF(band), iSelectImage, QRectF(0, 0, iClipWidth_ * dpr, kRow * dpr));
            painter.restore();
        }
    }
    painter.setPen(color(kControlBorder));
    painter.setBrush(Qt::NoBrush);
    // Inset by one pixel so the right and bottom edges fall inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0, 0, -1, -1));
}

void MyListQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF p = event->position();
    if (p.y() < kRow || p.x() >= iClipWidth_) return;  // the header selects nothing
    // On an empty list a click clears the selection and sends nothing.
    if (iCount() <= 0) {
        SetSelected(-1);
        return;
    }
    const int row = ListMath::rowAt(p.y() - kRow, ListMath::topFor(iScrollHeight_, iClipHeight_, iOffset_), iCount());
    if (row < 0) return;  // above the first row or below the last: nothing changes
    SetSelected(row);
    update();
    // Sent even when the row was already selected; SetSelected emits selectedChanged only on a
    // change.
    sendAction();
}

void MyListQm3::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key != Qt::Key_Up && key != Qt::Key_Down) || iCount() <= 0) return QWidget::keyPressEvent(event);
    // At least 1, so the division below has a divisor when the rows fit.
    const int range = std::max(iScrollHeight_ - iClipHeight_, 1);
    const int top = imageTop();
    int row;
    if (key == Qt::Key_Up) {
        // From no selection (-1) or from row 0, Up selects row 0.
        row = iSelected_ < 1 ? 0 : iSelected_ - 1;
        // Scrolls by one row's share of the range: with a range of 85, the offset drops by 17 / 85
        // = 0.2.
        if (kRow * row <= top) setOffset(scrollerValue() - float(kRow) / range);
    } else {
        // From no selection, Down selects row 0; at the last row it stays.
        row = std::min(iSelected_ + 1, iCount() - 1);
        if (kRow * row + kRow >= top + iClipHeight_) setOffset(scrollerValue() + float(kRow) / range);
    }
    SetSelected(row);
    update();
    sendAction();  // also at either end, where the row stays
    event->accept();
}

void MyListQm3::keyReleaseEvent(QKeyEvent* event) {
    // Arrow releases are accepted so they do not reach the parent.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) return event->accept();
    QWidget::keyReleaseEvent(event);
}

void MyListQm3::wheelEvent(QWheelEvent* event) {
    // Ignored, the event can go on to the parent when there is nothing to scroll.
    if (!iScroller_->isEnabled() || iCount() <= 0) return event->ignore();
    // One wheel notch is one line: the offset moves by a row count's share of the range.
    const float lines = float(event->angleDelta().y()) / 120.0f;
    // Example: one notch up (120) in a list of 20 rows lowers the offset by 0.05.
    setOffset(scrollerValue() - lines / iCount());
    event->accept();
}

bool MyListQm3::eventFilter(QObject* watched, QEvent* event) {
    // The wheel over the scroll bar scrolls as it does over the rows.
    if (watched == iScroller_ && event->type() == QEvent::Wheel) {
        // A disabled list swallows the wheel over the scroll bar without scrolling.
        if (isEnabled()) wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MyListQm3::ScrollerChanged(int action) {
    if (!isEnabled() || iCount() <= 0) {
        // While disabled or empty, the slider is held at the list's own offset.
        iScroller_->setSliderPosition(int(std::lround(iOffset_ * kScale)));
        return;
    }
    const float v = scrollerValue();
    float next;
    switch (action) {
        // A page moves a fifth of the range, whatever the page step set in renderRows.
        case QAbstractSlider::SliderPageStepSub: next = v - 0.2f; break;
        case QAbstractSlider::SliderPageStepAdd: next = v + 0.2f; break;
        case QAbstractSlider::SliderSingleStepSub: next = v - 1.0f / iCount(); break;
        case QAbstractSlider::SliderSingleStepAdd: next = v + 1.0f / iCount(); break;
        default: return;  // the knob reports through valueChanged
    }
    iOffset_ = clampOffset(next);
    // The scroll bar applies this position when the action is done.
    iScroller_->setSliderPosition(int(std::lround(iOffset_ * kScale)));
    update();
}
