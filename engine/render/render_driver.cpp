#include "render_driver.h"

#include "../presets/parameter_keys.h"

#include <strings.h>
#include <cmath>
#include <utility>

#include "../platform/alerts.h"
#include "../platform/hooks.h"
#include "../platform/memory.h"
#include "../presets/parameter_record.h"
#include "coverage_edges.h"
#include "engine_state.h"
#include "gaussian_blur.h"
#include "halftone.h"
#include "ink_blend.h"
#include "palette.h"
#include "paper.h"
#include "parallel.h"
#include "pattern_drawers.h"
#include "random.h"
#include "stage_profile.h"
#include "stages.h"
#include "texture_loader.h"
#include "texture.h"

namespace {

constexpr int kPatternBlurWindow = 11;

// Allocates a plane of `bytes` when it is missing; false (and the render marked out of memory)
// when it cannot be had.
bool ensurePlane(uint8_t*& plane, size_t bytes) {
    if (!plane) plane = reinterpret_cast<uint8_t*>(NewPtr(bytes));
    if (!plane) engineOutOfMemory();
    return plane != nullptr;
}

int inkCount() { return _iNPal < 1 ? 1 : _iNPal > 4 ? 4 : _iNPal; }

}  // namespace

int interferenceBlurWindow(float spacing, float width, float scale) {
    float half = (spacing / scale + width / scale) * 0.5f + 3.0f;
    // Windows this large are refused by the blur anyway; keep the integer arithmetic sound.
    if (!(half < 1.0e8f)) half = 1.0e8f;
    if (half < 0.0f) half = 0.0f;
    return 2 * int(half) + 1;
}

int shownLayersState(const ParameterRecord& rec) {
    int state = GetLayersUIState();
    if (rec.L2Ex && _AlwaysComposite && (state == 1 || state == 2)) state = 0;
    return state;
}

bool PassPlan::prints(int layer) const {
    for (int s = 0; s < count; ++s)
        if (steps[s].layer == layer && !steps[s].shapes) return true;
    return false;
}

PassPlan passPlan(const ParameterRecord& rec) {
    PassPlan plan;
    auto add = [&plan](int layer, bool shapes) { plan.steps[plan.count++] = {layer, shapes}; };
    const int state = shownLayersState(rec);
    // A layer's own view, or a record without layer two: one layer prints.
    if (state == 1 || state == 2 || !rec.L2Ex) {
        add(state == 2 ? 1 : 0, false);
        return plan;
    }
    // Layer two prints first, layer one over it.
    if (rec.Intf == InterfereNone) {
        add(1, false);
        add(0, false);
    } else if (rec.Intf == InterfereSubtractFromOne || rec.Intf == InterfereMultiplyFromOne) {
        // Layer one shapes layer two and prints as well. Layer two prints through the plane that all
        // of layer one's inks make, blurred, so layer one's shaping passes run before anything
        // prints; its printing passes keep their place, last.
        plan.shaper = 0;
        plan.shaped = 1;
        const PatternLayerParams& one = rec.layer[0];
        plan.shapingBlur = interferenceBlurWindow(one.Sps, one.Wdt, ScaleF);
        add(0, true);
        add(1, false);
        add(0, false);
    } else {
        // Layer two only shapes layer one, which prints through it.
        plan.shaper = 1;
        plan.shaped = 0;
        add(1, true);
        add(0, false);
    }
    return plan;
}

void setLayerNoiseGlobals(const PatternLayerParams& p) {
    _tIntensity = p.LnI;
    if (p.LnI != 0.0f) {
        _tIntensity = 15.0f / ScaleF * p.LnI / 100.0f;
        _tScale = ((1.0f - p.LnS / 200.0f) * 1.5f + 0.25f * p.LnS / 200.0f) / 100.0f * ScaleF;
    }
    _RoughnessIntensity = p.RgI;
    if (p.RgI != 0.0f) {
        _RoughnessPolar = p.RgP;
        _RoughnessPositive = p.RgZ;
        _RoughnessIntensity = p.RgI / 100.0f;
        _RoughnessScale = ScaleF / (2.0f * p.RgS + 0.75f);
        _RoughnessShift = p.RgF;
    }
}

namespace {

PassPlan gPlan;  // this render's passes

// In the modes where layer one shapes layer two and then prints, layer one is drawn twice for
// every ink: once into the interference plane, once to print. The two passes make the same 3x
// plane when nothing random reaches the pattern (the random sequence only ever jitters dots by
// the noise setting; everything else both passes read is the same), so the shaping pass keeps
// its plane brought to canvas size and the printing pass starts from it.
bool gReuseShapingPasses = true;
bool gKeepShaping = false;  // this render's shaping passes keep their planes
uint8_t gShapedInks = 0;    // bit k: _byteShaped[k] holds ink k's plane from this render

// Keeps ink k's shaping pass, reduced to canvas size, for the shaper's printing pass; a plane that
// cannot be had is only a pass drawn again.
void keepShapingPass(int k) {
    if (!gKeepShaping || k < 0 || k >= kShapedInks) return;
    if (!_byteShaped[k]) _byteShaped[k] = reinterpret_cast<uint8_t*>(NewPtr(canvasPixels()));
    if (!_byteShaped[k]) return;
    InterlaceScaleTo(_byteShaped[k]);
    gShapedInks = uint8_t(gShapedInks | 1u << k);
}

// Puts ink k's kept plane of the shaper in _bytePattern; false when there is none.
bool takeShapingPass(int L, int k) {
    if (_InterfereOnly || L != gPlan.shaper || k < 0 || k >= kShapedInks || !(gShapedInks >> k & 1u)) return false;
    std::swap(_bytePattern, _byteShaped[k]);
    gShapedInks = uint8_t(gShapedInks & ~(1u << k));
    return true;
}

// The final render's canvas on the source's memory. The source (the whole-image copy) is read for
// the intensity maps, and by the ink blend only on "None" paper or in the Original schema; with one
// printed layer and at most three inks, every ink's map is made first and the copy's memory
// then takes the canvas: two fresh canvas-size planes at most instead of a four-byte one.
uint8_t gAheadInks = 0;  // bit k: ink k's map is made; ink 0's in _byteDistance, ink k's in _byteInkMaps[k - 1]

bool canvasOnSource(const ParameterRecord& rec, int layer) {
    return !DialogActive && _byte1 && _byte1 == _WholeAllByte && !_byte && inkCount() <= 1 + kAheadMaps &&
           rec.ClSt != ColorSchemaOriginal && strcasecmp(rec.PrNm, "None") != 0 && (layer == 0 || layer == 1);
}

// Makes the canvas _byte: on the source's memory when canvasOnSource (the maps of `layer` made
// ahead), otherwise a plane of its own. False when it cannot be had.
bool makeCanvas(const ParameterRecord& rec, int layer) {
    const size_t n = canvasPixels();
    gAheadInks = 0;
    if (canvasOnSource(rec, layer)) {
        bool made = true;
        for (int k = 1; k < inkCount() && made; ++k) {
            uint8_t*& map = _byteInkMaps[k - 1];
            if (!map) {
                map = reinterpret_cast<uint8_t*>(NewPtr(n));
                touchFreshPlanes({{map, n}});
            }
            made = map != nullptr;
        }
        if (made) {
            const StageTimer timer(RenderStage::Intensity);
            for (int k = inkCount() - 1; k >= 0; --k) {
                if (k > 0) std::swap(_byteDistance, _byteInkMaps[k - 1]);
                const bool ok = CalculateIntensity(layer, k);
                if (k > 0) std::swap(_byteDistance, _byteInkMaps[k - 1]);
                if (!ok) return false;
            }
            gAheadInks = uint8_t((1u << inkCount()) - 1);
            // The copy's memory is the canvas's now; the source pointer stays on it for the
            // checks, and nothing reads it as the source again.
            _byte = _WholeAllByte;
            _WholeAllByte = nullptr;
            _WholeAllCreated = false;
            _WholeAllIsSource = false;
            _byte1 = _byte;
            return true;
        }
        for (uint8_t*& map : _byteInkMaps) disposeEngineBuffer(map);
    }
    _byte = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(4, n)));
    if (!_byte) return false;
    touchFreshPlanes({{_byte, checkedBufferSize(4, n)}});
    return true;
}

// Puts ink k's map, made ahead, in _byteDistance; false when there is none.
bool takeAheadMap(int k) {
    if (k < 0 || k > kAheadMaps || !(gAheadInks >> k & 1u)) return false;
    if (k > 0) std::swap(_byteDistance, _byteInkMaps[k - 1]);
    gAheadInks = uint8_t(gAheadInks & ~(1u << k));
    return true;
}

// Layer L's pattern for ink k brought to canvas size in _bytePattern: the intensity map, the
// pattern, its blur, the overlay, the double edge, the interference and the reduction. A shaping
// pass ends in the interference plane; it returns false then, as when a stage fails.
bool drawPass(int L, int k) {
    const PatternLayerParams& p = gParams->layer[L];
    if (!takeAheadMap(k)) {
        const StageTimer timer(RenderStage::Intensity);
        if (!CalculateIntensity(L, k)) return false;
    }
    setLayerNoiseGlobals(p);

    if (p.Inv == InvertFold) {
        const StageTimer timer(RenderStage::Intensity);
        if (!_byteInvert) {
            _byteInvert = reinterpret_cast<uint8_t*>(NewPtr(sourcePixels()));
            if (!_byteInvert) {
                DebugAlert("Not enough memory!");
                engineOutOfMemory();
                return false;
            }
        }
        FillInvert();
    }

    {
        const StageTimer timer(RenderStage::Pattern);
        if (!RenderPattern(L, k)) return false;
    }

    TGaussianBlur<unsigned char> blur;
    if (_UseScale)
        blur.Filter(_byteScale, nullptr, _widthSCALE, _heightSCALE, kPatternBlurWindow);
    else
        blur.Filter(_bytePattern, nullptr, _width, _height, kPatternBlurWindow);
    if (_EngineOutOfMemory) return false;

    const bool interfere = _useInterfere != 0;
    if (_UseScale && p.Inv != InvertFold && p.EdT != EdgeDouble && !_InterfereOnly) {
        // Nothing works on the whole 3x plane between the overlay and the reduction: one pass.
        OverlayInterlaceScale(L, interfere);
    } else if (_UseScale) {
        PatternOverlay(L);
        if (p.Inv == InvertFold) InvertScale();
        if (p.EdT == EdgeDouble && !ProcessEdges(_byteScale, _widthSCALE, _heightSCALE, EdgeDouble, p.EdW, L)) {
            engineOutOfMemory();
            return false;
        }
        if (_InterfereOnly) {
            keepShapingPass(k);
            const StageTimer timer(RenderStage::Interference);
            if (!ensurePlane(_byteInterfere, scaledPixels())) return false;
            if (k == 0)  // the pattern plane is drawn afresh by the next pass: hand it over whole
                std::swap(_byteInterfere, _byteScale);
            else
                bytesAdd();
            if (gPlan.shapingBlur > 0 && k == inkCount() - 1)
                blur.Filter(_byteInterfere, nullptr, _widthSCALE, _heightSCALE, gPlan.shapingBlur);
            return false;
        }
        if (interfere) {
            const StageTimer timer(RenderStage::Interference);
            InterfereLayer();
        }
        InterlaceScale();
    } else {
        PatternOverlay(L);
    }
    return true;
}

}  // namespace

void RenderOneLayerOverlay(int L, int k) {
    const PatternLayerParams& p = gParams->layer[L];
    // Every stage below is timed as this layer's and ink's.
    const StageTimer pass(RenderStage::Overlay, L, k);
    if (takeShapingPass(L, k))
        setLayerNoiseGlobals(p);
    else if (!drawPass(L, k))
        return;

    if (p.Inv == InvertFull) {
        uint8_t* plane = _bytePattern;
        const size_t n = canvasPixels();
        parallelSpan(n, [=](size_t i0, size_t i1) {
#pragma omp simd
            for (size_t i = i0; i < i1; ++i) plane[i] = uint8_t(255 - plane[i]);
        });
    }
    if (std::fabs(p.Cvr) < 100.0f) {
        const StageTimer timer(RenderStage::Coverage);
        CoveragePattern(p.Cvr, p.CvS, p.CvR, p.CvI, p.CvC, p.CvM);
    }
    if ((p.EdT == EdgeRough1 || p.EdT == EdgeRough2) && !ProcessEdges(_bytePattern, _width, _height, p.EdT, p.EdW, L)) {
        engineOutOfMemory();
        return;
    }
    const StageTimer timer(RenderStage::InkBlend);
    FinalBlend(_bytePattern, k);
}

void reuseShapingPasses(bool on) { gReuseShapingPasses = on; }

bool doEngine() {
    _EngineOutOfMemory = 0;
    _marginWanted = 0;
    gAheadInks = 0;
    if (!_byte1 || !_bytePattern || !_byteDistance || !intensityOverSource() || !gParams) return false;
    KeepRecordInRange(*gParams);
    engineSrand(0);
    if (!_PaletteCreated) {
        const StageTimer timer(RenderStage::Palette);
        CreateColorPalette();
    }
    if (!_PaletteCreated) return false;
    if (!HTElementCreated) {
        GenerateHTElementCircle();
        HTElementCreated = 1;
    }
    gPlan = passPlan(*gParams);
    // Without layer two one layer prints: layer two's block when its view is chosen.
    if (!_byte && !makeCanvas(*gParams, gParams->L2Ex ? -1 : gPlan.steps[0].layer)) {
        engineOutOfMemory();
        return false;
    }
    {
        const StageTimer timer(RenderStage::Paper);
        FillPaper();
        // A final render fills its canvas once; its paper image need not stay beside the planes.
        if (!DialogActive) DropPaperTexture();
    }

    const ParameterRecord& rec = *gParams;
    const size_t n = canvasPixels();
    _NeedEmboss = rec.EmDp != 0.0f;
    if (_NeedEmboss) {
        const StageTimer timer(RenderStage::Emboss);
        if (!ensurePlane(_byteEmbossResult, n)) return false;
        fillPlane(_byteEmbossResult, 127, n);
    }

    // The ink-only layer starts white at every render; the plane itself stays with the region's
    // other planes, so that re-rendering the region allocates nothing.
    _needbyteOpacity = 0;
    if (rec.IkOp + 100.0f > 100.0f) {
        _needbyteOpacity = 1;
        if (!_byteOpacity) _byteOpacity = reinterpret_cast<uint8_t*>(NewPtr(3 * n));
        if (!_byteOpacity) {
            _needbyteOpacity = 0;
            engineOutOfMemory();
            return false;
        }
        fillPlane(_byteOpacity, 255, 3 * n);
    }

    gShapedInks = 0;
    // A shaper that prints as well draws its passes twice; the first ones are kept for the second.
    gKeepShaping =
        gPlan.prints(gPlan.shaper) && gReuseShapingPasses && _byteScale != nullptr && rec.layer[gPlan.shaper].Nis == 0;
    // The plan's steps in order (passPlan says why the shaping passes of layer one come first); the
    // stages read each step's part in the interference from the two flags.
    for (int s = 0; s < gPlan.count && !_EngineOutOfMemory; ++s) {
        const PassPlan::Step step = gPlan.steps[s];
        _InterfereOnly = step.shapes;
        _useInterfere = !step.shapes && step.layer == gPlan.shaped;
        for (int ink = 0; ink < inkCount() && !_EngineOutOfMemory; ++ink) RenderOneLayerOverlay(step.layer, ink);
    }
    _InterfereOnly = 0;
    _useInterfere = 0;

    _needbyteOpacity = 0;
    if (_EngineOutOfMemory) return false;
    if (_NeedEmboss) {
        const StageTimer timer(RenderStage::Emboss);
        ProcessEmbossResult();
    }
    return true;
}

void EngineDelete() {
    disposeEnginePlanes();
    DropPaperTexture();
    ForgetDecodedPaper();
    disposeEngineBuffer(_WholeAllByte);
    _WholeAllCreated = false;
    disposeEngineBuffer(_WholeSource);
    _NeedHistogram = 1;
    _PaletteCreated = 0;
    pam_freeacolorhist(achv);
    pam_freeacolorhist(acolormap);
}
