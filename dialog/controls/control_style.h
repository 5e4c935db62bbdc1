// The dialog's look in one place: colours, fonts and metrics that the window, the pages and every
// custom control draw with. A calm light look: soft grey surfaces, white fields, thin cool borders,
// one blue accent. Change a value here and the whole dialog follows.
#pragma once

#include <QColor>
#include <QFont>
#include <QRgb>

class QHBoxLayout;
class QPainter;
class QRectF;
class QVBoxLayout;
class QWidget;

namespace ControlStyle {

// --- colours (sRGB) ---
inline constexpr QRgb kWindow = qRgb(0xEE, 0xF0, 0xF3);        // the dialog's background
inline constexpr QRgb kPanel = qRgb(0xF7, 0xF8, 0xFA);         // a page or group panel
inline constexpr QRgb kSurface = qRgb(0xFF, 0xFF, 0xFF);       // fields, buttons, list rows
inline constexpr QRgb kSurfaceHover = qRgb(0xF3, 0xF6, 0xFB);  // a button under the pointer
inline constexpr QRgb kSurfacePressed = qRgb(0xDD, 0xE5, 0xF2);
inline constexpr QRgb kSurfaceDisabled = qRgb(0xF4, 0xF5, 0xF7);
inline constexpr QRgb kBorder = qRgb(0xB3, 0xB3, 0xB3);        // the slider's frame: grey 0.7
inline constexpr QRgb kControlBorder = qRgb(0xC4, 0xC9, 0xD1); // buttons, fields, steppers
inline constexpr QRgb kControlBorderHover = qRgb(0x9F, 0xA8, 0xB6);
inline constexpr QRgb kSeparator = qRgb(0xDD, 0xE0, 0xE5);
inline constexpr QRgb kText = qRgb(0x00, 0x00, 0x00);          // enabled captions are black
inline constexpr QRgb kWindowText = qRgb(0x1F, 0x23, 0x29);    // the window's own text, a shade softer
inline constexpr QRgb kButtonTextDisabled = qRgb(0xA0, 0xA6, 0xAE); // a disabled push button's title
inline constexpr QRgb kTextOnAccent = qRgb(0xFF, 0xFF, 0xFF);  // the default button's title
inline constexpr QRgb kTextSecondary = qRgb(0x5F, 0x66, 0x70);
inline constexpr QRgb kTextDisabled = qRgb(0x80, 0x80, 0x80);  // disabled captions are grey
inline constexpr QRgb kAccent = qRgb(0x2F, 0x6F, 0xDE);        // focus, slider fill, check marks
inline constexpr QRgb kAccentPressed = qRgb(0x22, 0x58, 0xB8);
inline constexpr QRgb kAccentHover = qRgb(0x3A, 0x79, 0xE6);
inline constexpr QRgb kAccentBorder = qRgb(0x2A, 0x62, 0xC6);   // the default button's edge
inline constexpr QRgb kAccentSoft = qRgb(0xDC, 0xE7, 0xFB);
inline constexpr QRgb kTrack = qRgb(0xD5, 0xD9, 0xDF);         // an unfilled slider track
inline constexpr QRgb kTick = qRgb(0x9A, 0xA1, 0xAB);
inline constexpr QRgb kAllowedRangeText = qRgb(0x00, 0x4A, 0xD9); // a field that takes more than its slider shows
inline constexpr QRgb kHeader = qRgb(0xE6, 0xE9, 0xEE);        // the list's title header
inline constexpr QRgb kPadBackground = qRgb(225, 225, 225);    // pad and dial ground

// The clickable text's default colours (normal, pointer over it, visited, disabled).
inline constexpr QRgb kLinkNormal = qRgb(0, 53, 241);
inline constexpr QRgb kLinkTracking = qRgb(255, 0, 0);
inline constexpr QRgb kLinkVisited = qRgb(85, 40, 141);
inline constexpr QRgb kLinkDisabled = qRgb(127, 127, 127);

inline QColor color(QRgb rgb) { return QColor::fromRgb(rgb); }

// --- fonts ---
inline constexpr int kSmallFontPixels = 11;   // the small control size: fields, captions, rows
inline constexpr int kRegularFontPixels = 13; // buttons, page labels
QFont smallFont();
QFont regularFont();

// --- metrics (pixels) ---
inline constexpr int kRowHeight = 17;          // list rows and the list's header
inline constexpr int kFieldHeight = 22;        // value fields, steppers, slider parts
inline constexpr int kStepperWidth = 13;
inline constexpr int kCornerRadius = 4;        // buttons and fields
inline constexpr int kFrameRadius = 3;         // the frame round a slider
inline constexpr qreal kFrameWidth = 1.25;
inline constexpr int kSliderTrackHeight = 4;
inline constexpr int kSliderKnob = 14;
inline constexpr int kCheckBoxSize = 14;
inline constexpr int kStepperFirstRepeatMs = 400; // a held stepper arrow starts repeating ...
inline constexpr int kStepperRepeatMs = 80;       // ... at this pace

// --- shared drawing ---
// A rounded push-button bezel: white, grey border, blue-tinted while pressed or on.
void drawBezel(QPainter& painter, const QRectF& rect, bool highlighted, bool hovered, bool enabled);
// A small arrow head pointing up (up true) or down, centred in rect.
void drawArrow(QPainter& painter, const QRectF& rect, bool up, const QColor& color);

// --- small windows (the range editor, the preset name) ---
// The window's column, with the margins they share, and its button row: Cancel, then OK at the
// right end.
QVBoxLayout* smallWindowColumn(QWidget* window, int spacing);
QHBoxLayout* okCancelRow(QWidget* cancel, QWidget* ok);

}  // namespace ControlStyle
