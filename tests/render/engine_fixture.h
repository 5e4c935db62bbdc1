// A small engine in memory for the render tests: a default record, canvas-sized planes and the
// supersampled plane, all released again at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/platform/memory.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "engine/render/palette.h"
#include "engine/render/texture.h"
#include "host/bridge_state.h"

namespace qmtest {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&record, 0, sizeof record);
        gParams = &record;
        ResetParameters();
        gFilterRecord = nullptr;
        _hostPlanes = 0;
        DialogActive = 0;
        ScaleF = 1.0f;
        Starti = Startj = 0;
        _SOURCECMYKMODE = 0;
    }
    void TearDown() override {
        disposeEnginePlanes();
        disposeEngineBuffer(_byteOpacity);
        DropPaperTexture();
        gParams = nullptr;
        _PaletteCreated = 0;
        _NeedHistogram = 1;
    }

    // Sizes the engine and allocates the source, canvas and work planes (the 3x plane on request).
    void makeEngine(int32_t w, int32_t h, bool scaled = true) {
        disposeEnginePlanes();
        _width = _widthIn = w;
        _height = _heightIn = h;
        _rowbytes = 4 * w;
        _widthSCALE = 3 * w;
        _heightSCALE = 3 * h;
        wholePictureFrame();
        const size_t n = size_t(w) * size_t(h);
        _byte1 = reinterpret_cast<uint8_t*>(NewPtrClear(4 * n));
        _byte = reinterpret_cast<uint8_t*>(NewPtrClear(4 * n));
        _bytePattern = reinterpret_cast<uint8_t*>(NewPtrClear(n));
        _byteDistance = reinterpret_cast<uint8_t*>(NewPtrClear(n));
        if (scaled) _byteScale = reinterpret_cast<uint8_t*>(NewPtrClear(9 * n));
    }

    // Every source pixel the same colour.
    void fillSource(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (size_t i = 0; i < canvasPixels(); ++i) {
            uint8_t* p = _byte1 + 4 * i;
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    }

    std::vector<uint8_t> canvasPixel(int32_t x, int32_t y) const {
        const uint8_t* p = _byte + (size_t(y) * size_t(_width) + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    ParameterRecord record{};
};

}  // namespace qmtest
