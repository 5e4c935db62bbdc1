// The dialog's picture button. One class, four kinds (ImgButtonType): a push button over a bezel,
// a toggle whose on state shows a second set of images, an image link without a bezel, and the
// ink strip (which draws and hit-tests through the virtual hooks below). Images are named
// resources (":/images/<name>.png"); a missing one leaves that look empty. It acts at the release,
// wherever the pointer is; while its action runs it ignores the mouse, and what the action does to
// its enabled state stands.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "control_family.h"

enum class ImgButtonType : int32_t { Push = 0, Toggle = 1, ImageLink = 2, InkPalette = 3 };

namespace ImgButtonLook {
// The images of a button: passive, active, pressed, disabled, then the same for a toggle's on state.
enum Slot : int { Pas, Act, Down, Dis, Pas2, Act2, Down2, Dis2, SlotCount, None = -1 };
// Which image shows. `present` has bit (1 << slot) set for each image the button has; iState is 0
// active (pointer inside), 1 passive, 2 pressed.
Slot chooseImage(ImgButtonType type, bool enabled, int iState, bool on, unsigned present);
}  // namespace ImgButtonLook

class MyImgButtonQm3 : public QWidget {
    Q_OBJECT
public:
    // A new button is disabled and passive until setEnabled(true).
    explicit MyImgButtonQm3(QWidget* parent = nullptr);

    // Loads the named images (nullptr or "" for none) of the normal and the on set.
    void SetImages(const char* pas, const char* act, const char* down, const char* dis);
    void SetImages2(const char* pas, const char* act, const char* down, const char* dis);
    void setType(ImgButtonType type);
    ImgButtonType type() const { return iType; }
    void setIOnlyImg(bool onlyImage);
    bool iOnlyImg() const { return iOnlyImg_; }

    // The toggle's on/off state; a state other than 0 also highlights the bezel. Emits stateChanged
    // when it changed.
    void setState(int64_t state);
    int64_t state() const { return state_; }
    // The look: 0 active, 1 passive, 2 pressed.
    int32_t iState() const { return iState_; }
    ImgButtonLook::Slot shownImage() const;
    bool isHighlighted() const { return highlighted_; }
    bool isInAction() const { return inAction_; }

    bool sendAction() {
        emit actionSent();
        return true;
    }

    // The ink strip's state (its hooks set these).
    int32_t iCurPal = -1;
    int32_t iLastInd = 0;
    bool iColorChanged = false;
    bool iDontSendAction = false;
    bool colorChanged() const { return iColorChanged; }

    QSize sizeHint() const override;

signals:
    void stateChanged(int64_t state);
    void actionSent();

protected:
    // The ink strip: drawing over the bezel, a press, a pointer move (enabled only).
    virtual void DrawPalette(QPainter& painter) { Q_UNUSED(painter); }
    virtual void inkPress(QMouseEvent* event) { Q_UNUSED(event); }
    virtual void inkMove(QMouseEvent* event) { Q_UNUSED(event); }
    void setHighlighted(bool highlighted);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadSet(int first, const char* const names[4]);

    ImgButtonType iType = ImgButtonType::Push;
    int32_t iState_ = 1;
    int64_t state_ = 0;
    bool highlighted_ = false;
    bool iOnlyImg_ = false;
    bool inAction_ = false;
    std::array<QPixmap, ImgButtonLook::SlotCount> images_;
};

// A button at (x, y, width, height) of parent (Qt coordinates, top left), enabled or not, of that
// type, added to the parent, which owns it.
MyImgButtonQm3* CreateImgControl(int x, int y, int width, int height, QWidget* parent, ImgButtonType type,
                                 bool enabled);
