// The window's own metrics and the few colours of the window's frame; the controls' colours and
// fonts come from the control family's style.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "dialog/controls/control_style.h"

namespace DialogLook {

// --- metrics (pixels) ---
inline constexpr int kMargin = 12;             // window edge to content, and between columns
inline constexpr int kBannerHeight = 40;       // the banner strip across the top
inline constexpr int kSideColumnWidth = 196;   // navigator and preset lists
inline constexpr int kPagesColumnWidth = 320;  // the three settings pages
inline constexpr int kPreviewInset = 8;        // round border to preview
inline constexpr int kLayerStripHeight = 24;
inline constexpr int kBottomRowHeight = 64;    // progress bar and the row of buttons
inline constexpr int kNavigatorHeight = 147;   // 4:3 at the side column's width
// The size the window opens at, when the screen has room.
inline constexpr int kDefaultWidth = 1240;
inline constexpr int kDefaultHeight = 880;

// --- colours: the family's, and the banner's own ---
inline QColor window() { return ControlStyle::color(ControlStyle::kWindow); }
inline QColor text() { return ControlStyle::color(ControlStyle::kWindowText); }
inline QColor secondaryText() { return ControlStyle::color(ControlStyle::kTextSecondary); }
inline QColor bannerText() { return QColor(0xF4, 0xF1, 0xEA); }

// --- fonts ---
QFont labelFont();    // captions beside the controls
QFont headingFont();  // group headings on the pages
QFont titleFont();    // the product's name on the banner

// --- style sheets of the platform widgets of the window, written from the family's colours ---
// The window's push buttons are a size larger than the family's bezels: 13-pixel titles and a
// 5-pixel corner.
inline constexpr int kButtonCornerRadius = 5;
QString progressStyle();
QString buttonStyle();
QString defaultButtonStyle();

}  // namespace DialogLook
