/*
 * Converts colours between three 0..1 floats and one 0x00BBGGRR integer, and implements the swatch
 * button that shows such a colour and edits it through a replaceable picker function. A left press
 * marks the button pressed. The matching release converts the floats to 0..255 and calls the
 * current picker. When the picker reports a choice, the button stores the clamped result, which
 * emits colorChanged on a real change, then emits actionSent. The picker is one static shared by
 * every button, the host's by default.
 */
#include "my_color_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "control_style.h"
#include "host/host_utilities.h"

namespace ColorPacking {

void unpack(int32_t packed, float& red, float& green, float& blue) {
    const uint32_t c = uint32_t(packed);
    // Red is the low byte: 0x00336699 gives red 153/255 = 0.6, green 102/255 = 0.4, blue 51/255 =
    // 0.2.
    red = float(c & 255) / 255.0f;
    green = float((c >> 8) & 255) / 255.0f;
    blue = float((c >> 16) & 255) / 255.0f;
}

int32_t pack(float red, float green, float blue) {
    // This truncates rather than rounds: 0.5 gives 127.5 and so 127. The mask keeps each component
    // to its low 8 bits.
    auto byte = [](float v) { return uint32_t(int32_t(std::trunc(v * 255.0f))) & 255u; };
    return int32_t(byte(red) | byte(green) << 8 | byte(blue) << 16);
}

}  // namespace ColorPacking

namespace {

bool hostPicker(int16_t& red, int16_t& green, int16_t& blue) { return PSDColorPicker(red, green, blue); }

MyColorButtonQm3::Picker& currentPicker() {
    // Initialised once on first use and shared by all buttons.
    static MyColorButtonQm3::Picker picker = hostPicker;
    return picker;
}

}  // namespace

MyColorButtonQm3::MyColorButtonQm3(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover, true);
}

MyColorButtonQm3::Picker MyColorButtonQm3::setPicker(Picker picker) {
    Picker previous = currentPicker();
    // A null picker restores the host's, so there is always one to call.
    currentPicker() = picker ? picker : hostPicker;
    return previous;
}

QSize MyColorButtonQm3::sizeHint() const { return {40, 30}; }

void MyColorButtonQm3::SetColor8(float red, float green, float blue) {
    // The comparison is exact, so setting the same floats again neither repaints nor emits
    // colorChanged.
    if (red == iRed && green == iGreen && blue == iBlue) return;
    iRed = red;
    iGreen = green;
    iBlue = blue;
    update();
    emit colorChanged(getIntColor());
}

void MyColorButtonQm3::SetColor(int32_t packed) {
    float r, g, b;
    ColorPacking::unpack(packed, r, g, b);
    SetColor8(r, g, b);
}

void MyColorButtonQm3::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Clearing hover and press on disable means a release after re-enabling cannot act on a
        // press made earlier.
        if (!isEnabled()) {
            isActive = false;
            pressed_ = false;
        }
        update();
    }
    QWidget::changeEvent(event);
}

void MyColorButtonQm3::enterEvent(QEnterEvent* event) {
    if (!isEnabled()) return QWidget::enterEvent(event);
    isActive = true;
    repaint();
    QWidget::enterEvent(event);
}

void MyColorButtonQm3::leaveEvent(QEvent* event) {
    if (!isEnabled()) return QWidget::leaveEvent(event);
    isActive = false;
    repaint();
    QWidget::leaveEvent(event);
}

void MyColorButtonQm3::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    repaint();
}

void MyColorButtonQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    auto channel = [](float v) { return int16_t(std::trunc(v * 255.0f)); };
    // The current colour is captured before the picker runs; the same variables carry the picker's
    // answer back.
    int16_t r = channel(iRed), g = channel(iGreen), b = channel(iBlue);
    pressed_ = false;
    repaint();
    if (iAlreadyLaunched) return;
    iAlreadyLaunched = true;
    // This pointer becomes null if the widget is destroyed before the picker returns; after that,
    // no member may be touched.
    const QPointer<MyColorButtonQm3> self(this);
    const bool chosen = currentPicker()(r, g, b);
    if (!self) return;  // the dialog went while the picker was open
    if (chosen) {
        // The picker's output is clamped to 0..255 before scaling, so 300 becomes 1.0.
        auto unit = [](int16_t v) { return float(std::clamp<int>(v, 0, 255)) / 255.0f; };
        SetColor8(unit(r), unit(g), unit(b));
        repaint();
        // actionSent follows any confirmed choice, even one that left the colour unchanged and so
        // emitted no colorChanged.
        sendAction();
    }
    if (self) iAlreadyLaunched = false;
}

void MyColorButtonQm3::paintEvent(QPaintEvent*) {
    using namespace ControlStyle;
    QPainter painter(this);
    const bool enabled = isEnabled();
    drawBezel(painter, QRectF(rect()).adjusted(0, 0, 0, -1), pressed_, isActive, enabled);
    const QRect swatch = enabled ? ColorRect() : DisableColorRect();
    // A widget narrower or shorter than 10 pixels (18 when disabled) gives an empty swatch, and
    // only the bezel is drawn.
    if (swatch.width() <= 0 || swatch.height() <= 0) return;
    painter.fillRect(swatch, QColor::fromRgbF(iRed, iGreen, iBlue));
    // The outline: the complementary colour under the pointer, half of it otherwise.
    QColor outline;
    qreal width = 1.0;
    if (!enabled) {
        outline = color(kTextDisabled);
    } else if (isActive) {
        // For red (1, 0, 0) the hover outline is cyan (0, 1, 1), 2 pixels wide; otherwise it is
        // (0, 0.5, 0.5), 1 pixel wide.
        outline = QColor::fromRgbF(1 - iRed, 1 - iGreen, 1 - iBlue);
        width = 2.0;
    } else {
        outline = QColor::fromRgbF((1 - iRed) / 2, (1 - iGreen) / 2, (1 - iBlue) / 2);
    }
    painter.setPen(QPen(outline, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the whole stroke inside the swatch.
    const qreal inset = width / 2;
    painter.drawRect(QRectF(swatch).adjusted(inset, inset, -inset, -inset));
}
