#include "dialog_look.h"

namespace DialogLook {

QFont labelFont() {
    QFont font;
    font.setPixelSize(12);
    return font;
}

QFont headingFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QFont titleFont() {
    QFont font;
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

namespace {

// A colour as a style sheet writes it ("#2f6fde").
QString css(QRgb rgb) { return ControlStyle::color(rgb).name(); }

// The colours of a push button in its states.
struct ButtonColours {
    QRgb text, fill, border;
    QRgb hoverBorder, hoverFill;
    QRgb pressedFill;
};

// A push button's sheet: its title's size (and weight, when one is given), its colours and corner.
QString pushButtonSheet(const ButtonColours& c, const char* weight) {
    const QString font = QStringLiteral("font-size: %1px;").arg(ControlStyle::kRegularFontPixels) +
                         (weight ? QStringLiteral(" font-weight: %1;").arg(QLatin1String(weight)) : QString());
    return QStringLiteral(
               "QPushButton { %1 color: %2; background: %3; border: 1px solid %4; border-radius: %5px;"
               " padding: 0 10px; }"
               "QPushButton:hover { border-color: %6; background: %7; }"
               "QPushButton:pressed { background: %8; }")
        .arg(font, css(c.text), css(c.fill), css(c.border), QString::number(kButtonCornerRadius), css(c.hoverBorder),
             css(c.hoverFill), css(c.pressedFill));
}

}  // namespace

QString progressStyle() {
    using namespace ControlStyle;
    return QStringLiteral(
               "QProgressBar { border: none; border-radius: 3px; background: %1; }"
               "QProgressBar::chunk { border-radius: 3px; background: %2; }")
        .arg(css(kSeparator), css(kAccent));
}

QString buttonStyle() {
    using namespace ControlStyle;
    return pushButtonSheet({kWindowText, kSurface, kControlBorder, kControlBorderHover, kSurfaceHover, kSurfacePressed},
                           nullptr) +
           QStringLiteral("QPushButton:disabled { color: %1; background: %2; border-color: %3; }")
               .arg(css(kButtonTextDisabled), css(kSurfaceDisabled), css(kSeparator));
}

// The default button keeps its edge under the pointer; it only lightens.
QString defaultButtonStyle() {
    using namespace ControlStyle;
    return pushButtonSheet({kTextOnAccent, kAccent, kAccentBorder, kAccentBorder, kAccentHover, kAccentPressed}, "600");
}

}  // namespace DialogLook
