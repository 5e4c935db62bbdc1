// The eyedropper's look at the screen. A ScreenSource gives one picture of the main screen; the
// desktop's own source asks the window system and, where the desktop does not let a program read
// the screen (or gives back nothing), draws the dialog's own windows at their places instead, so
// the eyedropper can at least pick from the preview. Tests put a picture of their own in its place.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // The main screen as it looks now, one pixel per point, top row first, in `geometry()`'s
    // coordinates; a null image when there is nothing to be had.
    virtual QImage grabScreen() = 0;
    // Where the picture lies in global (window-system) coordinates.
    virtual QRect geometry() const = 0;
};

// The window system's picture of the primary screen, or the dialog's windows drawn over grey.
class DesktopScreenSource : public ScreenSource {
public:
    QImage grabScreen() override;
    QRect geometry() const override;
    // The visible top-level windows of this program drawn at their places on a screen of that
    // geometry (used where the desktop keeps the screen to itself).
    static QImage ownWindows(const QRect& screenGeometry);
};

// The source the eyedropper uses; the desktop's unless one was put in place.
ScreenSource& currentScreenSource();
// Puts a source in place (nullptr: the desktop's again) and returns the one it replaces. The
// caller keeps ownership.
ScreenSource* setScreenSource(ScreenSource* source);

// One snapshot of the main screen, taken by readFullScreenToBuffer and sampled by colorAt.
class OpenGLScreenReaderQm3 {
public:
    // A reader over the current source; nullptr when the source gives no picture.
    static std::unique_ptr<OpenGLScreenReaderQm3> create();

    // Takes the snapshot again; false (and the old snapshot kept) when the source gives nothing.
    bool readFullScreenToBuffer();
    // The colour at a global point; false, and the outputs untouched, off the main screen.
    bool colorAt(QPoint global, uint8_t& R, uint8_t& G, uint8_t& B) const;

    int64_t mWidth = 0, mHeight = 0;  // the snapshot's size in points

private:
    explicit OpenGLScreenReaderQm3(ScreenSource& source) : source_(source) {}
    ScreenSource& source_;
    QRect geometry_;
    QImage mData;  // RGB32, top row first
};
