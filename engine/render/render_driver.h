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
