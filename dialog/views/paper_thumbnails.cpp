#include "paper_thumbnails.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/platform/file_names.h"
#include "engine/platform/memory.h"
#include "engine/platform/paths.h"
#include "engine/render/texture_loader.h"

namespace {

constexpr size_t kBmpHeaderBytes = 54;
constexpr size_t kBmpPaletteBytes = 256 * 4;
// A thumbnail file is a few kilobytes; nothing larger is read into memory.
constexpr size_t kMaxThumbFileBytes = 1 << 20;

const QColor kGrey(128, 128, 128);
const QColor kLightGrey(170, 170, 170);

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads a whole regular file of at most kMaxThumbFileBytes. Opening without blocking keeps a
// FIFO planted in the cache from stalling the dialog.
bool readSmallFile(const char* path, uint8_t*& bytes, size_t& size) {
    bytes = nullptr;
    size = 0;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= kMaxThumbFileBytes;
    if (ok) {
        size = size_t(st.st_size);
        bytes = reinterpret_cast<uint8_t*>(NewPtr(size));
        size_t done = 0;
        while (bytes && done < size) {
            const ssize_t got = read(fd, bytes + done, size - done);
            if (got <= 0) break;
            done += size_t(got);
        }
        ok = bytes && done == size;
    }
    close(fd);
    if (!ok) {
        DisposePtr(bytes);
        bytes = nullptr;
    }
    return ok;
}

bool isRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Modification time in nanoseconds, or -1 when the file cannot be looked at.
long long modifiedAt(const char* path) {
    struct stat st{};
    if (stat(path, &st) != 0) return -1;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// The frame every renderer shares, drawn on a 61 x 61 picture: a grey tile with a light border,
// the black caption band, the renderer's own part, and the caption in white. The renderer's part
// is given in the bitmap's y-up coordinates (origin at the bottom left), as the cells are.
template <typename OwnPart>
bool drawThumbnail(TBmpColor& bitmap, const QString& caption, OwnPart ownPart) {
    const int w = DefThumbBmpWidth, h = DefThumbBmpHeight;
    if (!bitmap.Allocate(w, h)) return false;
    QImage canvas(w, h, QImage::Format_RGB32);
    // 8.5-point captions, with points as the screen's pixels.
    canvas.setDotsPerMeterX(2835);
    canvas.setDotsPerMeterY(2835);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        // The tile and its border in the canvas's own rows, so that the border lies on the outer
        // pixels on all four sides (stroked under the y-up flip it would leave the top row black).
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(kLightGrey, 1));
        p.setBrush(kGrey);
        p.drawRect(QRect(0, 0, w - 1, h - 1));
        p.setTransform(QTransform(1, 0, 0, -1, 0, h));  // y-up, as the cell geometry is given
        p.fillRect(QRectF(0, 0, w - 1, kThumbCaptionRows), Qt::black);
        p.setRenderHint(QPainter::Antialiasing, true);
        ownPart(p, w, h);

        // The caption is smoothed: at this size unsmoothed letters run together.
        p.resetTransform();
        QFont font;
        font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setPointSizeF(8.5);
        font.setStyleStrategy(QFont::PreferAntialias);
        font.setHintingPreference(QFont::PreferVerticalHinting);
        p.setFont(font);
        p.setPen(Qt::white);
        const QFontMetrics metrics(font, &canvas);
        p.drawText(QPointF(2, h - 1 - metrics.descent() + 1), metrics.elidedText(caption, Qt::ElideRight, w - 3));
    }
    // The bitmap keeps B, G, R with the picture's bottom row first.
    for (int row = 0; row < h; ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(canvas.constScanLine(h - 1 - row));
        uint8_t* out = bitmap.data8 + size_t(row) * bitmap.rowBytes();
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = uint8_t(qBlue(in[x]));
            out[1] = uint8_t(qGreen(in[x]));
            out[2] = uint8_t(qRed(in[x]));
        }
    }
    return true;
}

void drawBandLine(QPainter& p, int w) {
    p.setPen(QPen(kLightGrey, 1));
    p.drawLine(QPointF(0, kThumbCaptionRows), QPointF(w, kThumbCaptionRows));
}

}  // namespace

TBmpColor::~TBmpColor() { FreeData(); }

void TBmpColor::FreeData() {
    DisposePtr(data16);
    DisposePtr(data8);
    data16 = nullptr;
    data8 = nullptr;
}

bool TBmpColor::Allocate(int32_t w, int32_t h) {
    FreeData();
    width = height = 0;
    if (w <= 0 || h <= 0) return false;
    data8 = reinterpret_cast<uint8_t*>(NewPtrClear(checkedBufferSize(size_t(w), size_t(h), 3)));
    if (!data8) return false;
    width = w;
    height = h;
    return true;
}

bool TBmpColor::Construct(const char* path, int32_t wantWidth, int32_t wantHeight) {
    if (!path) return false;
    FreeData();
    width = height = 0;
    if (!*path || wantWidth <= 0 || wantHeight <= 0) return false;

    uint8_t* file = nullptr;
    size_t fileSize = 0;
    if (!readSmallFile(path, file, fileSize)) return false;

    bool ok = fileSize >= kBmpHeaderBytes && file[0] == 'B' && file[1] == 'M';
    const uint32_t dataOffset = ok ? le32(file + 10) : 0;
    const uint32_t infoSize = ok ? le32(file + 14) : 0;
    // Width and height are signed in the format; a negative height (top-down rows) is refused.
    const int32_t w = ok ? int32_t(le32(file + 18)) : 0;
    const int32_t h = ok ? int32_t(le32(file + 22)) : 0;
    const uint16_t bits = ok ? le16(file + 28) : 0;
    const uint32_t compression = ok ? le32(file + 30) : 0;
    ok = ok && infoSize == 40 && compression == 0 && (bits == 8 || bits == 24) && w == wantWidth && h == wantHeight;

    const size_t storedRow = ok ? (size_t(w) * bits + 31) / 32 * 4 : 0;
    const size_t firstByte = bits == 8 ? kBmpHeaderBytes + kBmpPaletteBytes : kBmpHeaderBytes;
    ok = ok && dataOffset >= firstByte && dataOffset <= fileSize && (fileSize - dataOffset) / storedRow >= size_t(h);

    if (ok) ok = Allocate(w, h);
    if (ok) {
        data16 = reinterpret_cast<uint16_t*>(NewPtr(checkedBufferSize(size_t(w), size_t(h), 3, sizeof(uint16_t))));
        ok = data16 != nullptr;
    }
    if (ok) {
        // Rows keep the file's order for both depths: the bottom row first, as the strip expects.
        const uint8_t* palette = file + kBmpHeaderBytes;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* in = file + dataOffset + size_t(y) * storedRow;
            uint8_t* out = data8 + size_t(y) * rowBytes();
            for (int32_t x = 0; x < w; ++x, out += 3) {
                const uint8_t* bgr = bits == 8 ? palette + size_t(in[x]) * 4 : in + size_t(x) * 3;
                out[0] = bgr[2];
                out[1] = bgr[1];
                out[2] = bgr[0];
            }
        }
        const size_t samples = size_t(w) * size_t(h) * 3;
        for (size_t i = 0; i < samples; ++i) data16[i] = uint16_t(data8[i] << 8);
    } else {
        FreeData();
        width = height = 0;
    }
    DisposePtr(file);
    return ok;
}

void TThumbCont::hBmpToImage(const TBmpColor& bitmap, bool rgb) {
    if (!bitmap.data8 || bitmap.width <= 0 || bitmap.height <= 0) {
        width = bitmap.width;
        height = bitmap.height;
        image = QImage();
        return;
    }
    width = bitmap.width;
    height = bitmap.height;
    bounds = QRect(0, 0, width, height);
    QImage made(width, height, QImage::Format_RGB888);
    if (made.isNull()) {
        image = QImage();
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = bitmap.data8 + size_t(height - 1 - y) * bitmap.rowBytes();
        uchar* out = made.scanLine(y);
        for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = rgb ? in[0] : in[2];
            out[1] = in[1];
            out[2] = rgb ? in[2] : in[0];
        }
    }
    image = made;
}

bool DrawNoEffect(TBmpColor& bitmap) {
    return drawThumbnail(bitmap, QStringLiteral("None"), [](QPainter& p, int w, int h) {
        p.setPen(QPen(kLightGrey, 1));
        p.drawLine(QPointF(0, kThumbCaptionRows), QPointF(w, h));
        p.drawLine(QPointF(0, h), QPointF(w, kThumbCaptionRows));
        p.drawLine(QPointF(0, kThumbCaptionRows), QPointF(w, kThumbCaptionRows));
    });
}

bool DrawSolid(TBmpColor& bitmap, uint32_t color) {
    return drawThumbnail(bitmap, QStringLiteral("Solid"), [color](QPainter& p, int w, int h) {
        drawBandLine(p, w);
        p.fillRect(QRectF(1, kThumbCaptionRows, w - 1, h - 1), QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF)));
    });
}

bool RasterFreeImage(TBmpColor& bitmap, const char* name) {
    if (!name || !*name || !IsBareFileName(name)) return false;
    const std::string path = std::string(TexturesPath) + name;
    // Only files: a FIFO or a device named like a picture would stall or flood the loader.
    if (!isRegularFile(path)) return false;
    uint8_t* rgba = nullptr;
    int32_t W = 0, H = 0;
    if (!RasterOneFreeImageAs32bit(rgba, W, H, path.c_str())) return false;

    const QString caption = QString::fromUtf8(WrapNoExtention(name));
    const bool drawn = drawThumbnail(bitmap, caption, [](QPainter& p, int w, int) { drawBandLine(p, w); });
    if (drawn) {
        // The centre of the image at one to two image pixels a thumbnail pixel; transparent
        // parts turn black.
        const int pictureRows = DefThumbBmpHeight - kThumbCaptionRows;
        const int32_t cw = std::max(std::min(W, 2 * DefThumbBmpWidth), DefThumbBmpWidth);
        const int32_t ch = std::max(std::min(H, 2 * pictureRows), pictureRows);
        const float sx = float(cw) / float(DefThumbBmpWidth);
        const float sy = float(ch) / float(pictureRows);
        const int32_t ox = (W - cw) / 2, oy = (H - ch) / 2;
        for (int r = 0; r < pictureRows; ++r) {
            const int32_t sr = std::clamp(int32_t(float(r) * sy + float(oy)), 0, H - 1);
            uint8_t* out = bitmap.data8 + size_t(bitmap.height - 1 - r) * bitmap.rowBytes();
            for (int c = 0; c < DefThumbBmpWidth; ++c, out += 3) {
                const int32_t sc = std::clamp(int32_t(float(c) * sx + float(ox)), 0, W - 1);
                const uint8_t* px = rgba + (size_t(sr) * size_t(W) + size_t(sc)) * 4;
                const float a = float(px[3]) / 255.0f;
                out[0] = uint8_t(float(px[2]) * a);
                out[1] = uint8_t(float(px[1]) * a);
                out[2] = uint8_t(float(px[0]) * a);
            }
        }
    }
    DisposePtr(rgba);
    return drawn;
}

void GenerateThumbName(const char* name, char* path, size_t capacity) {
    if (!path || capacity == 0) return;
    path[0] = '\0';
    if (!name || !*name || !IsBareFileName(name) || !TexturesThumb[0]) return;
    const std::string full = std::string(TexturesThumb) + name + ".bmp";
    if (full.size() < capacity) std::memcpy(path, full.c_str(), full.size() + 1);
}

bool IsNoneEntry(const char* name) { return name && strcasecmp(name, "none") == 0; }
bool IsSolidEntry(const char* name) { return name && strcasecmp(name, "Solid") == 0; }

bool MakeThumbnail(const char* name, uint32_t solidColor, TThumbCont& thumb) {
    if (!name || !*name) return false;
    TBmpColor bitmap;
    if (IsNoneEntry(name) || IsSolidEntry(name)) {
        // Without memory for the bitmap the cell shows its placeholder; the entry stays.
        if (IsNoneEntry(name))
            DrawNoEffect(bitmap);
        else
            DrawSolid(bitmap, solidColor);
        thumb.hBmpToImage(bitmap, false);
        return true;
    }
    char cachePath[kPathCapacity];
    GenerateThumbName(name, cachePath, sizeof cachePath);
    if (cachePath[0]) {
        const std::string paper = std::string(TexturesPath) + name;
        const long long paperTime = modifiedAt(paper.c_str()), thumbTime = modifiedAt(cachePath);
        // A paper changed since its thumbnail was made gets a new one.
        if (paperTime >= 0 && thumbTime >= paperTime && bitmap.Construct(cachePath)) {
            thumb.hBmpToImage(bitmap, true);
            return true;
        }
    }
    if (!RasterFreeImage(bitmap, name)) return false;
    if (cachePath[0]) SaveBMP(bitmap.data8, bitmap.width, bitmap.height, int32_t(bitmap.rowBytes()), cachePath);
    thumb.hBmpToImage(bitmap, false);
    return true;
}
