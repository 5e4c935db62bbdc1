// The light-direction pad: a shaded sphere. In light mode it edits the emboss light as two angles,
// alpha (the direction, counter-clockwise from the right, 90 = up) and beta (the height: 90 at the
// sphere's centre, 0 at its rim). In cross-hair mode it edits the pattern centre as X (right) and Y
// (down) within -100..100, drawing a cross where the centre is. A drag moves the light (or cross)
// and acts after the click window; a double click restores the dialog's defaults at once. Its two
// value fields, two steppers and two labels belong to the page and are linked in.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "control_family.h"
#include "my_stepper.h"
#include "value_field.h"

class MyBlickQm3;

namespace BlickMath {
inline constexpr double kPi = 3.141592;                     // the design's pi, in every degree step
inline constexpr double kDegrees = 57.29579143313326;       // radians to degrees for the pointer
inline constexpr double kCrossHairDegrees = 57.29578;       // radians to degrees for the centre
inline constexpr int kTextureSize = 72;                     // the shading picture is 72 x 72

// The pad's drawing area: W x H (the frame less a 7-pixel margin all round), its integer halves
// and the sphere's radius. A frame too small for a sphere leaves `drawable` false.
struct Geometry {
    int W = 0, H = 0, hx = 0, hy = 0, R = 0;
    bool drawable = false;
};
Geometry geometryFor(int frameWidth, int frameHeight);

// A pointer at (x, y) of the drawing area, y measured up from its bottom: the pointer's direction
// w (degrees clockwise from the right, in (-180, 180]) and beta. False when the geometry has no
// sphere.
bool pointerToAngles(const Geometry& g, double x, double y, double& w, double& beta);
// The turn count after the pointer's direction moved from previousW to w within one drag: one turn
// more when it crossed the left-hand seam clockwise (previous above 90, new below -90), one less the
// other way. So alpha = -(turns * 360 + w) follows a drag continuously past +-180; each drag starts
// with no turns.
int countTurns(int turns, double previousW, double w);

// Angles to the centre (the disc stretched onto the square -100..100), and back. A result from
// -0.0099 up to 0 (negative zero included) becomes 0.
void anglesToCrossHair(double alpha, double beta, float& x, float& y);
void crossHairToAngles(double x, double y, float& alpha, float& beta);

// The pad's picture: RGB, W x H, rows from the top. texture is 72 x 72 RGB (or null).
QImage shade(const Geometry& g, double alpha, double beta, bool crossHair, bool active, bool enabled,
             QRgb background, const QImage* texture);
}  // namespace BlickMath

// A value field of the pad: the first (alpha or X) or the second (beta or Y).
class MyBlickTextFieldQm3 : public ValueField {
    Q_OBJECT
public:
    explicit MyBlickTextFieldQm3(QWidget* parent = nullptr);
    void setOwner(MyBlickQm3* owner, bool second);
    float iValue() const { return iValue_; }

    void Apply() override;
    QString restoredText() const override;

private:
    float iValue_ = 0.0f;
    QPointer<MyBlickQm3> iOwner;
    bool second_ = false;
};

class MyBlickQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MyBlickQm3(QWidget* parent = nullptr);

    // The shading picture "blick". A missing, unreadable or smaller-than-72x72 picture leaves no
    // texture (the pad shades plain grey). Answers whether one is kept.
    static bool InitPicture();
    static bool InitPicture(const QImage& picture);
    static bool hasPicture();

    void SetCrossHair(bool crossHair);
    bool isCrossHair() const { return isCrossHair_; }
    // Both angles (a negative zero becomes 0); fields, steppers and drawing follow; valuesChanged.
    void SetValues(float alpha, float beta);
    void SetCrossHairValues(float x, float y);
    void GetCrossHairValues(float& x, float& y) const;
    float AlphaValue() const { return _Alpha; }
    float iBetaValue() const { return _Beta; }
    void SetAlphaValue(float alpha) { _Alpha = alpha; }  // stored only
    void SetBetaValue(float beta) { _Beta = beta; }
    // The two values the fields show: alpha and beta, or X and Y.
    float firstValue() const;
    float secondValue() const;
    QString StringValue(float value) const { return FormatValue(value, false); }

    void SetEnable(bool enabled) { setEnabled(enabled); }
    void SetBackgroundColor(int red, int green, int blue);
    void SetDrawBorder(bool draw);
    void SetBlickSize(float size);
    // The pointer at (x, y) in widget coordinates.
    void MoveBlick(double x, double y);
    int turns() const { return Digree; }
    float AlphaW() const { return AlphaW_; }
    bool isActive() const { return iActive; }
    const ClickWindow& clickWindow() const { return clickWindow_; }

    // The page's fields, steppers and labels (any may be null). Steppers get -3600..3600.
    void linkEditors(MyBlickTextFieldQm3* first, MyBlickTextFieldQm3* second, MyBlickStepperQm3* firstStepper,
                     MyBlickStepperQm3* secondStepper, QLabel* firstLabel, QLabel* secondLabel);
    MyBlickTextFieldQm3* iAlphaBlickE() const { return iAlphaBlickE_; }
    MyBlickTextFieldQm3* iBetaBlickE() const { return iBetaBlickE_; }
    MyBlickStepperQm3* iAlphaBlickS() const { return iAlphaBlickS_; }
    MyBlickStepperQm3* iBetaBlickS() const { return iBetaBlickS_; }

    bool sendAction() {
        emit actionSent();
        return true;
    }

    QSize sizeHint() const override;

signals:
    void valuesChanged(float first, float second);
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class MyBlickTextFieldQm3;
    void SteppersChanged(MyBlickStepperQm3* sender);
    void refreshEditors();
    void CheckDoubleClick();

    bool iActive = false;
    bool isCrossHair_ = false;
    bool iDrawBorder = true;
    bool firstMove_ = true;
    float iBlickSize = 1.0f;
    float _Alpha = 0.0f, _Beta = 0.0f;
    int Digree = 0;
    float AlphaW_ = 0.0f;
    QRgb background_;
    QPointer<MyBlickTextFieldQm3> iAlphaBlickE_, iBetaBlickE_;
    QPointer<MyBlickStepperQm3> iAlphaBlickS_, iBetaBlickS_;
    QPointer<QLabel> hAlphaEditL, hBetaEditL;
    ClickWindow clickWindow_;
};
