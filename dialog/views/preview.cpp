/*
 * Draws one of two preview styles. The main style shows a region of the filtered picture, reduced
 * by the divisor ScaleF from the origin Starti/Startj. The navigator style shows the whole picture
 * reduced by ScaleS, with the main region's frame inverted on it. Set-up asks for the region
 * (SetupFilterRecordForProxy), advances the host, renders it, and then RasterBuffer turns the
 * host's buffer into iBitmap, which paintEvent centres in the widget. The navigator reads
 * _Preview1RGB, which CreateWholePixtureForPreview1 builds and records the size of. Drags pan
 * either view or, with the right button or Ctrl on the main view, move the stored centre; Preview
 * and Preview1 let each view refresh the other.
 */
#include "preview.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialog/dialog_main.h"
#include "dialog/dialog_state.h"
#include "dialog/y_up.h"
#include "engine/platform/hooks.h"
#include "engine/platform/memory.h"
#include "engine/render/engine_state.h"
#include "host/bridge_state.h"
#include "host/input_step.h"
#include "host/pixmap.h"
#include "host/whole_image.h"
#include "preview_region.h"
#include "sdk/filter_utilities.h"

namespace {

// Both 8- and 16-bit CMYK count. In CMYK the alpha plane comes fifth, which is why the background
// and navigator code ask for five planes instead of four.
bool isCmykMode(int16 mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }

// The picture's size; the 32-bit fields when the host has them, so that pictures beyond 32767
// pixels are measured right.
VPoint pictureSize() {
    const FilterRecord* fr = gFilterRecord;
    if (!fr) return VPoint{0, 0};
    if (fr->bigDocumentData && fr->bigDocumentData->PluginUsing32BitCoordinates) return fr->bigDocumentData->imageSize32;
    return VPoint{fr->imageSize.v, fr->imageSize.h};
}

// memcpy reads the two bytes wherever they lie, so a sample at an odd offset in the host's buffer
// needs no alignment; the value keeps the host's byte order.
uint16_t readSample16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The 8-pixel checkerboard under transparent preview pixels, fixed to picture positions: a white
// (255) cell at the picture's top left corner, grey (204) cells beside it.
inline float previewChecker(int32_t X, int32_t Y) { return (X / 8 + Y / 8) % 2 == 0 ? 255.0f : 204.0f; }

// The navigator's checkerboard of 15-pixel cells, grey first.
inline int navigatorChecker(int32_t x, int32_t y) { return (x / 15 + y / 15) % 2 == 0 ? 204 : 255; }

// 16-bit samples pass through Convert16to8; 8-bit samples are taken as they are.
inline uint8_t pixmapByte(const APixmap& pix, int plane, int32_t x, int32_t y) {
    const uint32 v = pix.Sample(plane, x, y);
    return pix.Depth() == 16 ? Convert16to8(uint16(v)) : uint8_t(v);
}

// Only pixmaps with memory, a positive size, at least three planes and 8 or 16 bits are read;
// anything else sends the navigator to the whole picture and drops the background.
bool pixmapReadable(const APixmap* pix) {
    return pix && pix->HasMemory() && pix->Width() > 0 && pix->Height() > 0 && pix->Planes() >= 3 &&
           (pix->Depth() == 8 || pix->Depth() == 16);
}

// Null while no dialog runs, so the Preview1 accessors give 0 and CreateWholePixtureForPreview1
// returns before doing anything.
MyPreviewQm3* navigator() { return dialogMainControl ? dialogMainControl->iPreview1 : nullptr; }

// The size _Preview1RGB was made for: a navigator whose shown size has changed since must not
// read it.
int32_t preview1RGBWidth = 0, preview1RGBHeight = 0;

}  // namespace

MyPreviewQm3::MyPreviewQm3(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget black before drawing, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    // The size at construction may not be final; Initialize and ReInitialize read it again.
    iWidth = width();
    iHeight = height();
}

void MyPreviewQm3::SetDrawCrossHair(uint8_t on) {
    iDrawCrossHair = on;
    // Only schedules a repaint; paintEvent draws the cross only in the main style.
    update();
}

QPoint MyPreviewQm3::imageOrigin() const {
    // Centres the bitmap, e.g. a 400-wide widget showing a 300-wide image gives dx 50, and turns
    // the y-up rectangle into the widget's top-left corner against iHeight.
    const int dx = (iWidth - PreviewWidth) / 2;
    const int dy = (iHeight - PreviewHeight) / 2;
    return rectFromYUp(dx, dy, PreviewWidth, PreviewHeight, iHeight).topLeft();
}

// --- set-up ----------------------------------------------------------------------------------

void MyPreviewQm3::Initialize() {
    iWidth = width();
    iHeight = height();
    // The preview size starts as the widget size: the region request is clipped to it, and
    // rasterMain later narrows it to the host's out rectangle.
    PreviewWidth = iWidth;
    PreviewHeight = iHeight;
    Starti = Startj = 0;
    // Main: request, advance and render the region. Navigator: compute ScaleS and its size first,
    // because CreateWholePixtureForPreview1 reads them.
    if (iStyle == PreviewStyleMain) {
        SetupFilterRecordForProxy();
        AdvancedState();
        RenderPreviewRegion();
    } else {
        SetupFilterRecordForProxyAll();
        CreateWholePixtureForPreview1();
    }
    RasterBuffer();
}

void MyPreviewQm3::ReInitialize() {
    iWidth = width();
    iHeight = height();
    PreviewWidth = iWidth;
    PreviewHeight = iHeight;
    // The zoom survives the resize: 100 % stays 100 %, the fit of a larger picture stays the fit,
    // any other divisor stays as it was (within the new fit). Zoom steps counted from the old fit
    // would give another divisor under the same label, or steps beyond the new fit that zoom out
    // without changing the view.
    if (AddScale > 0.0f || (AddScale == 0.0f && ScaleF == 1.0f)) {
        // Example: ScaleF 3 with a new fit of 5 gives AddScale 2, so the next set-up again yields
        // 5 - 2 = 3. A ScaleF of 6 is clamped to 5, giving AddScale 0, the fit. The unset value -1
        // and a fit view (AddScale 0, ScaleF above 1) skip this.
        const float fit = previewFitDivisor(GetFilterRect(), iWidth, iHeight);
        AddScale = fit - std::clamp(ScaleF, 1.0f, fit);
    }
    SetupFilterRecordForProxy();
    AdvancedState();
    RenderPreviewRegion();
    RasterBuffer();
    update();
}

void MyPreviewQm3::SetupFilterRecordForProxy() {
    if (!gFilterRecord) return;
    const VPoint image = pictureSize();
    // The reduced picture size under the old divisor, kept to re-centre the origin after the
    // divisor changes.
    const float W0 = std::trunc(float(image.h) / ScaleF), H0 = std::trunc(float(image.v) / ScaleF);
    const VRect filter = GetFilterRect();
    scaleFactor = previewFitDivisor(filter, iWidth, iHeight);
    // The proxy rectangle's fields are 16-bit, so widget sizes are clamped to 0..32767.
    if (gData) PISetRect(&gData->proxyRect, 0, 0, int16(std::clamp(iHeight, 0, 32767)), int16(std::clamp(iWidth, 0, 32767)));

    // AddScale -1 marks a view not yet zoomed: it becomes fit - 1, so the next line gives ScaleF
    // 1, i.e. 100 %.
    if (AddScale == -1.0f) AddScale = scaleFactor - 1.0f;
    // AddScale counts steps below the fit: fit 4 with AddScale 1 gives divisor 3, and any AddScale
    // past fit - 1 stops at 1.
    ScaleF = std::min(scaleFactor, std::max(1.0f, scaleFactor - AddScale));

    // The divisor is truncated to an integer for the rectangle, so a fractional ScaleF asks for
    // the rectangle of its whole part.
    VRect rect = dividedRect(filter, int32_t(ScaleF));
    // A side shorter than the divisor (1 x 400, 40000 x 4 at the fit) still shows a row or column.
    if (rectWidth(filter) > 0) rect.right = std::max(rect.right, rect.left + 1);
    if (rectHeight(filter) > 0) rect.bottom = std::max(rect.bottom, rect.top + 1);
    // The request never exceeds what the preview can show.
    rect.bottom = std::min(rect.bottom, PreviewHeight);
    rect.right = std::min(rect.right, PreviewWidth);

    // The origin keeps the same picture point in the middle while the divisor changes.
    Starti += std::trunc((std::trunc(float(image.h) / ScaleF) - W0) / 2);
    Startj += std::trunc((std::trunc(float(image.v) / ScaleF) - H0) / 2);
    Starti = std::max(Starti, 0.0f);
    Startj = std::max(Startj, 0.0f);
    // At the fit (AddScale 0) the whole picture is shown from its corner. Otherwise the region may
    // not run past the reduced picture's right or bottom edge, and the outer max keeps pictures
    // smaller than the preview at 0.
    if (AddScale == 0.0f) {
        Starti = Startj = 0;
    } else {
        Starti = std::max(0.0f, std::min(Starti, float(image.h) / ScaleF - float(PreviewWidth)));
        Startj = std::max(0.0f, std::min(Startj, float(image.v) / ScaleF - float(PreviewHeight)));
    }
    // The origin is in reduced pixels, the same units as the rectangle, so it is added directly
    // before the request goes out with the divisor.
    rect.top = int32_t(float(rect.top) + Startj);
    rect.bottom = int32_t(float(rect.bottom) + Startj);
    rect.left = int32_t(float(rect.left) + Starti);
    rect.right = int32_t(float(rect.right) + Starti);
    RequestPreviewRegion(rect, ScaleF);
}

void MyPreviewQm3::SetupFilterRecordForProxyAll() {
    const VRect filter = GetFilterRect();
    const float W = float(rectWidth(filter)), H = float(rectHeight(filter));
    // The navigator never enlarges. Example: a 2000 x 1000 filter in a 200 x 150 widget gives
    // min(0.1, 0.15) = 0.1 and a 200 x 100 image. A zero or NaN ratio falls back to 1.
    float s = W > 0 && H > 0 ? std::min(float(iWidth) / W, float(iHeight) / H) : 1.0f;
    if (s > 1.0f || !(s > 0.0f)) s = 1.0f;
    ScaleS = s;
    // At least one pixel each way, however thin the picture.
    PreviewWidth = W > 0 ? std::max(1, int32_t(W * s)) : 0;
    PreviewHeight = H > 0 ? std::max(1, int32_t(H * s)) : 0;
}

// --- raster ----------------------------------------------------------------------------------

void MyPreviewQm3::RasterBuffer() {
    if (iStyle == PreviewStyleMain)
        rasterMain();
    else
        rasterNavigator();
}

void MyPreviewQm3::rasterMain() {
    const FilterRecord* fr = gFilterRecord;
    const VRect out = fr ? GetOutRect() : VRect{};
    // The image is filled black before any check, so each early return still leaves a black bitmap
    // of the shown size.
    PreviewWidth = std::max(0, std::min(rectWidth(out), iWidth));
    PreviewHeight = std::max(0, std::min(rectHeight(out), iHeight));
    iBitmap = QImage(PreviewWidth, PreviewHeight, QImage::Format_RGB888);
    iBitmap.fill(Qt::black);
    if (!fr || !fr->outData || PreviewWidth == 0 || PreviewHeight == 0 || fr->planes < 3) return;

    const int32_t planes = fr->planes;
    // A depth of 0 is read as 8 bits.
    const bool deep = (fr->depth == 0 ? 8 : fr->depth) == 16;
    const size_t sampleBytes = deep ? 2 : 1;
    // After a failed advanceState the out buffer may be missing or smaller than its rectangle:
    // nothing is read beyond what the host says it holds.
    if (size_t(fr->outRowBytes) < size_t(PreviewWidth) * size_t(planes) * sampleBytes) return;
    const auto* base = static_cast<const uint8_t*>(fr->outData);
    const bool cmyk = isCmykMode(fr->imageMode);
    // The layers beneath show through, when their crop covers the shown region.
    const bool background = !deep && planes >= 4 && _Background && _byteBackground && _regionWidth >= PreviewWidth &&
                            _regionHeight >= PreviewHeight && _rowbytesBackground >= 3 * PreviewWidth &&
                            !(cmyk && planes < 5);
    // The checker is counted from picture positions, so it scrolls with the picture instead of
    // staying fixed in the widget.
    const int32_t X0 = int32_t(Starti), Y0 = int32_t(Startj);

    for (int32_t y = 0; y < PreviewHeight; ++y) {
        const uint8_t* row = base + size_t(y) * size_t(fr->outRowBytes);
        uint8_t* line = iBitmap.scanLine(y);
        const uint8_t* under = background ? _byteBackground + size_t(y) * size_t(_rowbytesBackground) : nullptr;
        for (int32_t x = 0; x < PreviewWidth; ++x) {
            const uint8_t* px = row + size_t(x) * size_t(planes) * sampleBytes;
            uint8_t s[4];
            for (int c = 0; c < std::min<int32_t>(planes, 4); ++c)
                s[c] = deep ? Convert16to8(readSample16(px + 2 * size_t(c))) : px[c];
            uint8_t* dst = line + 3 * size_t(x);
            // Three planes carry no alpha and are copied straight.
            if (planes == 3) {
                dst[0] = s[0], dst[1] = s[1], dst[2] = s[2];
                continue;
            }
            // Example: alpha 128 over a white (255) checker cell with sample 0 gives 0 x 0.502 +
            // 0.498 x 255, about 127.
            const float a = float(s[3]) / 255.0f;
            if (under) {
                // The background row is read at the same x as the out buffer, so both share the
                // region's origin.
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t(float(under[3 * x + c]) * (1.0f - a) + float(s[c]) * a);
            } else {
                const float g = previewChecker(X0 + x, Y0 + y);
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t(float(s[c]) * a + (1.0f - a) * g);
            }
        }
    }
}

void MyPreviewQm3::rasterNavigator() {
    iBitmap = QImage(std::max(0, PreviewWidth), std::max(0, PreviewHeight), QImage::Format_RGB888);
    iBitmap.fill(Qt::black);
    // A missing buffer, or one made for another navigator size, leaves the image black instead of
    // being read out of bounds.
    if (!_Preview1RGB || iBitmap.isNull() || preview1RGBWidth != PreviewWidth || preview1RGBHeight != PreviewHeight) return;
    const int32_t W = PreviewWidth, H = PreviewHeight;
    for (int32_t y = 0; y < H; ++y) {
        // _Preview1RGB holds B, G, R with the bottom row first; this flips the rows and swaps to
        // R, G, B for QImage.
        const uint8_t* src = _Preview1RGB + size_t(H - 1 - y) * 3 * size_t(W);
        uint8_t* dst = iBitmap.scanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    if (Preview) takeFrame();
}

// The frame of the main preview's region, drawn by inverting the navigator's pixels.
void MyPreviewQm3::takeFrame() {
    // Clamping the main origin here keeps the frame inside the reduced picture even while a drag
    // has pushed the origin past it.
    MyPreviewQm3& main = *Preview;
    // The main origin counts pixels of the picture reduced by the divisor: it is kept within the
    // reduced picture, where the proxy set-up keeps it too.
    const VRect filter = GetFilterRect();
    const float reducedW = std::trunc(float(rectWidth(filter)) / ScaleF);
    const float reducedH = std::trunc(float(rectHeight(filter)) / ScaleF);
    if (main.Starti + float(main.PreviewWidth) > reducedW) main.Starti = reducedW - float(main.PreviewWidth);
    if (main.Startj + float(main.PreviewHeight) > reducedH) main.Startj = reducedH - float(main.PreviewHeight);
    main.Starti = std::max(main.Starti, 0.0f);
    main.Startj = std::max(main.Startj, 0.0f);

    const int32_t W = iBitmap.width(), H = iBitmap.height();
    if (W <= 0 || H <= 0) return;
    // k turns main-preview reduced pixels into navigator pixels: times ScaleF back to picture
    // pixels, times ScaleS down to the navigator. Example: ScaleF 2, ScaleS 0.1 and Starti 300
    // give x0 = 60.
    const float k = ScaleS * ScaleF;
    auto clampX = [W](int32_t v) { return std::clamp(v, 0, W - 1); };
    auto clampY = [H](int32_t v) { return std::clamp(v, 0, H - 1); };
    // Each corner is clamped into the bitmap, so a region larger than the picture draws its frame
    // along the navigator's edges.
    const int32_t x0 = clampX(int32_t(main.Starti * k)), y0 = clampY(int32_t(main.Startj * k));
    const int32_t x1 = clampX(int32_t(float(main.PreviewWidth) * k + float(x0)));
    const int32_t y1 = clampY(int32_t(float(main.PreviewHeight) * k + float(y0)));
    // Inverting instead of painting keeps the frame visible on any colour.
    auto invert = [this](int32_t x, int32_t y) {
        uint8_t* p = iBitmap.scanLine(y) + 3 * size_t(x);
        p[0] = uint8_t(255 - p[0]), p[1] = uint8_t(255 - p[1]), p[2] = uint8_t(255 - p[2]);
    };
    for (int32_t x = x0; x < x1; ++x) {
        invert(x, y0);
        invert(x, y1);
    }
    for (int32_t y = y0; y < y1; ++y) {
        invert(x0, y);
        invert(x1, y);
    }
}

// --- drawing ---------------------------------------------------------------------------------

void MyPreviewQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black fills the margins around an image smaller than the widget.
    painter.fillRect(rect(), Qt::black);
    const int dx = (iWidth - PreviewWidth) / 2;
    const int dy = (iHeight - PreviewHeight) / 2;
    // The pan offset applies only to the main view while a left drag is under way.
    const bool panning = iStyle == PreviewStyleMain && IsMoving && isScrolled;
    float fx = 0, fy = 0;
    if (!iBitmap.isNull()) {
        QRect target = rectFromYUp(dx, dy, PreviewWidth, PreviewHeight, iHeight);
        if (panning) {
            // The image follows the pointer until the release renders the new region.
            target.translate(int(GotoX - MoveX), int(GotoY - MoveY));
            painter.setClipRect(rect());
        }
        painter.drawImage(target.topLeft(), iBitmap);
    }
    if (panning) {
        fx = GotoX - MoveX;
        fy = GotoY - MoveY;
    }
    if (iDrawCrossHair && iStyle == PreviewStyleMain) {
        // The centre is stored in -100..100 across the reduced input. Example: centre X 0 with an
        // 800-wide reduced input and Starti 100 puts the cross 300 pixels right of the image's
        // left edge, plus any pan offset.
        const float W = float(_widthIn) / ScaleF, H = float(_heightIn) / ScaleF;
        const int x = int(float(dx) + ((_fCenterX / 200 + 0.5f) * W - Starti + fx));
        const int yUp = int(float(dy) + (Startj - (0.5f - _fCenterY / 200) * H + float(PreviewHeight) - fy));
        drawCrossHair(painter, x, yUp);
    }
}

void MyPreviewQm3::drawCrossHair(QPainter& painter, int x, int yUp) {
    // Antialiasing is off so the single-pixel lines stay sharp: a black 41-pixel cross and a white
    // 20-pixel square around the centre.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    const QPoint centre = pointFromYUp(x, yUp, iHeight);
    painter.drawLine(centre + QPoint(-20, 0), centre + QPoint(20, 0));
    painter.drawLine(centre + QPoint(0, -20), centre + QPoint(0, 20));
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rectFromYUp(x - 10, yUp - 10, 20, 20, iHeight));
}

// --- mouse -----------------------------------------------------------------------------------

void MyPreviewQm3::recentre(float x, float y) {
    // Makes the clicked navigator point the main view's centre. The point is taken off the
    // navigator's centring margin, divided by ScaleS and ScaleF into reduced pixels, then half the
    // main width is subtracted (integer half). Nothing is clamped here; takeFrame and the proxy
    // set-up do that.
    MyPreviewQm3* main = Preview;
    if (!main) return;
    const int ox = (iWidth - PreviewWidth) / 2, oy = (iHeight - PreviewHeight) / 2;
    main->Starti = (x - float(ox)) / ScaleS / ScaleF - float(main->PreviewWidth / 2);
    main->Startj = (y - float(oy)) / ScaleS / ScaleF - float(main->PreviewHeight / 2);
}

void MyPreviewQm3::centreAt(float x, float y, float& cx, float& cy) const {
    // The inverse of the cross position in paintEvent. Example: W 400 and a point 300 reduced
    // pixels in give (300 - 200) x 200 / 400 = 50; y grows upward.
    const int ox = (iWidth - PreviewWidth) / 2, oy = (iHeight - PreviewHeight) / 2;
    const VRect filter = GetFilterRect();
    const float W = float(rectWidth(filter)) / ScaleF, H = float(rectHeight(filter)) / ScaleF;
    cx = ((x + Starti - float(ox)) - W / 2) * 200 / W;
    cy = (H / 2 - (y + Startj - float(oy))) * 200 / H;
}

void MyPreviewQm3::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    // Any other button only restores the open hand.
    if (button != Qt::LeftButton && button != Qt::RightButton) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    const float x = float(event->position().x()), y = float(event->position().y());
    isScrolled = 1;
    MoveX = GotoX = x;
    MoveY = GotoY = y;
    const bool command = event->modifiers() & Qt::ControlModifier;
    // A plain left drag pans. On the main view, a right or Ctrl drag moves the centre; the
    // navigator pans on any drag.
    if (button == Qt::LeftButton && !command) {
        IsMoving = 1;
    } else if (iStyle == PreviewStyleMain) {
        IsOffsetting = 1;
        iPreviewOffsetX = iPreviewOffsetY = 0;
    } else {
        IsMoving = 1;
    }
    setCursor(Qt::ClosedHandCursor);
    // The navigator jumps at once: the main origin follows the click and the frame is redrawn
    // before any move.
    if (iStyle == PreviewStyleNavigator) {
        GotoX = GotoY = 0;
        recentre(x, y);
        RasterBuffer();
        update();
    }
}

void MyPreviewQm3::mouseMoveEvent(QMouseEvent* event) {
    // isScrolled is set only by a press, so moves without one are ignored.
    if (!isScrolled) return;
    const float x = float(event->position().x()), y = float(event->position().y());
    if (iStyle == PreviewStyleNavigator) {
        // Each move only redraws the navigator's frame; the main view renders on release.
        if (IsMoving) {
            recentre(x, y);
            MoveX = x;
            MoveY = y;
            RasterBuffer();
        }
    } else if (IsMoving) {
        // The main image just follows the pointer in paintEvent; nothing is rendered until
        // release.
        GotoX = x;
        GotoY = y;
    } else if (IsOffsetting) {
        // The centre follows the pointer live in the edits, but is stored only on release.
        iPreviewOffsetX = x;
        iPreviewOffsetY = y;
        centreAt(x, y, _fCenterX, _fCenterY);
        if (dialogMainControl) dialogMainControl->SetUpfCenterEdits(_fCenterX, _fCenterY);
    }
    update();
}

void MyPreviewQm3::mouseReleaseEvent(QMouseEvent* event) {
    if (!isScrolled) return;
    const Qt::MouseButtons still = event->buttons() & (Qt::LeftButton | Qt::RightButton);
    // The drag ends only when both buttons are up.
    if (still) return;
    isScrolled = 0;
    const float x = float(event->position().x()), y = float(event->position().y());
    setCursor(Qt::OpenHandCursor);

    if (iStyle == PreviewStyleNavigator) {
        if (IsMoving && Preview) {
            IsMoving = 0;
            // The main view renders its new region once: set-up, advance, render, raster, repaint.
            Preview->SetupFilterRecordForProxy();
            AdvancedState();
            RenderPreviewRegion();
            Preview->RasterBuffer();
            Preview->update();
            // The proxy set-up may have moved the origin back inside the picture: the frame
            // follows it.
            RasterBuffer();
        }
        IsMoving = 0;
        update();
        return;
    }

    bool storedCentre = false;
    if (IsMoving) {
        IsMoving = 0;
        // The origin moves against the drag, so dragging 30 pixels right lowers Starti by 30 and
        // the picture follows the hand.
        Starti -= x - MoveX;
        Startj -= y - MoveY;
    } else if (IsOffsetting) {
        IsOffsetting = 0;
        // Truncated differences count a sub-pixel drag as no move.
        const bool moved = int32_t(MoveX - iPreviewOffsetX) != 0 || int32_t(MoveY - iPreviewOffsetY) != 0;
        iPreviewOffsetX = iPreviewOffsetY = 0;
        bool stored = false;
        if (moved && iDrawCrossHair) {
            centreAt(x, y, _fCenterX, _fCenterY);
            if (dialogMainControl && dialogMainControl->Get_m_Page() == DialogPageEngraving && gParams) {
                // Layer view 2 is Layer Two and stores into the second layer block; every other
                // view stores into the first.
                PatternLayerParams& layer = gParams->layer[GetLayersUIState() == 2 ? 1 : 0];
                layer.CnX = _fCenterX;
                layer.CnY = _fCenterY;
                dialogMainControl->SetUpfCenterEdits(_fCenterX, _fCenterY);
                stored = true;
            }
        }
        if (!stored && gParams) {
            // Nothing was stored (the drag came back to its start): the cross and the centre pad,
            // which followed the drag, show the stored centre again.
            const PatternLayerParams& layer = gParams->layer[GetLayersUIState() == 2 ? 1 : 0];
            _fCenterX = layer.CnX;
            _fCenterY = layer.CnY;
            if (dialogMainControl) dialogMainControl->SetUpfCenterEdits(_fCenterX, _fCenterY);
        }
        // After a centre drag that moved, the region is rendered again without a new request or
        // advance.
        storedCentre = moved;
    }
    if (!storedCentre) {
        SetupFilterRecordForProxy();
        AdvancedState();
    }
    RenderPreviewRegion();
    RasterBuffer();
    // The navigator redraws so its frame follows the main origin.
    if (Preview1) {
        Preview1->RasterBuffer();
        Preview1->update();
    }
    update();
}

// --- plain accessors -------------------------------------------------------------------------

int32_t GetPreview1Width() { return navigator() ? navigator()->PreviewWidth : 0; }
int32_t GetPreview1Height() { return navigator() ? navigator()->PreviewHeight : 0; }
float GetPreview1ScaleS() { return navigator() ? navigator()->ScaleS : 0.0f; }

// Builds the navigator's picture. It samples either the preview layer (not in CMYK) or the whole
// composite picture, fetched when it has not been made yet, at nearest picture pixels (x / s),
// into a top-down 4-byte work buffer. It then blends that over the background pixmap or the
// 15-pixel checker into _Preview1RGB.
void CreateWholePixtureForPreview1() {
    const int32_t W = GetPreview1Width(), H = GetPreview1Height();
    const float s = GetPreview1ScaleS();
    if (W <= 0 || H <= 0 || !(s > 0.0f) || !gFilterRecord) return;
    uint8_t* work = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(4, size_t(W), size_t(H))));
    if (!work) return;
    _SOURCECMYKMODE = isCmykMode(gFilterRecord->imageMode);

    const APixmap* layer = !_SOURCECMYKMODE && pixmapReadable(_PreviewPixmap) ? _PreviewPixmap : nullptr;
    if (!layer && (!_WholeAllCreated || !_WholeAllByte)) {
        if (!GetWholeAllPicture() || !_WholeAllByte) {
            DisposePtr(work);
            return;
        }
    }
    const int32_t srcW = layer ? layer->Width() : _WholeAllWidth;
    const int32_t srcH = layer ? layer->Height() : _WholeAllHeight;
    if (srcW <= 0 || srcH <= 0) {
        DisposePtr(work);
        return;
    }
    const int16 planes = gFilterRecord->planes;
    // The whole picture's fourth byte is alpha only when the planes include one, which in CMYK
    // means five.
    const bool wholeAlpha = _SOURCECMYKMODE ? planes >= 5 : planes >= 4;
    for (int32_t y = 0; y < H; ++y) {
        const int32_t sy = std::min(int32_t(float(y) / s), srcH - 1);
        for (int32_t x = 0; x < W; ++x) {
            const int32_t sx = std::min(int32_t(float(x) / s), srcW - 1);
            uint8_t* px = work + 4 * (size_t(y) * size_t(W) + size_t(x));
            if (layer) {
                for (int c = 0; c < 3; ++c) px[c] = pixmapByte(*layer, c, sx, sy);
                px[3] = layer->Planes() >= 4 ? pixmapByte(*layer, 3, sx, sy) : 255;
            } else {
                const uint8_t* src = _WholeAllByte + size_t(sy) * size_t(_WholeAllRowbytes) + 4 * size_t(sx);
                px[0] = src[0], px[1] = src[1], px[2] = src[2];
                px[3] = wholeAlpha ? src[3] : 255;
            }
        }
    }

    // The old buffer is freed first. On failure both sizes become 0, which makes rasterNavigator
    // refuse to read.
    DisposePtr(_Preview1RGB);
    _Preview1RGB = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(3, size_t(W), size_t(H))));
    preview1RGBWidth = _Preview1RGB ? W : 0;
    preview1RGBHeight = _Preview1RGB ? H : 0;
    if (!_Preview1RGB) {
        DisposePtr(work);
        return;
    }
    const APixmap* under = pixmapReadable(_Background) ? _Background : nullptr;
    for (int32_t y = 0; y < H; ++y) {
        const int32_t sy = std::min(int32_t(float(y) / s), srcH - 1);
        uint8_t* row = _Preview1RGB + size_t(H - 1 - y) * 3 * size_t(W);
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t* px = work + 4 * (size_t(y) * size_t(W) + size_t(x));
            const float a = float(px[3]) / 255.0f;
            uint8_t rgb[3];
            if (under) {
                // The background is sampled at the same picture position, clamped to its own size.
                const int32_t bx = std::min(std::min(int32_t(float(x) / s), srcW - 1), under->Width() - 1);
                const int32_t by = std::min(sy, under->Height() - 1);
                for (int c = 0; c < 3; ++c)
                    rgb[c] = uint8_t(float(pixmapByte(*under, c, bx, by)) * (1.0f - a) + float(px[c]) * a);
            } else {
                // Example: alpha 0.25 over a grey cell gives trunc(0.75 x 204) = 153, so a sample
                // of 100 becomes 25 + 153 = 178.
                const float g = std::trunc((1.0f - a) * float(navigatorChecker(x, y)));
                for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(float(px[c]) * a + g);
            }
            // Stored B, G, R, bottom row first, as rasterNavigator expects.
            row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
        }
    }
    DisposePtr(work);
}
