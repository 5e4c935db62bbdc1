// A text that acts like a link: its normal colour, the tracking colour while the pointer is over it
// or a press is held on it, the visited colour after a completed click, and a disabled colour. A
// press dragged out and released outside does nothing; dragged back in, it acts at the release.
// Underline mode: 0 under the pointer (default), 1 always, -1 never (and then the pointer over it
// shows the tracking colour).
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

#include "control_family.h"

class ClickableTextQm3 : public QWidget {
    Q_OBJECT
public:
    explicit ClickableTextQm3(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }

    // Each colour applies at once; an invalid colour brings the default back.
    void setNormalColor(const QColor& color);
    void setTrackingColor(const QColor& color);
    void setVisitedColor(const QColor& color);
    void setDisabledColor(const QColor& color);
    QColor basicClickableTextColor() const;
    QColor trackingClickableTextColor() const;
    QColor visitedClickableTextColor() const;
    QColor disableClickableTextColor() const;
    // The colour the text has now.
    QColor textColor() const { return textColor_; }

    // "Helvetica" at that pixel size.
    void setFontSize(float size);
    void setAlwaysUnderlined(int8_t mode);
    // Whether an underline shows now.
    bool isUnderlined() const;

    void setID(int32_t id) { iID_ = id; }
    int32_t iID() const { return iID_; }
    bool beenClicked() const { return beenClicked_; }
    bool isActive() const { return isActive_; }
    bool sendAction() {
        emit actionSent();
        return true;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setTextColor(const QColor& color);
    QColor restingColor() const;  // visited after a click, else normal

    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    int32_t iID_ = 0;
    bool beingClicked_ = false;
    bool beenClicked_ = false;
    bool isActive_ = false;
    int8_t iUnderlined = 0;
    QColor iBasicColor, iTrackingColor, iVisitedColor, iDisabledColor;
    QColor textColor_;
};

// A clickable text at (x, y, w, h) of parent (Qt coordinates, top left), added to it, enabled or
// not, with that alignment. The parent owns it.
ClickableTextQm3* CreateTextControl(int x, int y, int w, int h, QWidget* parent, const char* text, bool enabled,
                                    Qt::Alignment alignment);
// The same, then the four colours, the font size and the underline mode.
ClickableTextQm3* CreateTextControlColored(int x, int y, int w, int h, QWidget* parent, const char* text, bool enabled,
                                           Qt::Alignment alignment, const QColor& normal, const QColor& tracking,
                                           const QColor& visited, const QColor& disabled, float fontSize,
                                           int8_t underline);
