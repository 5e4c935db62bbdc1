// The render driver: every layer and ink of the record, over the paper, into the canvas _byte.
#pragma once

#include <cstdint>

// Renders the prepared region into _byte. False when a buffer the render needs could not be had
// (the canvas is then incomplete and the caller reports out of memory).
bool doEngine();
// Frees every engine buffer and the whole-image copies.
void EngineDelete();
// One pattern layer (0 or 1) for one ink.
void RenderOneLayerOverlay(int layer, int ink);
// Tests: false draws layer one's printing passes again instead of taking its shaping passes'
// planes (which give the same bytes).
void reuseShapingPasses(bool on);

struct PatternLayerParams;
// Hands a layer's low-frequency noise and roughness to the pattern drawers (the engine globals
// _tIntensity, _tScale and _Roughness*), as every pass of that layer does before drawing.
void setLayerNoiseGlobals(const PatternLayerParams& layer);

struct ParameterRecord;
// Which layers the render shows: 0 both (composite), 1 layer one, 2 layer two; the dialog's layer
// view, held to composite while "always composite" is on with two layers.
int shownLayersState(const ParameterRecord& rec);

// Blur window of the interference plane for layer one's spacing and width at a zoom divisor.
int interferenceBlurWindow(float spacing, float width, float scale);

// The passes of a render, made once from the record: which layers print, in what order, and which
// layer shapes which through the interference plane. The render follows it and the region's margin
// is worked out from it, so that the two cannot differ.
struct PassPlan {
    // Each of a step's inks is one pass of its layer; a shaping step's passes only feed the
    // interference plane.
    struct Step {
        int layer = 0;
        bool shapes = false;
    };
    Step steps[3];
    int count = 0;
    int shaper = -1;            // the layer whose passes make the interference plane, or -1
    int shaped = -1;            // the layer that prints through it
    int shapingBlur = 0;        // the interference plane's blur window once the shaper's inks are in; 0: none

    // Whether a layer prints (a layer that only shapes does not).
    bool prints(int layer) const;
};
PassPlan passPlan(const ParameterRecord& rec);
