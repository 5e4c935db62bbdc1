// Colours and metrics of the installer's window, in one place for the wizard and its pages.
#pragma once

#include <QColor>

namespace wizardstyle {

inline QColor windowBackground() { return QColor(239, 239, 239); }
inline QColor panelBackground() { return QColor(255, 255, 255); }
inline QColor panelBorder() { return QColor(200, 200, 200); }
inline QColor headingColour() { return QColor(38, 38, 38); }
inline QColor quietText() { return QColor(110, 110, 110); }
inline QColor failureText() { return QColor(165, 29, 29); }

// The step labels: the current step, the steps still to come, the steps done or skipped.
inline QColor activeColor() { return QColor::fromRgbF(0.15f, 0.f, 0.f); }
inline QColor passiveColor() { return QColor::fromRgbF(0.35f, 0.35f, 0.35f); }
inline QColor disableColor() { return QColor::fromRgbF(0.6f, 0.6f, 0.6f); }

inline constexpr int kWindowWidth = 780;
inline constexpr int kWindowHeight = 520;
inline constexpr int kOuterMargin = 20;       // window edge to its content
inline constexpr int kSpacing = 16;           // between the step list, the page and the buttons
inline constexpr int kPagePadding = 24;       // page panel edge to the page's content
inline constexpr int kStepListWidth = 190;
inline constexpr int kStepSpacing = 14;
inline constexpr int kButtonWidth = 104;
inline constexpr int kButtonHeight = 30;
inline constexpr int kProgressSteps = 10000;  // the progress bar's range: bytes are scaled to it

}  // namespace wizardstyle
