// Sets the engine's region geometry for a test and releases every work plane the test or the
// stages under test made, so that tests do not see each other's planes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/memory.h"
#include "engine/render/engine_state.h"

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
        Starti = Startj = 0;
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
