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

QString progressStyle() {
    return QStringLiteral(
        "QProgressBar { border: none; border-radius: 3px; background: #dde0e5; }"
        "QProgressBar::chunk { border-radius: 3px; background: #2f6fde; }");
}

QString buttonStyle() {
    return QStringLiteral(
        "QPushButton { font-size: 13px; color: #1f2329; background: #ffffff; border: 1px solid #c4c9d1;"
        " border-radius: 5px; padding: 0 10px; }"
        "QPushButton:hover { border-color: #9fa8b6; background: #f3f6fb; }"
        "QPushButton:pressed { background: #dde5f2; }"
        "QPushButton:disabled { color: #a0a6ae; background: #f4f5f7; border-color: #dde0e5; }");
}

QString defaultButtonStyle() {
    return QStringLiteral(
        "QPushButton { font-size: 13px; font-weight: 600; color: #ffffff; background: #2f6fde;"
        " border: 1px solid #2a62c6; border-radius: 5px; padding: 0 10px; }"
        "QPushButton:hover { background: #3a79e6; }"
        "QPushButton:pressed { background: #2258b8; }");
}

}  // namespace DialogLook
