#include "final_render.h"

#include "../engine/presets/parameter_keys.h"

#include <algorithm>
#include <cstring>

#include "dialog_hooks.h"
#include "../engine/platform/alerts.h"
#include "../engine/platform/hooks.h"
#include "../engine/platform/memory.h"
#include "../engine/platform/paths.h"
#include "../engine/render/engine_state.h"
#include "../engine/render/palette.h"
#include "../engine/render/render_driver.h"
#include "../engine/render/stage_profile.h"
#include "../engine/render/texture.h"
#include "../sdk/filter_utilities.h"
#include "bridge_state.h"
#include "input_step.h"
#include "whole_image.h"

namespace {

bool isCmykMode(int16 mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }

bool deepSamples() { return gFilterRecord->depth == 16; }

HostPixelLayout hostLayout(bool cmyk) {
    HostPixelLayout layout;
    layout.planes = gFilterRecord->planes;
    layout.deep = deepSamples();
    layout.cmyk = cmyk;
    return layout;
}

// Copies the host's input into its output unchanged (a CMYK preview is shown as RGB). False when
// the host offers no buffers to copy between.
bool passThrough() {
    const FilterRecord* fr = gFilterRecord;
    if (!fr->inData || !fr->outData) return false;
    const VRect out = GetOutRect();
    const int32_t w = std::max(0, rectWidth(out)), h = std::max(0, rectHeight(out));
    const auto* in = static_cast<const uint8_t*>(fr->inData);
    auto* dst = static_cast<uint8_t*>(fr->outData);
    const size_t step = size_t(std::max<int16>(fr->planes, 0)) * (deepSamples() ? 2 : 1);

    if (_SOURCECMYKMODE && DialogActive) {
        // The preview shows a CMYK image as RGB: colour into planes 0..2, the transparency plane
        // copied as it is.
        HostColorSpace colourSpace;
        const HostPixelLayout cmyk = hostLayout(true);
        const bool deep = deepSamples();
        const size_t sample = deep ? 2 : 1;
        uint8_t* line = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(4, size_t(w))));
        if (!line) return false;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = in + size_t(y) * size_t(fr->inRowBytes);
            uint8_t* row = dst + size_t(y) * size_t(fr->outRowBytes);
            if (!HostRowToRGBA(src, cmyk, colourSpace.suite(), w, line)) break;
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* px = row + size_t(x) * step;
                for (int c = 0; c < 3; ++c) {
                    const uint8_t v = line[4 * x + c];
                    if (deep) {
                        const uint16_t v16 = Convert8to16(v);
                        std::memcpy(px + 2 * c, &v16, 2);
                    } else {
                        px[c] = v;
                    }
                }
                if (fr->planes >= 5) std::memcpy(px + 4 * sample, src + size_t(x) * step + 4 * sample, sample);
            }
        }
        DisposePtr(line);
        return true;
    }
    parallelRows(std::max(h, 0), double(w), [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y)
            std::memcpy(dst + size_t(y) * size_t(fr->outRowBytes), in + size_t(y) * size_t(fr->inRowBytes),
                        size_t(w) * step);
    });
    return true;
}

// The pass-through ends the call with 0, unless there was nothing to pass (the result the
// road stored before, such as the fetch's -128, then stays).
void passThroughAndFinish() {
    if (passThrough()) setResult(noErr);
}

// Writes _byte into the host's output buffer; false when no work memory was had.
bool writeBack(bool cmyk) {
    const FilterRecord* fr = gFilterRecord;
    if (!fr->outData || !_byte) return true;
    const VRect out = GetOutRect();
    // The shown region of the planes; their margin stays behind.
    const int32_t left = std::clamp(_regionLeft, 0, _width), top = std::clamp(_regionTop, 0, _height);
    const int32_t w = std::min({_width - left, _regionWidth, std::max(0, rectWidth(out))});
    const int32_t h = std::min({_height - top, _regionHeight, std::max(0, rectHeight(out))});
    const HostPixelLayout layout = hostLayout(cmyk);
    HostColorSpace colourSpace(cmyk);
    auto* dst = static_cast<uint8_t*>(fr->outData);
    const uint8_t* first = _byte + size_t(top) * size_t(_rowbytes) + 4 * size_t(left);
    return forHostRows(h, size_t(std::max(w, 0)) * size_t(std::max(h, 0)), layout, colourSpace.suite(), [&](int32_t y) {
        return RGBAToHostRow(first + size_t(y) * size_t(_rowbytes), layout, colourSpace.suite(), w,
                             dst + size_t(y) * size_t(fr->outRowBytes));
    });
}

// The engine's progress (SETPROGRESSOR): to the dialog's bar while the dialog runs, otherwise to
// the host's, truncated toward zero.
void reportProgress(float done, float total) {
    if (DialogActive == 1) {
        SETPROGRESSOR_DLG(done, total);
        return;
    }
    if (gFilterRecord && gFilterRecord->progressProc) gFilterRecord->progressProc(int32(done), int32(total));
}

const struct ProgressInstaller {
    ProgressInstaller() { SetProgressHook(reportProgress); }
} kInstallProgress;

// A buffer the render needed could not be had: the image is passed through and the host told.
void failForMemory() {
    const bool final = DialogActive == 0;
    if (final) {
        EngineDelete();
        passThrough();
        if (gFilterRecord->progressProc) gFilterRecord->progressProc(0, 100);
    }
    setResult(memFullErr);
}

}  // namespace

void StartWithAdvanceState() {
    FilterRecord* fr = gFilterRecord;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
    GetPaths();
    const VRect filter = GetFilterRect();
    SetInRect(filter);
    SetOutRect(filter);
    SetMaskRect(filter);
    fr->inputRate = fr->maskRate = 0x10000;
    if (fr->advanceState) fr->advanceState();
    if (currentResult() == noErr) DoFilter();
    PISetRect(&fr->inRect, 0, 0, 0, 0);
    PISetRect(&fr->outRect, 0, 0, 0, 0);
    PISetRect(&fr->maskRect, 0, 0, 0, 0);
}

void DoFilter() {
    FilterRecord* fr = gFilterRecord;
    if (!fr || !gParams) return;
    // The record lives in the host's memory between calls; nothing out of range reaches the engine.
    KeepRecordInRange(*gParams);
    _Deep = deepSamples();
    _hostPlanes = fr->planes;

    if (!IsSupportedImageMode(fr->imageMode)) {
        DebugAlert("Wrong Image mode!\r\n Image should be RGB or CMYK");
        passThroughAndFinish();
        return;
    }
    if (GetLayersUIState() == 3) {
        passThroughAndFinish();
        return;
    }
    _SOURCECMYKMODE = isCmykMode(fr->imageMode);
    const bool final = DialogActive == 0;

    // A preview renders the planes the input step prepared, at the origin it gave them.
    if (final) {
        DetectPPC();
        GetPaths();
        ScaleF = 1.0f;
        Starti = Startj = 0;
        _WholeAllCreated = false;
        StageTimer fetch(RenderStage::Fetch);
        if (!GetWholeAllPicture()) {
            passThroughAndFinish();
            return;
        }
        GetWholePicture();
        fetch.stop();
        if (!_WholeSource) {
            failForMemory();
            return;
        }
        _width = _widthIn = _WholeAllWidth;
        _height = _heightIn = _WholeAllHeight;
        _planes = 4;
        _rowbytes = 4 * _width;
        _iNPal = uint8_t(std::clamp<int32_t>(int32_t(uint32_t(gParams->NInk) & 0xFF), 1, 4));
        _PaletteCreated = 0;
        _NeedHistogram = 1;
        _EngineOutOfMemory = 0;
        StageTimer palette(RenderStage::Palette);
        CreateColorPalette();
        palette.stop();
        if (_EngineOutOfMemory) {
            failForMemory();
            return;
        }
        const StageTimer input(RenderStage::Input);
        AdvancedState();
    }

    bool done = doEngine();
    if (done) {
        const StageTimer timer(RenderStage::WriteBack);
        done = writeBack(_SOURCECMYKMODE && final);
    }
    if (!done) {
        failForMemory();
        return;
    }

    if (final) {
        const StageTimer release(RenderStage::Release);
        EngineDelete();
        if (fr->progressProc) fr->progressProc(0, 100);
    } else {
        SETPROGRESSOR_DLG(0, 100);
    }
    setResult(noErr);
}
