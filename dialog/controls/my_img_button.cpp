/*
 * Draws a picture button of one of four kinds and turns mouse events into a look, a highlight and
 * an action signal. Eight image slots are loaded from resources in two sets of four; shownImage
 * builds a bit mask of the loaded ones, and chooseImage picks a slot from the kind, the enabled
 * state, the look (iState_: 0 active, 1 passive, 2 pressed) and the toggle state. Enter, leave,
 * hide and enable changes set the look, and press and release set the bezel highlight and, for a
 * toggle, flip state_ through setState. The release sends the action under the inAction_ guard,
 * which keeps the mouse handlers idle until sendAction returns and is cleared only if the widget
 * still exists.
 */
#include "my_img_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "control_style.h"

namespace ImgButtonLook {

// Returns None whenever the wanted image is absent, so the button draws no picture rather than
// falling back to another look. For example, a disabled toggle that is on gets Dis2 if it is
// loaded, Dis if only that one is, and None if neither is.
Slot chooseImage(ImgButtonType type, bool enabled, int iState, bool on, unsigned present) {
    // Bit n of present stands for slot n.
    auto has = [present](Slot slot) { return (present >> slot) & 1u; };
    // A toggle that is on shows its second set where it has the image.
    auto pick = [&](Slot normal, Slot second) -> Slot {
        // The second set is used only when its image exists; otherwise the normal slot is tried,
        // and it too must exist.
        const Slot slot = (type == ImgButtonType::Toggle && on && has(second)) ? second : normal;
        return has(slot) ? slot : None;
    };
    if (!enabled) return pick(Dis, Dis2);
    switch (iState) {
        case 0: return pick(Act, Act2);
        case 1: return pick(Pas, Pas2);
        // Only an image link has a pressed picture; within this function Down2 is never chosen.
        case 2: return type == ImgButtonType::ImageLink && has(Down) ? Down : None;
        default: return None;
    }
}

}  // namespace ImgButtonLook

MyImgButtonQm3::MyImgButtonQm3(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    // Starts disabled; CreateImgControl or the caller enables it.
    setEnabled(false);
}

// Fills slots first to first+3 in the order passive, active, pressed, disabled, which matches the
// Slot enum, so Pas and Pas2 each start a set. Each slot is cleared first, so a null or empty
// name, or a resource that fails to load, leaves it null and out of shownImage's mask.
void MyImgButtonQm3::loadSet(int first, const char* const names[4]) {
    for (int i = 0; i < 4; ++i) {
        QPixmap& image = images_[size_t(first + i)];
        image = QPixmap();
        if (names[i] && *names[i]) image.load(QStringLiteral(":/images/%1.png").arg(QString::fromUtf8(names[i])));
    }
    update();
}

void MyImgButtonQm3::SetImages(const char* pas, const char* act, const char* down, const char* dis) {
    const char* const names[4] = {pas, act, down, dis};
    loadSet(ImgButtonLook::Pas, names);
}

void MyImgButtonQm3::SetImages2(const char* pas, const char* act, const char* down, const char* dis) {
    const char* const names[4] = {pas, act, down, dis};
    loadSet(ImgButtonLook::Pas2, names);
}

void MyImgButtonQm3::setType(ImgButtonType type) {
    if (iType == type) return;
    iType = type;
    update();
}

void MyImgButtonQm3::setIOnlyImg(bool onlyImage) {
    if (iOnlyImg_ == onlyImage) return;
    iOnlyImg_ = onlyImage;
    update();
}

void MyImgButtonQm3::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

// setHighlighted runs before the equality check, so setting the current state again still sets the
// bezel; stateChanged is emitted only on a real change.
void MyImgButtonQm3::setState(int64_t state) {
    // The bezel shows the state: a toggle turned off from the program (the eyedropper at the end
    // of its run) loses its pressed look.
    setHighlighted(state != 0);
    if (state == state_) return;
    state_ = state;
    update();
    emit stateChanged(state_);
}

ImgButtonLook::Slot MyImgButtonQm3::shownImage() const {
    unsigned present = 0;
    for (int i = 0; i < ImgButtonLook::SlotCount; ++i)
        if (!images_[size_t(i)].isNull()) present |= 1u << i;
    return ImgButtonLook::chooseImage(iType, isEnabled(), iState_, state_ != 0, present);
}

QSize MyImgButtonQm3::sizeHint() const {
    const QPixmap& passive = images_[ImgButtonLook::Pas];
    if (passive.isNull()) return {24, 24};
    const QSize size = passive.deviceIndependentSize().toSize();
    // Bezel kinds, the ink strip included, add 10 by 8 around the picture, so a 16 by 16 passive
    // image gives 26 by 24. An image link or an image-only button takes the picture's own size.
    return iType == ImgButtonType::ImageLink || iOnlyImg_ ? size : size + QSize(10, 8);
}

void MyImgButtonQm3::changeEvent(QEvent* event) {
    // Enabling or disabling shows the passive look at once, even under the pointer.
    if (event->type() == QEvent::EnabledChange && iType != ImgButtonType::InkPalette) {
        iState_ = 1;
        // repaint draws at once, where update would wait for the event loop.
        repaint();
    }
    QWidget::changeEvent(event);
}

void MyImgButtonQm3::hideEvent(QHideEvent* event) {
    // A hidden button is under no pointer, and no leave event may follow: it shows again passive
    // (a layer's delete cross hidden under the pointer, shown again by Add Layer).
    iState_ = 1;
    // Also forgets the ink strip's current entry.
    iCurPal = -1;
    QWidget::hideEvent(event);
}

void MyImgButtonQm3::enterEvent(QEnterEvent* event) {
    if (!isEnabled()) return QWidget::enterEvent(event);
    // While an action runs, crossing the edge leaves the look as it is.
    if (!inAction_) {
        iState_ = 0;
        repaint();
    }
    QWidget::enterEvent(event);
}

void MyImgButtonQm3::leaveEvent(QEvent* event) {
    if (!isEnabled()) return QWidget::leaveEvent(event);
    if (!inAction_) {
        iState_ = 1;
        iCurPal = -1;
        repaint();
    }
    QWidget::leaveEvent(event);
}

void MyImgButtonQm3::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking, set in the constructor, delivers moves without a button held; only the ink
    // strip uses them.
    if (!inAction_ && iType == ImgButtonType::InkPalette) inkMove(event);
}

void MyImgButtonQm3::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || inAction_) return;
    // Cleared at every press; the ink hook called below may set it to keep the coming release from
    // sending the action.
    iDontSendAction = false;
    switch (iType) {
        case ImgButtonType::Push: setHighlighted(true); break;
        // A toggle does nothing at the press; it flips at the release.
        case ImgButtonType::Toggle: break;
        case ImgButtonType::ImageLink:
            iState_ = 2;
            update();
            break;
        case ImgButtonType::InkPalette: inkPress(event); break;
    }
}

void MyImgButtonQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || inAction_) return;
    switch (iType) {
        case ImgButtonType::ImageLink: iState_ = 0; break;
        case ImgButtonType::Toggle: {
            // Any nonzero state counts as on, so a state of 5 goes to 0 and a state of 0 goes to
            // 1.
            const int64_t next = state_ == 0 ? 1 : 0;
            setHighlighted(next == 1);
            setState(next);
            break;
        }
        case ImgButtonType::Push:
        case ImgButtonType::InkPalette: setHighlighted(false); break;
    }
    update();
    // While the action runs the button ignores the mouse; its enabled state afterwards is whatever
    // the action left, so an action that disables the button keeps it disabled.
    const QPointer<MyImgButtonQm3> self(this);
    inAction_ = true;
    if (!iDontSendAction) sendAction();
    if (self) inAction_ = false;
}

void MyImgButtonQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool enabled = isEnabled();
    if (iType == ImgButtonType::InkPalette) {
        // The ink strip draws a plain bezel with no highlight and no hover look, then its hook
        // draws over it; no image slot is drawn.
        ControlStyle::drawBezel(painter, QRectF(rect()).adjusted(0, 0, 0, -1), false, false, enabled);
        DrawPalette(painter);
        return;
    }
    // The hover look shows only in the active look and only while enabled.
    if ((iType == ImgButtonType::Push || iType == ImgButtonType::Toggle) && !iOnlyImg_)
        ControlStyle::drawBezel(painter, QRectF(rect()).adjusted(0, 0, 0, -1), highlighted_, iState_ == 0 && enabled,
                                enabled);
    const ImgButtonLook::Slot slot = shownImage();
    if (slot == ImgButtonLook::None) return;
    const QPixmap& image = images_[size_t(slot)];
    const QSizeF size = image.deviceIndependentSize();
    // The picture is centred and truncated toward zero: a 30-pixel-wide button with a 16-pixel
    // picture puts it at x 7.
    const int x = int(std::trunc((width() - size.width()) / 2));
    int y = int(std::trunc((height() - size.height()) / 2));
    // A bezel's picture sits one pixel higher than the middle.
    if (iType != ImgButtonType::ImageLink) y -= 1;
    // Off, so the pixmap is drawn without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(QPointF(x, y), image);
}

MyImgButtonQm3* CreateImgControl(int x, int y, int width, int height, QWidget* parent, ImgButtonType type,
                                 bool enabled) {
    auto* button = new MyImgButtonQm3(parent);
    button->setGeometry(x, y, width, height);
    // The enable change comes before setType, so the changeEvent it raises sees the default Push
    // kind.
    button->setEnabled(enabled);
    button->setType(type);
    button->show();
    return button;
}
