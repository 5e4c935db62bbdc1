// Two passive views of the window that only draw images: the black frame round the main preview,
// whose four corners are images, and the banner strip that repeats one image across its width.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

class RoundBorderQm3 : public QWidget {
    Q_OBJECT
public:
    explicit RoundBorderQm3(QWidget* parent = nullptr);
    // Loads the corner images; a missing one leaves its corner undrawn.
    void Initialize();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage iLeftTop, iLeftBottom, iRightTop, iRightBottom;
};

class TileableImgQm3 : public QWidget {
    Q_OBJECT
public:
    explicit TileableImgQm3(QWidget* parent = nullptr);
    // Loads the banner image and notes its size (0 x 0 without one).
    void Initialize();
    int32_t imageWidth() const { return iImgWidth; }
    // Tests and the gallery draw other tiles through this.
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage iImg;
    int32_t iImgWidth = 0, iImgHeight = 0;
};

// A dialog image by name, from the plug-in's resources (":/images/<name>.png"); null when missing.
QImage dialogImage(const char* name);
