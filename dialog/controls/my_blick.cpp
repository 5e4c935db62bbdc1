/*
 * Implements a pad for a light direction: a shaded sphere whose highlight follows two angles,
 * alpha around the axis and beta above the plane, together with two linked value fields and two
 * steppers. BlickMath holds the maths that needs no widget. geometryFor sizes the sphere inside a
 * 7-pixel margin. pointerToAngles and countTurns turn a drag into angles. anglesToCrossHair and
 * crossHairToAngles convert to and from the x/y square of ±100 used in cross-hair mode. shade
 * renders the picture. _Alpha and _Beta are the only stored values: firstValue and secondValue
 * present them as angles or as cross-hair coordinates, and refreshEditors pushes them into the
 * fields and steppers. Typed and stepped edits come back through SetValues or SetCrossHairValues
 * before sendAction. All pads share one texture buffer, which InitPicture fills and paintEvent
 * reads.
 */
#include "my_blick.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "control_style.h"
#include "dialog/dialog_wrappers.h"
#include "dialog/y_up.h"
#include "my_stepper.h"

namespace {

// The shading picture: 72 x 72 RGB, rows from the top; empty until loaded. Written by InitPicture.
std::vector<uint8_t> _MacBlickByte;

double radians(double degrees) { return degrees * BlickMath::kPi / 180.0; }

uint8_t saturate(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

// Values between -0.0099 and 0 (negative zero too) read as 0, so no centre shows a minus sign.
float noNegativeZero(double v) { return (v >= -0.0099 && v <= 0.0) ? 0.0f : float(v); }

// The stretch of the disc onto the square: cos of the angle's distance to the nearest axis, taken
// from whichever side of 45 degrees it lies.
double squareStretch(double alpha) {
    // a is |alpha| folded into 0..90. For example, alpha -100 gives 10, so the factor is cos 10°.
    // The smallest factor, about 0.707, is at 45°.
    const double a = std::fabs(alpha) - 90.0 * std::trunc(std::fabs(alpha) / 90.0);
    return std::cos(radians(a <= 45.0 ? a : 90.0 - a));
}

}  // namespace

namespace BlickMath {

Geometry geometryFor(int frameWidth, int frameHeight) {
    Geometry g;
    // The sphere sits inside a 7-pixel margin on each side, hence the minus 14. For example, a 120
    // x 100 frame gives W 106, H 86 and R 43. Below an R of 1 nothing is drawn.
    g.W = std::max(0, frameWidth - 14);
    g.H = std::max(0, frameHeight - 14);
    g.hx = g.W / 2;
    g.hy = g.H / 2;
    g.R = std::min(g.hx, g.hy);
    g.drawable = g.R >= 1;
    return g;
}

bool pointerToAngles(const Geometry& g, double x, double y, double& w, double& beta) {
    if (!g.drawable) return false;
    // The pointer is clamped into the picture first. beta is derived from the distance over hx,
    // not over R: 90 at the centre, and 0 at a distance of hx or more.
    const double px = std::clamp(x, 0.0, double(g.W)), py = std::clamp(y, 0.0, double(g.H));
    const double cx = g.hx, cy = g.hy;
    const double distance = std::hypot(px - cx, py - cy);
    beta = std::acos(std::clamp(distance / g.hx, -1.0, 1.0)) * kDegrees;
    if (py != cy) {
        // w is 0 towards +x. In y-up terms it is -90 straight above the centre and 90 straight
        // below, and it stays within (-180, 180].
        w = std::atan((px - cx) / (py - cy)) * kDegrees - 90.0;
        if (py < cy) w += 180.0;
    } else {
        w = px >= cx ? 0.0 : 180.0;
    }
    return true;
}

int countTurns(int turns, double previousW, double w) {
    // This catches w wrapping across ±180 between two moves, so alpha keeps running instead of
    // jumping. For example, w 170 and then -170 with 0 turns gives 1 turn, and alpha goes from
    // -170 to -(360 - 170) = -190.
    if (previousW > 90.0 && w < -90.0) return turns + 1;
    if (previousW < -90.0 && w > 90.0) return turns - 1;
    return turns;
}

void anglesToCrossHair(double alpha, double beta, float& x, float& y) {
    // rho shrinks as beta grows: beta 0 is on the rim at 100 and beta 90 is at the centre.
    // Dividing by the stretch maps the disc onto the ±100 square, so alpha 45 and beta 0 give
    // (100, -100).
    const double rho = 100.0 * std::cos(radians(beta));
    double cx = rho * std::cos(radians(alpha)), cy = -rho * std::sin(radians(alpha));
    const double k = squareStretch(alpha);
    if (k != 0.0) {
        cx /= k;
        cy /= k;
    }
    x = noNegativeZero(cx);
    y = noNegativeZero(cy);
}

void crossHairToAngles(double x, double y, float& alpha, float& beta) {
    // This reverses anglesToCrossHair. It takes the direction, re-applies the stretch to get the
    // squared disc radius q, and derives beta from the ratio of height to radius. A point beyond
    // radius 100 clamps q's complement to 0, which gives beta 0.
    const double a = std::atan2(-y, x) * kCrossHairDegrees;
    const double k = squareStretch(a);
    const double q = (x * k) * (x * k) + (y * k) * (y * k);
    alpha = float(a);
    beta = float(std::atan2(std::sqrt(std::max(0.0, 10000.0 - q)), std::sqrt(q)) * kCrossHairDegrees);
}

QImage shade(const Geometry& g, double alpha, double beta, bool crossHair, bool active, bool enabled, QRgb background,
             const QImage* texture) {
    // The image is at least 1 x 1, so even an undrawable geometry yields a valid picture in the
    // background colour.
    QImage image(std::max(1, g.W), std::max(1, g.H), QImage::Format_RGB888);
    image.fill(background);
    if (!g.drawable) return image;
    const double bg[3] = {double(qRed(background)), double(qGreen(background)), double(qBlue(background))};

    // The light uses the same axes as the cross-hair, with y negated. It is normalised before use.
    double light[3] = {std::cos(radians(beta)) * std::cos(radians(alpha)),
                       -std::cos(radians(beta)) * std::sin(radians(alpha)), std::sin(radians(beta))};
    const double length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    if (length > 0)
        for (double& c : light) c /= length;

    const bool textured = texture && !texture->isNull();
    // s maps the disc onto the 72-pixel texture. With hx 36, s is 0.95, so the rim reads texels
    // about 1.8 in from each edge.
    const double s = textured ? 0.95 * 36.0 / g.hx : 0.0;
    const int R = g.R;
    for (int j = -g.hy; j <= g.hy; ++j) {
        const int row = g.hy + j;
        if (row < 0 || row >= g.H) continue;
        uint8_t* line = image.scanLine(row);
        for (int i = -g.hx; i <= g.hx; ++i) {
            const int col = g.hx + i;
            if (col < 0 || col >= g.W) continue;
            if (i * i + j * j > R * R) continue;  // the ground, already filled
            // (i, j, z) is the sphere's surface normal, and its length n equals R. d is the cosine
            // to the light, clamped to 0 on the dark side.
            const double z = std::sqrt(double(R * R - i * i - j * j));
            const double n = std::sqrt(double(i * i + j * j) + z * z);
            const double d = std::max(0.0, (i * light[0] + j * light[1] + z * light[2]) / n);
            const double d3 = d * d * d;
            double v, grey;
            if (!crossHair) {
                // In plain mode, cubing narrows the lit area and the 20th power adds a bright
                // spot. grey runs from 50 to 255.
                v = std::min(1.0, d3 + std::pow(d3, 20.0));
                grey = 205.0 * v + 50.0;
            } else {
                // Cross-hair mode is darker, reaching 150 at most, with a tighter spot while the
                // pointer is over the pad.
                v = active ? std::pow(d3, 4.0) : std::pow(d3, 6.0);
                grey = 150.0 * v;
            }
            double rgb[3];
            if (!textured) {
                // Disabled halves the contrast around mid-grey: 255 becomes 191.5 and 50 becomes
                // 89.
                if (!enabled) grey = (grey - 128.0) * 0.5 + 128.0;
                rgb[0] = rgb[1] = rgb[2] = std::clamp(grey, 0.0, 255.0);
            } else {
                const int tx = std::clamp(int(std::trunc(i * s + 36.0)), 0, kTextureSize - 1);
                const int ty = std::clamp(int(std::trunc(j * s + 36.0)), 0, kTextureSize - 1);
                const uint8_t* texel = texture->constScanLine(ty) + size_t(tx) * 3;
                for (int c = 0; c < 3; ++c) {
                    // v blends the texel towards white. When disabled, all three channels use the
                    // green channel, so the texture shows grey.
                    const double t = enabled ? texel[c] : texel[1];
                    rgb[c] = std::clamp(255.0 * v + (1.0 - v) * t, 0.0, 255.0);
                }
            }
            // The rim fades into the ground.
            const double t = z / 11.0;
            // z falls to 0 at the edge, so pixels with z below 11 blend towards the background. At
            // z 5.5 the blend is half and half.
            if (t < 1.0)
                for (int c = 0; c < 3; ++c) rgb[c] = std::clamp((1.0 - t) * bg[c] + t * rgb[c], 0.0, 255.0);
            for (int c = 0; c < 3; ++c) line[col * 3 + c] = saturate(rgb[c]);
        }
    }

    if (crossHair) {
        // 0.99 R keeps the mark just inside the rim. Adding 0.5 before trunc rounds positions that
        // are not negative to the nearest pixel.
        const double r = 0.99 * R * std::cos(radians(beta));
        const int cx = int(std::trunc(g.hx + r * std::cos(radians(alpha)) + 0.5));
        const int cy = int(std::trunc(g.hy - r * std::sin(radians(alpha)) + 0.5));
        const uint8_t ink = enabled ? 0 : 127;
        auto dot = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= g.W || y >= g.H) return;
            uint8_t* p = image.scanLine(y) + size_t(x) * 3;
            p[0] = p[1] = p[2] = ink;
        };
        // This draws a 7-pixel plus sign. dot drops any pixel that falls outside the image.
        for (int k = -3; k <= 3; ++k) {
            dot(cx, cy + k);
            dot(cx + k, cy);
        }
    }
    return image;
}

}  // namespace BlickMath

// --- the value fields ---

MyBlickTextFieldQm3::MyBlickTextFieldQm3(QWidget* parent) : ValueField(parent) {}

void MyBlickTextFieldQm3::setOwner(MyBlickQm3* owner, bool second) {
    iOwner = owner;
    second_ = second;
}

QString MyBlickTextFieldQm3::restoredText() const {
    if (!iOwner) return text();
    // Restoring shows the owner's current value for this field's slot, formatted by StringValue.
    // An unowned field keeps its text.
    return iOwner->StringValue(second_ ? iOwner->secondValue() : iOwner->firstValue());
}

void MyBlickTextFieldQm3::Apply() {
    const std::optional<float> typed = ParseTypedNumber(text());
    // Text that cannot be parsed brings back the stored value. A parsed value is kept in iValue_
    // even when it matches.
    if (!typed) {
        restore();
        return;
    }
    const float v = *typed;
    iValue_ = v;
    if (!iOwner) return;
    MyBlickQm3& pad = *iOwner;
    // The value already there is no edit.
    if (v == (second_ ? pad.secondValue() : pad.firstValue())) return;
    // In angle mode the value is set and the matching stepper follows, and valuesChanged is
    // emitted here. In cross-hair mode the other coordinate is kept and both go through
    // SetCrossHairValues, which emits only if the angles change.
    if (!pad.isCrossHair()) {
        // Typed angles are not limited.
        if (second_)
            pad.SetBetaValue(v);
        else
            pad.SetAlphaValue(v);
        if (MyBlickStepperQm3* stepper = second_ ? pad.iBetaBlickS() : pad.iAlphaBlickS()) stepper->setValue(v);
        emit pad.valuesChanged(pad.firstValue(), pad.secondValue());
    } else {
        float x, y;
        pad.GetCrossHairValues(x, y);
        (second_ ? y : x) = v;
        pad.SetCrossHairValues(x, y);
    }
    pad.update();
    pad.sendAction();
}

// --- the pad ---

MyBlickQm3::MyBlickQm3(QWidget* parent)
    : QWidget(parent), background_(ControlStyle::kPadBackground), clickWindow_([this] { CheckDoubleClick(); }) {
    // WA_Hover makes enter and leave reach the pad, which switches iActive.
    setAttribute(Qt::WA_Hover, true);
}

bool MyBlickQm3::InitPicture() { return InitPicture(QImage(QStringLiteral(":/images/blick.png"))); }

bool MyBlickQm3::InitPicture(const QImage& picture) {
    // The buffer is cleared first, so a failed load leaves every pad untextured instead of keeping
    // an old picture.
    _MacBlickByte.clear();
    // A picture smaller than the 72 x 72 the shading samples would be read past its end.
    if (picture.isNull() || picture.width() < BlickMath::kTextureSize || picture.height() < BlickMath::kTextureSize)
        return false;
    // Only the top-left 72 x 72 is kept. It is copied row by row because the source rows can be
    // wider than 72 pixels or padded.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    constexpr int n = BlickMath::kTextureSize;
    _MacBlickByte.resize(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y)
        std::copy_n(rgb.constScanLine(y), n * 3, _MacBlickByte.data() + size_t(y) * n * 3);
    return true;
}

bool MyBlickQm3::hasPicture() { return !_MacBlickByte.empty(); }

QSize MyBlickQm3::sizeHint() const { return {120, 120}; }

void MyBlickQm3::SetCrossHair(bool crossHair) {
    if (isCrossHair_ == crossHair) return;
    isCrossHair_ = crossHair;
    // Switching mode reloads the fields and steppers, since the same angles show as angles in one
    // mode and as x and y in the other.
    refreshEditors();
    update();
}

float MyBlickQm3::firstValue() const {
    // In cross-hair mode the value is x derived from the angles; x and y are never stored.
    if (!isCrossHair_) return _Alpha;
    float x, y;
    GetCrossHairValues(x, y);
    return x;
}

float MyBlickQm3::secondValue() const {
    if (!isCrossHair_) return _Beta;
    float x, y;
    GetCrossHairValues(x, y);
    return y;
}

void MyBlickQm3::refreshEditors() {
    const float first = firstValue(), second = secondValue();
    if (iAlphaBlickE_) iAlphaBlickE_->setText(StringValue(first));
    if (iBetaBlickE_) iBetaBlickE_->setText(StringValue(second));
    if (iAlphaBlickS_) iAlphaBlickS_->setValue(first);
    if (iBetaBlickS_) iBetaBlickS_->setValue(second);
}

void MyBlickQm3::SetValues(float alpha, float beta) {
    // -0.0f == 0.0f is true, so both zeros become +0.
    alpha = alpha == 0.0f ? 0.0f : alpha;  // no negative zero
    beta = beta == 0.0f ? 0.0f : beta;
    const bool changed = alpha != _Alpha || beta != _Beta;
    _Alpha = alpha;
    _Beta = beta;
    // The editors refresh even when nothing changed, so a field holding other text shows the
    // stored value again.
    refreshEditors();
    if (!changed) return;
    update();
    emit valuesChanged(firstValue(), secondValue());
}

void MyBlickQm3::SetCrossHairValues(float x, float y) {
    float alpha, beta;
    BlickMath::crossHairToAngles(x, y, alpha, beta);
    SetValues(alpha, beta);
}

void MyBlickQm3::GetCrossHairValues(float& x, float& y) const { BlickMath::anglesToCrossHair(_Alpha, _Beta, x, y); }

void MyBlickQm3::SetBackgroundColor(int red, int green, int blue) {
    // Each channel is clamped to 0..255 before packing.
    background_ = qRgb(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
    update();
}

void MyBlickQm3::SetDrawBorder(bool draw) {
    iDrawBorder = draw;
    update();
}

void MyBlickQm3::SetBlickSize(float size) {
    iBlickSize = size;
    update();
}

void MyBlickQm3::linkEditors(MyBlickTextFieldQm3* first, MyBlickTextFieldQm3* second, MyBlickStepperQm3* firstStepper,
                             MyBlickStepperQm3* secondStepper, QLabel* firstLabel, QLabel* secondLabel) {
    iAlphaBlickE_ = first;
    iBetaBlickE_ = second;
    iAlphaBlickS_ = firstStepper;
    iBetaBlickS_ = secondStepper;
    hAlphaEditL = firstLabel;
    hBetaEditL = secondLabel;
    if (first) first->setOwner(this, false);
    if (second) second->setOwner(this, true);
    for (MyBlickStepperQm3* stepper : {firstStepper, secondStepper}) {
        if (!stepper) continue;
        // The range of ±3600 in steps of 1 allows ten full turns either way.
        stepper->setRange(-3600, 3600);
        stepper->setIncrement(1);
        disconnect(stepper, &MyStepperQm3::stepperChanged, this, nullptr);  // linked once only
        // The lambda captures the stepper, so SteppersChanged knows which slot changed.
        connect(stepper, &MyStepperQm3::stepperChanged, this, [this, stepper] { SteppersChanged(stepper); });
    }
    refreshEditors();
    // A synthetic EnabledChange pushes the pad's current enabled state onto the newly linked parts
    // and labels.
    QEvent enable(QEvent::EnabledChange);
    changeEvent(&enable);
}

void MyBlickQm3::SteppersChanged(MyBlickStepperQm3* sender) {
    if (!iAlphaBlickS_ || !sender) return;
    const bool second = sender == iBetaBlickS_;
    const float v = float(sender->value());
    if (MyBlickTextFieldQm3* field = second ? iBetaBlickE_ : iAlphaBlickE_) {
        field->setText(StringValue(v));
        field->repaint();
    }
    // In angle mode the angle is written directly and valuesChanged always fires, without
    // SetValues and without refreshing the editors. In cross-hair mode the other coordinate is
    // kept.
    if (!isCrossHair_) {
        (second ? _Beta : _Alpha) = v;
        emit valuesChanged(_Alpha, _Beta);
    } else {
        float x, y;
        GetCrossHairValues(x, y);
        (second ? y : x) = v;
        SetCrossHairValues(x, y);
    }
    update();
    // The value and the repaint happen on every step; only sendAction depends on isScrolled.
    if (!sender->isScrolled()) sendAction();
}

void MyBlickQm3::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        const bool enabled = isEnabled();
        // Clearing iActive means re-enabling does not show a stale hover shading.
        if (!enabled) iActive = false;
        for (QWidget* part : std::initializer_list<QWidget*>{iAlphaBlickE_, iBetaBlickE_, iAlphaBlickS_, iBetaBlickS_})
            if (part) part->setEnabled(enabled);
        for (QLabel* label : {hAlphaEditL.data(), hBetaEditL.data()}) {
            if (!label) continue;
            QPalette p = label->palette();
            // The labels turn grey through their WindowText palette colour instead of being
            // disabled.
            p.setColor(QPalette::WindowText, ControlStyle::color(enabled ? ControlStyle::kText : ControlStyle::kTextDisabled));
            label->setPalette(p);
        }
        update();
    }
    QWidget::changeEvent(event);
}

void MyBlickQm3::enterEvent(QEnterEvent* event) {
    if (!isEnabled()) return QWidget::enterEvent(event);
    iActive = true;
    // repaint draws at once. iActive changes the shading only in cross-hair mode.
    repaint();
    QWidget::enterEvent(event);
}

void MyBlickQm3::leaveEvent(QEvent* event) {
    if (!isEnabled()) return QWidget::leaveEvent(event);
    iActive = false;
    repaint();
    QWidget::leaveEvent(event);
}

void MyBlickQm3::MoveBlick(double x, double y) {
    const BlickMath::Geometry g = BlickMath::geometryFor(width(), height());
    double w = 0, beta = 0;
    // The pointer relative to the picture's bottom left, y up.
    const QPoint up = pointFromYUp(int(std::floor(x)), int(std::floor(y)), height());
    // The 7-pixel margin is taken off, so the angles are relative to the picture drawn at (7, 7).
    if (!BlickMath::pointerToAngles(g, up.x() - 7.0, up.y() - 7.0, w, beta)) return;
    // The first move after a press only records w, so no turn is counted against the previous
    // drag's last angle.
    if (!firstMove_) Digree = BlickMath::countTurns(Digree, AlphaW_, w);
    firstMove_ = false;
    AlphaW_ = float(w);
    // For example, a pointer straight above the centre gives w -90 and alpha 90. With one turn
    // counted, alpha is -270.
    const float alpha = float(-(Digree * 360.0 + w));
    SetValues(alpha, float(beta));
}

void MyBlickQm3::CheckDoubleClick() { sendAction(); }

void MyBlickQm3::mousePressEvent(QMouseEvent* event) {
    // A press that the click window rejects leaves the turn count and the first-move flag as they
    // were.
    if (!clickWindow_.press(event)) return;
    // Turns are counted within one drag: each press starts from none, and the press itself does
    // not move the light.
    Digree = 0;
    firstMove_ = true;
}

void MyBlickQm3::mouseMoveEvent(QMouseEvent* event) {
    if (clickWindow_.isTracking()) MoveBlick(event->position().x(), event->position().y());
}

void MyBlickQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (clickWindow_.release(event)) MoveBlick(event->position().x(), event->position().y());
}

void MyBlickQm3::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!clickWindow_.doubleClick(event)) return;
    float first = 0, second = 0;
    GetDefaultValues(this, &first, &second);
    // In cross-hair mode the defaults go in as x and as the negated second value.
    if (!isCrossHair_)
        SetValues(first, second);
    else
        SetCrossHairValues(first, -second);
    sendAction();
}

void MyBlickQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (iDrawBorder) {
        painter.setPen(QPen(ControlStyle::color(ControlStyle::kBorder), ControlStyle::kFrameWidth));
        painter.setBrush(QColor(background_));
        // Insetting by half the frame width keeps the whole stroke inside the widget.
        const qreal half = ControlStyle::kFrameWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), ControlStyle::kFrameRadius,
                                ControlStyle::kFrameRadius);
    } else {
        painter.fillRect(rect(), QColor(background_));
    }
    const BlickMath::Geometry g = BlickMath::geometryFor(width(), height());
    if (!g.drawable) return;  // too small for a sphere: the frame alone
    QImage texture;
    // The QImage constructor over a raw buffer does not copy it, so the texture reads the shared
    // bytes directly during this paint.
    if (!_MacBlickByte.empty())
        texture = QImage(_MacBlickByte.data(), BlickMath::kTextureSize, BlickMath::kTextureSize,
                         BlickMath::kTextureSize * 3, QImage::Format_RGB888);
    const QImage picture = BlickMath::shade(g, _Alpha, _Beta, isCrossHair_, iActive, isEnabled(), background_,
                                            texture.isNull() ? nullptr : &texture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // rectFromYUp places the picture inside the same 7-pixel margin that MoveBlick subtracts.
    painter.drawImage(rectFromYUp(7, 7, g.W, g.H, height()).topLeft(), picture);
}
