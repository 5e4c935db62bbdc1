// The window's own metrics and the few colours of the window's frame; the controls' colours and
// fonts come from the control family's style.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace DialogLook {

// --- metrics (pixels) ---
inline constexpr int kMargin = 12;             // window edge to content, and between columns
inline constexpr int kBannerHeight = 40;       // the banner strip across the top
inline constexpr int kSideColumnWidth = 196;   // navigator and preset lists
inline constexpr int kPagesColumnWidth = 312;  // the three settings pages
inline constexpr int kPreviewInset = 8;        // round border to preview
inline constexpr int kLayerStripHeight = 24;
inline constexpr int kBottomRowHeight = 64;    // progress bar and the row of buttons
inline constexpr int kNavigatorHeight = 147;   // 4:3 at the side column's width
// The size the window opens at, when the screen has room.
inline constexpr int kDefaultWidth = 1240;
inline constexpr int kDefaultHeight = 800;

// --- colours ---
inline QColor window() { return QColor(0xEE, 0xF0, 0xF3); }
inline QColor text() { return QColor(0x1F, 0x23, 0x29); }
inline QColor secondaryText() { return QColor(0x5F, 0x66, 0x70); }
inline QColor selectedText() { return QColor(0x2F, 0x6F, 0xDE); }
inline QColor separator() { return QColor(0xDD, 0xE0, 0xE5); }
inline QColor placeholderFill() { return QColor(0xF7, 0xF8, 0xFA); }
inline QColor placeholderLine() { return QColor(0xC4, 0xC9, 0xD1); }
inline QColor previewGround() { return QColor(0, 0, 0); }
inline QColor bannerText() { return QColor(0xF4, 0xF1, 0xEA); }

// --- fonts ---
QFont labelFont();    // captions beside the controls
QFont headingFont();  // group headings on the pages
QFont titleFont();    // the product's name on the banner

// --- style sheets of the platform widgets of the window ---
QString progressStyle();
QString buttonStyle();
QString defaultButtonStyle();

}  // namespace DialogLook
