// Engine state for drawing patterns without the render driver: a canvas of w x h with a flat
// intensity map, the 3x plane or the canvas-sized pattern plane, a parameter record with layer
// defaults and every effect off. Restores the engine's pointers when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/presets/parameter_record.h"
#include "engine/render/engine_state.h"
#include "engine/render/halftone.h"
#include "engine/render/line_pattern.h"
#include "engine/render/palette.h"
#include "engine/render/pattern_drawers.h"
#include "engine/render/random.h"
#include "host/bridge_state.h"

namespace pattern_test {

// A float field of a layer with the ends of the range the dialog takes when typed in.
struct FieldRange {
    float PatternLayerParams::*field;
    float low, high;
};
inline const FieldRange kLayerRanges[] = {
    {&PatternLayerParams::Ang, 0, 360},    {&PatternLayerParams::Sps, 1, 200},    {&PatternLayerParams::Ofs, -200, 200},
    {&PatternLayerParams::Wdt, 1, 200},    {&PatternLayerParams::Tsh, -200, 300}, {&PatternLayerParams::Rlf, -200, 200},
    {&PatternLayerParams::Amp, -200, 200}, {&PatternLayerParams::Frq, -200, 200}, {&PatternLayerParams::Sft, -200, 200},
    {&PatternLayerParams::Cnr, -200, 200}, {&PatternLayerParams::CnX, -100, 100}, {&PatternLayerParams::CnY, -100, 100},
    {&PatternLayerParams::Nis, 0, 200},    {&PatternLayerParams::Dcn, 0, 100},    {&PatternLayerParams::DcR, 0, 100},
    {&PatternLayerParams::DcS, -100, 100}, {&PatternLayerParams::DcL, 0, 200},    {&PatternLayerParams::LnI, 0, 200},
    {&PatternLayerParams::LnS, 0, 400},    {&PatternLayerParams::RgI, 0, 100},    {&PatternLayerParams::RgS, 0, 400},
    {&PatternLayerParams::RgF, 0, 200},    {&PatternLayerParams::Cvr, 0, 100},    {&PatternLayerParams::CvS, 0, 300},
    {&PatternLayerParams::CvC, 0, 200},    {&PatternLayerParams::EdW, 0, 200},
};

class PatternFixture : public ::testing::Test {
protected:
    ParameterRecord record{};
    std::vector<uint8_t> scale, pattern, distance;

    void SetUp() override {
        savedParams = gParams;
        gParams = &record;
        ResetLayerParameters(record.layer[0], 0);
        ResetLayerParameters(record.layer[1], 1);
        GenerateHTElementCircle();
        engineSrand(0);
        _iNPal = 1;
        DialogActive = 0;
        _tIntensity = _tScale = 0;
        _RoughnessIntensity = _RoughnessScale = _RoughnessShift = 0;
        _RoughnessPolar = _RoughnessPositive = 0;
        _Discontinuous = 1;
        _DiscontinuousStep = _DiscontinuousStep1 = _DiscontinuousRandom = _DiscontinuousShift = 0;
        canvas(24, 16, 128, true);
    }
    void TearDown() override {
        _byteScale = _bytePattern = _byteDistance = nullptr;
        _UseScale = 0;
        gParams = savedParams;
        DialogActive = 0;
    }

    // A w x h canvas of flat intensity `grey`, with the 3x plane when `triple` is set; whole image,
    // final render (zoom 1, origin 0).
    void canvas(int w, int h, uint8_t grey, bool triple) {
        _width = _widthIn = w;
        _height = _heightIn = h;
        _widthSCALE = 3 * w;
        _heightSCALE = 3 * h;
        ScaleF = 1;
        wholePictureFrame();
        pattern.assign(size_t(w) * h, 0);
        distance.assign(size_t(w) * h, grey);
        scale.assign(triple ? 9 * size_t(w) * h : 0, 0);
        _bytePattern = pattern.data();
        _byteDistance = distance.data();
        _byteScale = triple ? scale.data() : nullptr;
        _UseScale = triple ? 1 : 0;
    }
    // The plane the drawers write: the 3x plane when it exists.
    std::vector<uint8_t>& plane() { return _byteScale ? scale : pattern; }
    int planeWidth() const { return _byteScale ? _widthSCALE : _width; }
    int planeHeight() const { return _byteScale ? _heightSCALE : _height; }
    uint8_t at(int x, int y) { return plane()[size_t(y) * planeWidth() + x]; }
    PatternLayerParams& layer() { return record.layer[0]; }
    // A layer with no waves, noise or effects.
    PatternLayerParams& plainLayer(uint8_t geometry) {
        PatternLayerParams& p = layer();
        p.Gmt = geometry;
        p.Ang = 0;
        p.Amp = 0;
        p.Ofs = 0;
        p.Nis = 0;
        p.Rlf = 0;
        p.Dcn = 0;
        p.Big = 0;
        return p;
    }

private:
    ParameterRecord* savedParams = nullptr;
};

}  // namespace pattern_test
