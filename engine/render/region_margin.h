// How far a render reaches across the border of a region. A region of the picture is rendered with
// a margin around it and then cut, so that its own pixels are those a render of the whole picture
// gives: the margin holds what the dots, blurs, edges, noise pushes and emboss of the region's
// pixels read. Reaches are worked out from the stages themselves, in canvas pixels at the zoom
// unless said otherwise (the supersampled plane has 3 pixels per canvas pixel).
#pragma once

#include <cstdint>

struct ParameterRecord;

// Two stages push pixels by amounts that follow the picture: the double edge (by the gradient of
// its distance plane) and the rough edge of type 2 (by chains of pixels it has already moved). The
// margin allows a reach for each; the stage measures the one it finds where the region needs it
// and asks for a wider margin when the planes cannot hold it.
struct RegionReach {
    int32_t margin = 0;       // the margin a region's planes need: the longest chain of reaches
    int32_t sourceExtra = 0;  // how much farther the source reaches: the dots' push and radius
    // Per layer, in supersampled pixels: the double edge's allowance, and the reach of what lies
    // before it in the planes (the pattern's blur, the iso lines' contours).
    float doubleEdge[2] = {}, beforeDoubleEdge[2] = {};
    // Per layer, in canvas pixels: the rough edge's push allowance, and what lies before it.
    float roughEdge[2] = {}, beforeRoughEdge[2] = {};
};

// The reaches of a record at the current zoom, for the layers the render prints.
RegionReach regionReach(const ParameterRecord& rec);

// The margin of the planes, in canvas pixels at the zoom, a region needs for this record: a render
// of the region with it (and its source reaching RegionSourceExtra farther) gives the whole
// picture's pixels in the region, but for the two pushes above when they reach farther than they
// are allowed (the render then says so in _marginWanted). At a zoom divisor above 1 no margin is
// asked for: a reduced preview is not promised to be exact.
int32_t RegionMargin(const ParameterRecord& rec);
// How much farther than the planes a region's source reaches for this record (canvas pixels at the
// zoom, in steps of 8): the dots that land in the planes read the intensity where they start. The
// host hands the region in with its margin and this; 0 at a zoom divisor above 1.
int32_t RegionSourceExtra(const ParameterRecord& rec);

// For a render of a region: the smallest margin the planes leave around the shown region, on the
// sides where they do not end with the picture; a large number when they hold the whole picture or
// end with it on every side, and 0 at a zoom divisor above 1 (no checks are made there).
int32_t planesMargin();

// Where a stage with a measured reach works: the part of its plane (m pixels per canvas pixel) that
// the shown region needs of its output, the region grown by what lies after the stage. Empty when
// the render needs no check (the whole picture, or a reduced preview).
struct PlaneArea {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // The area grown by n pixels on every side, within a plane of w x h.
    PlaneArea grown(int32_t n, int32_t w, int32_t h) const;
};
PlaneArea measuredStageArea(int m, float before, float allowance);

// A stage found its reach to be `reach` (its plane's pixels, m per canvas pixel) where the margin
// allowed `allowance`: raises _marginWanted to the margin that holds it when the planes' margin
// does not. (The margin is the longest chain of reaches, so the chain through the stage grows by
// at most the difference.)
void stageReachFound(int m, float allowance, float reach);

// The double edge's reach over the part of its supersampled plane (width x height) a region needs:
// the distance transform's chains (a value v below 255 comes from at most v / 3 steps away, 255
// from anywhere within 85) and the push, its largest gradient times the largest factor. Measured
// only in a region's render; report() raises _marginWanted when the planes cannot hold it.
class DoubleEdgeReach {
public:
    DoubleEdgeReach(int32_t width, int32_t height, int layer, float edgeWidth);
    // The distance transform's values before their blur.
    void distances(const uint8_t* plane);
    // The blurred distances the push is taken from.
    void gradients(const uint8_t* plane);
    void report() const;

private:
    int32_t width_, height_;
    PlaneArea area_;
    float allowance_ = 0, factor_ = 0;
    int chains_ = 0, slope_ = 0;
};

// Bounds of the engine's simplex noise over all its domain, found by sampling it densely: its value
// stays within 0.885 and its partial derivatives within 6.5; the bounds below keep room above both.
inline constexpr float kNoiseValueBound = 1.0f;
inline constexpr float kNoiseSlopeBound = 8.0f;
