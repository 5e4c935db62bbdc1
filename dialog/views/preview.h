// The dialog's two picture views, one class in two styles. The main preview shows the engraving
// of the visible part of the picture at a whole down-sampling divisor; it pans by dragging and
// picks the pattern centre by Ctrl-click or right-click. The navigator shows the whole source
// picture scaled to fit, with an inverted frame round the part the main preview shows; a click
// or drag recentres the main preview there.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

enum PreviewStyle : uint8_t { PreviewStyleMain = 0, PreviewStyleNavigator = 1 };

class MyPreviewQm3 : public QWidget {
    Q_OBJECT
public:
    explicit MyPreviewQm3(QWidget* parent = nullptr);

    void SetStyle(uint8_t style) { iStyle = style; }
    uint8_t style() const { return iStyle; }
    // In the main preview: its navigator. In the navigator: the main preview. Neither owns it.
    void SetPreview(MyPreviewQm3* preview) { Preview = preview; }
    void SetPreview1(MyPreviewQm3* navigator) { Preview1 = navigator; }
    void SetDrawCrossHair(uint8_t on);
    uint8_t drawsCrossHair() const { return iDrawCrossHair; }

    // First set-up and render when the dialog opens: the origin goes to the top left corner.
    void Initialize();
    // Set-up and render after a resize, keeping the origin.
    void ReInitialize();
    // Main style: works out the divisor and the visible region and asks the host for it.
    void SetupFilterRecordForProxy();
    // Navigator style: its scale and shown size.
    void SetupFilterRecordForProxyAll();
    // Rebuilds the shown image: from the host's out buffer (main) or the navigator image.
    void RasterBuffer();

    // The image as it is shown (PreviewWidth x PreviewHeight, RGB).
    const QImage& bitmap() const { return iBitmap; }
    // Where the image's top left pixel lies in the view (it is centred, as the design draws it).
    QPoint imageOrigin() const;

    QSize sizeHint() const override { return QSize(400, 300); }

    // The view's state, named as the design names it; the plain accessors and the zoom actions
    // read and write it.
    int32_t iWidth = 0, iHeight = 0;              // the view's size in whole pixels
    int32_t PreviewWidth = 0, PreviewHeight = 0;  // the size of the image actually shown
    float Starti = 0, Startj = 0;                 // main: origin of the shown region, in down-sampled pixels
    float ScaleS = 1;                             // navigator: navigator pixels per picture pixel, at most 1
    float iPreviewOffsetX = 0, iPreviewOffsetY = 0;  // main: last pointer position of a centre pick

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rasterMain();
    void rasterNavigator();
    void drawCrossHair(class QPainter& painter, int x, int yUp);
    // Navigator: moves the main preview's origin so that the pointer is its centre.
    void recentre(float x, float y);
    // Main: the pattern centre, in percent, under a view position.
    void centreAt(float x, float y, float& cx, float& cy) const;
    void takeFrame();

    uint8_t iStyle = PreviewStyleMain;
    QImage iBitmap;
    uint8_t IsMoving = 0, IsOffsetting = 0, isScrolled = 0;
    uint8_t iDrawCrossHair = 0;
    float MoveX = 0, MoveY = 0;  // pointer at the press: x from the left, y from the top
    float GotoX = 0, GotoY = 0;  // pointer while panning
    MyPreviewQm3* Preview = nullptr;   // navigator: the main preview
    MyPreviewQm3* Preview1 = nullptr;  // main: the navigator
};

// The navigator's shown size and scale; 0 without a navigator.
int32_t GetPreview1Width();
int32_t GetPreview1Height();
float GetPreview1ScaleS();
// Builds the navigator image _Preview1RGB from the target layer or the whole picture.
void CreateWholePixtureForPreview1();
