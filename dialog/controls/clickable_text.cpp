/*
 * Draws a one-line, link-style text and changes its colour as the pointer and the mouse button
 * move over it. Enter and leave set isActive_, which drives the underline. A left press sets
 * beingClicked_ and shows the tracking colour. While the button is held, moving the pointer
 * switches between the tracking and resting colours depending on whether it is inside. A release
 * inside sets beenClicked_, shows the visited colour and emits actionSent through sendAction.
 * Every colour change goes through setTextColor, and each colour getter falls back to a
 * ControlStyle default while its own colour is invalid.
 */
#include "clickable_text.h"

#include <QMouseEvent>
#include <QPainter>

#include "control_style.h"

// WA_Hover and mouse tracking let enter, leave and move events arrive without a button held. The
// first colour is the normal one, because nothing has been clicked yet.
ClickableTextQm3::ClickableTextQm3(QWidget* parent) : QWidget(parent) {
    setFont(ControlStyle::smallFont());
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    textColor_ = basicClickableTextColor();
}

void ClickableTextQm3::setText(const QString& text) {
    // The same text returns early, so there is no layout pass or repaint. A new text changes
    // sizeHint, which is why updateGeometry comes before update.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ClickableTextQm3::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QColor ClickableTextQm3::basicClickableTextColor() const {
    // An invalid colour (a default-constructed QColor) means no custom colour is set, so the
    // ControlStyle link colour is used. The three getters below follow the same rule.
    return iBasicColor.isValid() ? iBasicColor : ControlStyle::color(ControlStyle::kLinkNormal);
}
QColor ClickableTextQm3::trackingClickableTextColor() const {
    return iTrackingColor.isValid() ? iTrackingColor : ControlStyle::color(ControlStyle::kLinkTracking);
}
QColor ClickableTextQm3::visitedClickableTextColor() const {
    return iVisitedColor.isValid() ? iVisitedColor : ControlStyle::color(ControlStyle::kLinkVisited);
}
QColor ClickableTextQm3::disableClickableTextColor() const {
    return iDisabledColor.isValid() ? iDisabledColor : ControlStyle::color(ControlStyle::kLinkDisabled);
}

// This is the colour the text falls back to when it is enabled and not being tracked.
QColor ClickableTextQm3::restingColor() const {
    return beenClicked_ ? visitedClickableTextColor() : basicClickableTextColor();
}

void ClickableTextQm3::setTextColor(const QColor& color) {
    // Only a different colour triggers a repaint. Every state change writes the colour through
    // here instead of assigning textColor_ directly.
    if (color == textColor_) return;
    textColor_ = color;
    update();
}

// The colour setters apply the enable state again, so the text follows at once.
void ClickableTextQm3::setNormalColor(const QColor& color) {
    iBasicColor = color;
    setTextColor(isEnabled() ? restingColor() : disableClickableTextColor());
}
void ClickableTextQm3::setTrackingColor(const QColor& color) {
    iTrackingColor = color;
    setTextColor(isEnabled() ? restingColor() : disableClickableTextColor());
}
void ClickableTextQm3::setVisitedColor(const QColor& color) {
    iVisitedColor = color;
    setTextColor(isEnabled() ? restingColor() : disableClickableTextColor());
}
void ClickableTextQm3::setDisabledColor(const QColor& color) {
    iDisabledColor = color;
    setTextColor(isEnabled() ? restingColor() : disableClickableTextColor());
}

void ClickableTextQm3::setFontSize(float size) {
    QFont font(QStringLiteral("Helvetica"));
    // The size is rounded to the nearest whole pixel, with a floor of 1: 10.4 gives 10, 10.5 gives
    // 11 and 0.2 gives 1. The new family replaces the small font set in the constructor.
    font.setPixelSize(std::max(1, int(size + 0.5f)));
    setFont(font);
    updateGeometry();
    update();
}

void ClickableTextQm3::setAlwaysUnderlined(int8_t mode) {
    // Mode -1 never underlines and mode 1 always does. Any other value underlines only while
    // isActive_ is set.
    iUnderlined = mode;
    update();
}

bool ClickableTextQm3::isUnderlined() const {
    // -1 overrides everything else. For example, mode 0 with the pointer outside gives false,
    // while mode 1 gives true in every state.
    if (iUnderlined == -1) return false;
    return isActive_ || iUnderlined == 1;
}

QSize ClickableTextQm3::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 6 extra pixels of width cover the 2-pixel inset that paintEvent uses on each side, with
    // 2 to spare. The 4 extra pixels of height leave room below the text for the underline.
    return {metrics.horizontalAdvance(text_) + 6, metrics.height() + 4};
}

void ClickableTextQm3::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Disabling clears the hover and press flags, so a later enable does not start with a
        // stale underline or a half-finished click. beenClicked_ is kept, so the visited colour
        // comes back on re-enable.
        if (!isEnabled()) {
            isActive_ = false;
            beingClicked_ = false;
        }
        // Qt shows no cursor change over a disabled widget; the hand goes with the enabled state.
        if (isEnabled())
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        // Setting the colour here means the enable state changes the colour at once.
        setTextColor(isEnabled() ? restingColor() : disableClickableTextColor());
        update();
    }
    QWidget::changeEvent(event);
}

void ClickableTextQm3::enterEvent(QEnterEvent* event) {
    if (!isEnabled()) return QWidget::enterEvent(event);
    isActive_ = true;
    // Under mode -1 no underline marks the hover, so the tracking colour marks it instead. Other
    // modes keep the colour and rely on the underline.
    if (iUnderlined == -1) setTextColor(trackingClickableTextColor());
    update();
    QWidget::enterEvent(event);
}

void ClickableTextQm3::leaveEvent(QEvent* event) {
    if (!isEnabled()) return QWidget::leaveEvent(event);
    isActive_ = false;
    // While a press is held, the colour is left as it is here, and mouseMoveEvent decides it.
    if (iUnderlined == -1 && !beingClicked_) setTextColor(restingColor());
    update();
    QWidget::leaveEvent(event);
}

void ClickableTextQm3::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a click. Other buttons return without reaching the base class.
    if (event->button() != Qt::LeftButton) return;
    beingClicked_ = true;
    setTextColor(trackingClickableTextColor());
}

void ClickableTextQm3::mouseMoveEvent(QMouseEvent* event) {
    // Moves matter only during a press. Leaving the rect shows the resting colour and coming back
    // shows tracking again, so the colour tells the user whether a release would act.
    if (!beingClicked_) return;
    setTextColor(rect().contains(event->position().toPoint()) ? trackingClickableTextColor() : restingColor());
}

void ClickableTextQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !beingClicked_) return;
    beingClicked_ = false;
    // A release outside the rect cancels the click: there is no visited state and no action.
    if (!rect().contains(event->position().toPoint())) {
        setTextColor(restingColor());
        return;
    }
    // Nothing in this class clears beenClicked_, so from now on restingColor gives the visited
    // colour.
    beenClicked_ = true;
    setTextColor(visitedClickableTextColor());
    sendAction();
}

void ClickableTextQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColor_);
    // The 2-pixel inset on the left and right matches the extra width in sizeHint.
    const QRect area = rect().adjusted(2, 0, -2, 0);
    painter.drawText(area, int(alignment_), text_);
    if (!isUnderlined()) return;
    // The underline runs under the text, in the colour of the text's state.
    QColor lineColor = !isEnabled() ? disableClickableTextColor()
                       : beingClicked_ ? trackingClickableTextColor()
                       : beenClicked_  ? visitedClickableTextColor()
                                       : basicClickableTextColor();
    // boundingRect, called with the same area and flags, gives where the text actually landed, so
    // the line spans only the text and not the whole widget.
    const QRect textRect = painter.boundingRect(area, int(alignment_), text_);
    const QFontMetrics metrics(font());
    // The baseline is the top plus the ascent. The line is drawn 2.5 pixels below it.
    const qreal y = textRect.top() + metrics.ascent() + 2.5;
    painter.setPen(QPen(lineColor, 1.0));
    painter.drawLine(QPointF(textRect.left(), y), QPointF(textRect.right() + 1, y));
}

ClickableTextQm3* CreateTextControl(int x, int y, int w, int h, QWidget* parent, const char* text, bool enabled,
                                    Qt::Alignment alignment) {
    auto* label = new ClickableTextQm3(parent);
    label->setGeometry(x, y, w, h);
    // A null text becomes an empty string. The bytes are read as UTF-8.
    label->setText(QString::fromUtf8(text ? text : ""));
    // setEnabled(false) sends EnabledChange, which sets the disabled colour and drops the hand
    // cursor.
    label->setEnabled(enabled);
    label->setAlignment(alignment);
    label->show();
    return label;
}

ClickableTextQm3* CreateTextControlColored(int x, int y, int w, int h, QWidget* parent, const char* text, bool enabled,
                                           Qt::Alignment alignment, const QColor& normal, const QColor& tracking,
                                           const QColor& visited, const QColor& disabled, float fontSize,
                                           int8_t underline) {
    // Each colour setter re-applies the current state, so an invalid colour leaves that slot on
    // its default. setFontSize then replaces the small font.
    ClickableTextQm3* label = CreateTextControl(x, y, w, h, parent, text, enabled, alignment);
    label->setNormalColor(normal);
    label->setTrackingColor(tracking);
    label->setVisitedColor(visited);
    label->setDisabledColor(disabled);
    label->setFontSize(fontSize);
    label->setAlwaysUnderlined(underline);
    return label;
}
