// Makes the README's contact sheet: shrinks the sample picture, then lays the engravings out on
// one page with their titles.
//   contact_sheet shrink INPUT OUTPUT SIZE
//   contact_sheet compose OUTPUT COLUMNS IMAGE TITLE [IMAGE TITLE ...]
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Reads INPUT, drops any alpha by converting to RGB888, and scales it with smooth filtering to fit
// inside a SIZE x SIZE square with its aspect kept, so an 800 x 600 picture with SIZE 200 becomes
// 200 x 150. It returns 1 when INPUT cannot be read or OUTPUT cannot be written, and 0 otherwise.
int shrink(const char* input, const char* output, int size) {
    QImage image(QString::fromLocal8Bit(input));
    if (image.isNull()) {
        std::fprintf(stderr, "contact_sheet: cannot read %s\n", input);
        return 1;
    }
    image = image.convertToFormat(QImage::Format_RGB888)
                .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.save(QString::fromLocal8Bit(output)) ? 0 : 1;
}

// `items` alternates image path and title, and `count` is the number of those entries. Every cell
// takes the widest width and tallest height found among the images, so smaller tiles sit at their
// cell's top left.
int compose(const char* output, int columns, int count, char** items) {
    constexpr int kTitle = 22, kGap = 6;
    std::vector<QImage> tiles;
    int tileW = 0, tileH = 0;
    // The loop steps by two so it reads only the image paths and skips the titles.
    for (int i = 0; i < count; i += 2) {
        tiles.emplace_back(QString::fromLocal8Bit(items[i]));
        if (tiles.back().isNull()) {
            std::fprintf(stderr, "contact_sheet: cannot read %s\n", items[i]);
            return 1;
        }
        tileW = std::max(tileW, tiles.back().width());
        tileH = std::max(tileH, tiles.back().height());
    }
    const int n = int(tiles.size());
    // This rounds the row count up: 5 images in 3 columns give (5 + 2) / 3 = 2 rows.
    const int rows = (n + columns - 1) / columns;
    QImage sheet(columns * (tileW + kGap) + kGap, rows * (tileH + kTitle + kGap) + kGap, QImage::Format_RGB888);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    for (int i = 0; i < n; ++i) {
        const int x = kGap + (i % columns) * (tileW + kGap);
        const int y = kGap + (i / columns) * (tileH + kTitle + kGap);
        painter.drawImage(x, y, tiles[size_t(i)]);
        // The title goes in a kTitle-high strip below the cell, as wide as the cell; tile i's
        // title is entry 2i + 1.
        painter.drawText(QRect(x, y + tileH, tileW, kTitle), Qt::AlignCenter, QString::fromUtf8(items[2 * i + 1]));
    }
    painter.end();
    return sheet.save(QString::fromLocal8Bit(output)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "shrink") return shrink(argv[2], argv[3], std::atoi(argv[4]));
    // An even argc with at least 6 arguments means at least one complete IMAGE TITLE pair.
    // std::max keeps COLUMNS at 1 or more, because the row count is divided by it.
    if (argc >= 6 && argc % 2 == 0 && QByteArray(argv[1]) == "compose")
        return compose(argv[2], std::max(1, std::atoi(argv[3])), argc - 4, argv + 4);
    std::fprintf(stderr, "usage: contact_sheet shrink INPUT OUTPUT SIZE | compose OUTPUT COLUMNS IMAGE TITLE...\n");
    return 2;
}
