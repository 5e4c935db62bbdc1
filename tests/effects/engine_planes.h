// Sets the engine's region geometry for a test and releases every work plane the test or the
// stages under test made, so that tests do not see each other's planes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/memory.h"
#include "engine/render/engine_state.h"
#include "engine/render/halftone.h"
#include "engine/render/line_pattern.h"
#include "engine/render/palette.h"
#include "engine/render/random.h"
#include "host/bridge_state.h"

namespace effects_test {

class EnginePlanes {
public:
    EnginePlanes(int32_t width, int32_t height) {
        release();
        _width = width;
        _height = height;
        _widthIn = width;
        _heightIn = height;
        _widthSCALE = 3 * width;
        _heightSCALE = 3 * height;
        ScaleF = 1;
        wholePictureFrame();
    }
    ~EnginePlanes() { release(); }
    EnginePlanes(const EnginePlanes&) = delete;
    EnginePlanes& operator=(const EnginePlanes&) = delete;

    // A zeroed plane of the given size into one of the engine's plane pointers.
    static uint8_t* make(uint8_t*& global, size_t bytes) {
        disposeEngineBuffer(global);
        global = reinterpret_cast<uint8_t*>(NewPtrClear(bytes));
        return global;
    }
    static std::vector<uint8_t> copy(const uint8_t* plane, size_t bytes) { return {plane, plane + bytes}; }

    // Ready for a pattern drawer, final render, one ink: an empty 3x plane and an intensity map of
    // `grey`; returns the 3x plane.
    uint8_t* drawing(uint8_t grey) {
        GenerateHTElementCircle();
        engineSrand(0);
        _iNPal = 1;
        DialogActive = 0;
        _Discontinuous = 1;
        make(_byteDistance, size_t(_width) * size_t(_height));
        std::memset(_byteDistance, grey, size_t(_width) * size_t(_height));
        _UseScale = 1;
        return make(_byteScale, size_t(_widthSCALE) * size_t(_heightSCALE));
    }
    // Clears the 3x plane and restarts the random sequence, for a second drawing to compare.
    static void clearDrawing() {
        std::memset(_byteScale, 0, size_t(_widthSCALE) * size_t(_heightSCALE));
        engineSrand(0);
    }
    static uint8_t scaleAt(int32_t x, int32_t y) { return _byteScale[size_t(y) * size_t(_widthSCALE) + size_t(x)]; }
    static std::vector<uint8_t> scalePlane() { return copy(_byteScale, size_t(_widthSCALE) * size_t(_heightSCALE)); }

private:
    static void release() {
        for (uint8_t** p : {&_bytePattern, &_byteDistance, &_byteScale, &_byteEdges, &_byteEmboss}) disposeEngineBuffer(*p);
        sizeScaled = sizeScaledEmboss = 0;
        _UseScale = 0;
        _tIntensity = 0;
        _RoughnessIntensity = 0;
    }
};

}  // namespace effects_test
