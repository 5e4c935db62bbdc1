// The preview road of the input step: the target layer and the visible layers beneath it, read
// once when the dialog opens, and their crops for each region the preview renders.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "../engine/platform/memory.h"
#include "../engine/render/engine_state.h"
#include "../sdk/filter_utilities.h"
#include "bridge_state.h"
#include "input_step.h"
#include "layer_reading.h"
#include "pixmap.h"

APixmap* _PreviewPixmap = nullptr;
APixmap* _Background = nullptr;

namespace {

// A pixmap's samples as bytes, by pixel position inside its bounds; 16-bit samples are narrowed.
class ByteSampler {
public:
    explicit ByteSampler(const APixmap* pix) : pix_(pix), wide_(pix && pix->Depth() == 16) {}

    int32 width() const { return pix_->Width(); }
    int32 height() const { return pix_->Height(); }
    int planes() const { return pix_->Planes(); }
    bool usable() const {
        return pix_ && pix_->HasMemory() && planes() > 0 && width() > 0 && height() > 0 &&
               (pix_->Depth() == 8 || pix_->Depth() == 16);
    }
    // Colour plane i; a pixmap with fewer planes repeats its last one (a grey image stays grey).
    uint8 colour(int i, int32 x, int32 y) const { return at(std::min(i, planes() - 1), x, y); }
    uint8 at(int plane, int32 x, int32 y) const {
        const uint32 v = pix_->Sample(plane, x, y);
        return wide_ ? Convert16to8(uint16(v)) : uint8(v);
    }

private:
    const APixmap* pix_;
    bool wide_;
};

// The pixmap position of a rendered pixel: nearest neighbour at the zoom divisor.
int32 sourceIndex(int32 start, int32 i) { return int32(float(start + i) * ScaleF); }
int32 clampIndex(int32 v, int32 size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }

uint8 checkerGrey(int32 x, int32 y) { return ((x / 7) & 1) == ((y / 7) & 1) ? 204 : 255; }

bool isCmyk(int16 mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }

// A read counts only when the host reported no error: a sticky earlier error reads nothing.
void dropPreviewPixmap() {
    delete _PreviewPixmap;
    _PreviewPixmap = nullptr;
}

bool readInto(ReadChannelDesc* channels, APixmap* pix) { return ReadLayer(channels, pix) && currentResult() == noErr; }

}  // namespace

void PreviewPixToByte(int) {
    if (!_byte1) return;
    // The source of the region: the planes and the farther reach of the dots around them.
    const size_t w = size_t(std::max(_sourceWidth, 0));
    const ByteSampler pix(_PreviewPixmap);
    if (!pix.usable()) {
        // Nothing to sample: the region stays transparent.
        fillPlane(_byte1, 0, 4 * sourcePixels());
        return;
    }
    const bool alpha = gFilterRecord && gFilterRecord->planes > 3 && pix.planes() > 3;
    const int32 left = Starti - _sourceLeft, top = Startj - _sourceTop;
    std::vector<int32> columns(w);
    for (size_t x = 0; x < w; ++x) columns[x] = clampIndex(sourceIndex(left, int32(x)), pix.width());
    // Every rendered pixel is written, also where the region reaches past the pixmap.
    parallelRows(std::max(_sourceHeight, 0), 4.0 * double(w), [&](int64_t y0, int64_t y1) {
        for (int32 y = int32(y0); y < int32(y1); ++y) {
            const int32 sy = clampIndex(sourceIndex(top, y), pix.height());
            uint8_t* out = _byte1 + size_t(y) * 4 * w;
            for (size_t x = 0; x < w; ++x, out += 4) {
                const int32 sx = columns[x];
                out[0] = pix.colour(0, sx, sy);
                out[1] = pix.colour(1, sx, sy);
                out[2] = pix.colour(2, sx, sy);
                out[3] = alpha ? pix.at(3, sx, sy) : 255;
            }
        }
    });
}

void CropBackground() {
    // The background of the shown region (the planes' margin is never shown). The plane is kept
    // while the region keeps its size (a scroll of the preview).
    static size_t madeFor = 0;
    const int32 width = std::max(_regionWidth, 0), height = std::max(_regionHeight, 0);
    const size_t pixels = size_t(width) * size_t(height);
    const size_t bytes = checkedBufferSize(3, pixels);
    const ByteSampler pix(_Background);
    if (!pix.usable() || madeFor != bytes) disposeEngineBuffer(_byteBackground);
    if (!pix.usable()) return;
    _rowbytesBackground = 3 * width;
    if (!_byteBackground) {
        _byteBackground = reinterpret_cast<uint8_t*>(NewPtr(bytes));
        madeFor = bytes;
    }
    if (!_byteBackground) return;
    const bool alpha = pix.planes() >= 4;
    const size_t w = size_t(width);
    const int32 left = Starti + _regionLeft, top = Startj + _regionTop;
    std::vector<int32> columns(w);
    for (size_t x = 0; x < w; ++x) columns[x] = clampIndex(sourceIndex(left, int32(x)), pix.width());
    parallelRows(height, 4.0 * double(w), [&](int64_t y0, int64_t y1) {
        for (int32 y = int32(y0); y < int32(y1); ++y) {
            const int32 rowY = sourceIndex(top, y);
            const int32 sy = clampIndex(rowY, pix.height());
            uint8_t* out = _byteBackground + size_t(y) * size_t(_rowbytesBackground);
            for (size_t x = 0; x < w; ++x, out += 3) {
                const int32 sx = columns[x];
                if (!alpha) {
                    for (int c = 0; c < 3; ++c) out[c] = pix.colour(c, sx, sy);
                    continue;
                }
                // The checkerboard keeps to the image: its row comes from the unclamped position.
                const float a = float(pix.at(3, sx, sy)) / 255.0f;
                const float checker = float(checkerGrey(sx, rowY));
                for (int c = 0; c < 3; ++c) out[c] = uint8_t(float(pix.colour(c, sx, sy)) * a + (1.0f - a) * checker);
            }
        }
    });
}

bool InitializeUnderlied() {
    ReadChannelDesc* channels = nullptr;
    if (gFilterRecord && gFilterRecord->documentInfo) {
        const ReadImageDocumentDesc* doc = gFilterRecord->documentInfo;
        channels = doc->targetCompositeChannels ? doc->targetCompositeChannels : doc->mergedCompositeChannels;
    }
    return InitializeUnderSource(channels);
}

bool InitializeUnderSource(ReadChannelDesc* channels) {
    const FilterRecord* record = gFilterRecord;
    if (!record) return false;
    const VRect bounds = GetFilterRect();
    const int16 n = NumberOfChannels(record);
    const int16 planes = record->planes >= 4 && n < 5 ? int16(4) : n;
    const int32 depth = channels && channels->depth ? channels->depth : 8;
    const int16 mode = record->imageMode;
    // Plane 3 is the transparency of an RGB pixmap; of a CMYK one it is the black ink.
    const bool transparencyPlane = planes >= 4 && !isCmyk(mode);
    const _t_ADMRGBColor black{0, 0, 0};

    APixmap* background = new (std::nothrow) APixmap(mode, bounds, planes, depth);
    bool result = background && FillWithColor(background, black);
    APixmap layer(mode, bounds, planes, depth);
    // The mask takes the layers' depth so that a 16-bit transparency is read without conversion.
    APixmap mask(mode, bounds, 1, depth);
    char* target = result ? TargetLayerName() : nullptr;

    const ReadImageDocumentDesc* doc = record->documentInfo;
    if (!doc || doc->minVersion > 2 || doc->maxVersion < 2 || !target) {
        if (background) FillWithColor(background, black);
    } else {
        ReadLayerDesc* current = doc->layersDescriptor;
        for (; current; current = current->next) {
            if (current->name && std::strcmp(current->name, target) == 0) break;
            if (!LayerIsVisible(current)) continue;
            if (current->compositeChannelsList) result = readInto(current->compositeChannelsList, &layer);
            if (!result) continue;
            if (current->transparency) {
                if (readInto(current->transparency, &mask)) {
                    CopyWithMask(background, &layer, &mask, bounds);
                    if (transparencyPlane) MergeWithMask(background, &mask);
                } else {
                    result = false;
                }
            } else {
                Copy(background, &layer);
                if (transparencyPlane) JustFillWithMask(background, 255);
            }
        }
        if (current) {
            delete _PreviewPixmap;
            _PreviewPixmap = new (std::nothrow) APixmap(mode, bounds, planes, depth);
            if (_PreviewPixmap && current->compositeChannelsList) {
                bool read = readInto(current->compositeChannelsList, _PreviewPixmap);
                if (read && current->transparency) {
                    read = readInto(current->transparency, &mask);
                    if (read && transparencyPlane) MergeWithMask(_PreviewPixmap, &mask);
                } else if (read && transparencyPlane) {
                    JustFillWithMask(_PreviewPixmap, 255);
                }
                if (!read) {
                    result = false;
                    dropPreviewPixmap();
                }
            }
            // A target without pixels, or half read, is no source: the preview takes the host's input.
            if (_PreviewPixmap && !_PreviewPixmap->HasMemory()) dropPreviewPixmap();
        }
    }

    delete[] target;
    if (!result) {
        delete background;
        background = nullptr;
    }
    delete _Background;
    _Background = background;
    return result;
}
