// A colour swatch that opens the host's colour picker on a click. The colour is three floats 0..1,
// packed as 0x00BBGGRR (red in the low byte), as the record's paper colour is. While its picker is
// open a second click is ignored; a cancelled picker leaves the colour and sends nothing.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>

#include "control_family.h"

namespace ColorPacking {
// (c & 255) / 255, ((c >> 8) & 255) / 255, ((c >> 16) & 255) / 255; the top byte is ignored.
void unpack(int32_t packed, float& red, float& green, float& blue);
// trunc(component * 255) & 255 per byte; the top byte is zero.
int32_t pack(float red, float green, float blue);
}  // namespace ColorPacking

class MyColorButtonQm3 : public QWidget {
    Q_OBJECT
public:
    // The picker: the colour (0..255 each) in and, when the user chose one, out; false on cancel.
    using Picker = bool (*)(int16_t& red, int16_t& green, int16_t& blue);

    explicit MyColorButtonQm3(QWidget* parent = nullptr);

    void SetColor8(float red, float green, float blue);  // update(); colorChanged when it changed
    void SetColor(int32_t packed);
    int32_t getIntColor() const { return ColorPacking::pack(iRed, iGreen, iBlue); }
    float red() const { return iRed; }
    float green() const { return iGreen; }
    float blue() const { return iBlue; }

    // The swatch: (5, 5, w - 10, h - 10) enabled, (9, 9, w - 18, h - 18) disabled.
    QRect ColorRect() const { return QRect(5, 5, width() - 10, height() - 10); }
    QRect DisableColorRect() const { return QRect(9, 9, width() - 18, height() - 18); }
    bool isPickerOpen() const { return iAlreadyLaunched; }
    bool sendAction() {
        emit actionSent();
        return true;
    }

    // The host's colour picker by default; tests put their own. Returns the previous one.
    static Picker setPicker(Picker picker);

    QSize sizeHint() const override;

signals:
    void colorChanged(int32_t packed);
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    float iRed = 0.0f, iGreen = 0.0f, iBlue = 0.0f;
    bool isActive = false;
    bool pressed_ = false;
    bool iAlreadyLaunched = false;
};
