// The engine's process-wide state: geometry of the rendered region, buffers and the flags the
// stages pass to each other. One line each: what it holds; who writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

class TMyTexture;

// --- geometry and view ---
extern int32_t _width, _height;            // canvas size (the host's out rectangle); input step, final render
extern int32_t _rowbytes;                  // 4 * _width; same
extern int32_t _planes;                    // canvas planes, always 4; same
extern int32_t _widthIn, _heightIn;        // whole filter rectangle; same
extern int32_t _widthSCALE, _heightSCALE;  // 3 * _width, 3 * _height; input step
extern float ScaleF;                       // zoom divisor, 1 in the final render; input step, dialog
extern int32_t Starti, Startj;             // picture position of the planes' top left pixel (reduced pixels); input step

// --- the picture frame of the planes ---
// The planes hold the part of the picture (reduced by ScaleF) from (Starti, Startj) on. Every
// layout, noise field and random draw is placed in the picture, never in the planes, so that a
// region renders what a render of the whole picture puts at its place. Of the planes only the
// shown region is final; around it lies the margin that blurs, edges and displacements reach across.
extern int32_t _pictureWidth, _pictureHeight;  // the picture at the zoom, canvas pixels; input step, final render
extern int32_t _regionLeft, _regionTop;        // the shown region (the host's out rectangle) in the planes; same
extern int32_t _regionWidth, _regionHeight;    // its size; same
extern int32_t _marginWanted;                  // margin the planes were found short of, 0 when enough; doEngine clears, stages raise
// The source reaches farther than the planes: a stroke's dot that lands in them reads the intensity
// where it starts, up to its push and radius away. Only the source _byte1 and the intensity map the
// dots read (_byteIntensity) cover it; in the final render it is the planes.
extern int32_t _sourceWidth, _sourceHeight;    // the source; input step, final render
extern int32_t _sourceLeft, _sourceTop;        // the planes' first column and row in it; same

// --- buffers (NewPtr/DisposePtr) ---
extern uint8_t* _byte1;             // RGBA source of the region; input step
extern uint8_t* _byte;              // RGBA canvas: paper, then inks; the result; input step
extern uint8_t* _bytePattern;       // pattern plane, w*h; input step
extern uint8_t* _byteDistance;      // intensity map of the current layer and ink, w*h; input step
extern uint8_t* _byteIntensity;     // the same over the source, when that is larger than the planes; input step
extern uint8_t* _byteScale;         // supersampled pattern plane, 3w*3h; input step
extern uint8_t* _byteInvert;        // invert-mode-2 mask, w*h; first layer that needs it
extern uint8_t* _byteInterfere;     // accumulated shaping pattern, 3w*3h; first interference pass
extern uint8_t* _byteEmboss;        // emboss mask / scratch, w*h or 9wh (sizeScaledEmboss); first need
extern uint8_t* _byteEmbossResult;  // accumulated emboss shading, 127 neutral; doEngine
extern uint8_t* _byteEdges;         // edge scratch, w*h or 9wh (sizeScaled); edge stage
extern uint8_t* _byteOpacity;       // ink-only RGB layer of one render, 3wh; doEngine
inline constexpr int kShapedInks = 4;
extern uint8_t* _byteShaped[kShapedInks];  // layer one's shaping pass of each ink at canvas size, w*h; render driver
inline constexpr int kAheadMaps = 2;
extern uint8_t* _byteInkMaps[kAheadMaps];  // maps of inks 2, 3 made ahead for a canvas on the source, w*h; render driver
extern TMyTexture* surfTexture;     // cached paper texture, canvas-sized; paper fill

// --- flags and values passed between stages ---
extern uint8_t _UseScale;               // the pattern is drawn at 3x into _byteScale; pattern set-up
extern uint8_t sizeScaled;              // _byteEdges has 3x size; edge stage
extern uint8_t sizeScaledEmboss;        // _byteEmboss has 3x size; iso lines, edge stage
extern uint8_t _InterfereOnly;          // the current layer only feeds _byteInterfere; doEngine
extern uint8_t _useInterfere;           // the current layer prints through _byteInterfere; doEngine
extern uint8_t _NeedEmboss;             // emboss is on for this render; doEngine
extern uint8_t _needbyteOpacity;        // _byteOpacity is in use; doEngine
extern float _tIntensity, _tScale;      // low-frequency noise of the current layer; layer driver
extern float _RoughnessIntensity;       // roughness of the current layer; layer driver
extern float _RoughnessScale;           // same
extern float _RoughnessShift;           // same
extern uint8_t _RoughnessPolar;         // same
extern uint8_t _RoughnessPositive;      // same
extern uint8_t _EngineOutOfMemory;      // a buffer the render needs could not be had; any stage sets, doEngine clears

// --- input step (host side of the region) ---
extern uint8_t _SOURCECMYKMODE;    // the host image is CMYK; input step, whole-image fetch, DoFilter
extern uint8_t _depth;             // the host's sample depth; input step
extern uint8_t _Deep;              // the host's samples have 16 bits; input step, DoFilter
extern int32_t _hostPlanes;        // planes of the host's image, transparency included; DoFilter
extern uint8_t _haveMask;          // the host offers a selection mask (recorded, not applied); input step
extern uint8_t* _bytemsk;          // its data; input step
extern int32_t _rowbytesmsk;       // its row bytes; input step
extern uint8_t* _byteBackground;   // RGB background of the preview region over a checkerboard; preview input
extern int32_t _rowbytesBackground;  // 3 * _width; preview input

// --- whole-image copies ---
extern uint8_t* _WholeAllByte;      // the whole filter rectangle, RGBA rows; GetWholeAllPicture, EngineDelete frees
extern int32_t _WholeAllWidth;      // its width; GetWholeAllPicture
extern int32_t _WholeAllHeight;     // its height; same
extern int32_t _WholeAllRowbytes;   // 4 * _WholeAllWidth; same
extern int32_t _WholeAllPlanes;     // 4; same
extern bool _WholeAllCreated;       // _WholeAllByte holds the current image; fetch sets, final render and EngineDelete clear
extern bool _WholeAllIsSource;      // _WholeAllByte is exactly what the input step would read from the host at zoom 1; GetWholeAllPicture
extern uint8_t* _WholeSource;       // at most 512 x 512 nearest-neighbour copy, RGB of 4-byte pixels; GetWholePicture
extern int32_t _WholeWidth;         // its width, min(_WholeAllWidth, 512); same
extern int32_t _WholeHeight;        // its height, min(_WholeAllHeight, 512); same

// Pixel counts of the canvas, in size_t so that 9 * w * h never wraps.
inline size_t canvasPixels() { return size_t(_width > 0 ? _width : 0) * size_t(_height > 0 ? _height : 0); }
inline size_t scaledPixels() { return 9 * canvasPixels(); }

// The planes are the whole picture: origin (0, 0), the picture, the shown region and the source the canvas.
void wholePictureFrame();
// The source is the planes (no wider source: the final render, a reduced preview).
inline bool sourceIsPlanes() {
    return _sourceLeft == 0 && _sourceTop == 0 && _sourceWidth == _width && _sourceHeight == _height;
}
inline size_t sourcePixels() {
    return size_t(_sourceWidth > 0 ? _sourceWidth : 0) * size_t(_sourceHeight > 0 ? _sourceHeight : 0);
}
// The intensity map over the source: _byteIntensity, or _byteDistance when the source is the planes.
inline uint8_t* intensityOverSource() { return sourceIsPlanes() ? _byteDistance : _byteIntensity; }

// Where a plane of the engine lies in the picture, in the plane's own pixels (m = 3 on the
// supersampled plane): the picture position of its top left pixel and the picture's size.
struct PlaneFrame {
    int32_t m = 1;
    int32_t x0 = 0, y0 = 0;             // the plane's first column and row in the picture
    int32_t width = 0, height = 0;      // the picture
    int32_t planeWidth = 0, planeHeight = 0;
    // The plane's column of picture column x held to the picture's edges, as a render of the
    // whole picture holds it; a column the plane does not hold is held to the plane (such a pixel
    // lies in the margin, which the margin's width keeps away from the shown region).
    int32_t column(int64_t x) const { return held(x, width, x0, planeWidth); }
    int32_t row(int64_t y) const { return held(y, height, y0, planeHeight); }
    // The plane holds picture pixel (x, y).
    bool holds(int64_t x, int64_t y) const {
        return x >= x0 && y >= y0 && x < int64_t(x0) + planeWidth && y < int64_t(y0) + planeHeight;
    }

private:
    static int32_t held(int64_t v, int32_t size, int32_t origin, int32_t planeSize) {
        v = v < 0 ? 0 : (v >= size ? size - 1 : v);
        v -= origin;
        return int32_t(v < 0 ? 0 : (v >= planeSize ? planeSize - 1 : v));
    }
};
// The frame of a plane of planeWidth x planeHeight: the supersampled plane when that is its size,
// else a canvas-sized one.
PlaneFrame planeFrame(int32_t planeWidth, int32_t planeHeight);
// The frame of the source (and of the maps over it).
PlaneFrame sourceFrame();

// Below this many pixels a plane is done faster by one thread than by starting a team.
inline constexpr size_t kParallelPixels = 65536;

// Marks the current render as failed for want of memory; the driver stops at its next check.
inline void engineOutOfMemory() { _EngineOutOfMemory = 1; }

// memcpy and memset of a plane, in slices on all threads (large planes are bound by memory, and
// fresh ones by their first touch).
void copyPlane(uint8_t* dst, const uint8_t* src, size_t bytes);
void fillPlane(uint8_t* dst, uint8_t value, size_t bytes);

// Planes just allocated, written once on every page before any stage uses them. A fresh page
// costs the kernel (and a virtual machine's host) far more to clear than a stage spends on it, and
// a stage's rows share their huge pages between threads: here every thread takes whole 2 MiB
// pieces as it comes free, so no two wait on one page. Only for memory whose bytes nobody reads
// before writing them.
struct FreshPlane {
    uint8_t* data;
    size_t bytes;
};
void touchFreshPlanes(std::initializer_list<FreshPlane> planes);

// A work buffer that a thread keeps from call to call (row buffers of the stages), so that a
// re-render allocates and first-touches nothing. It only grows; get() is null when the memory
// cannot be had. Instances are thread_local.
class ThreadScratch {
public:
    ThreadScratch() = default;
    ~ThreadScratch();
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    void* get(size_t bytes);

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Releases one engine buffer (NewPtr-made) and empties its pointer.
void disposeEngineBuffer(uint8_t*& buffer);
// Releases the source (unless it is the whole-image copy, which it then only lets go of), the
// canvas and every work plane; clears the 3x flags. The source may be the canvas itself (the
// final render's canvas on the source's memory): that memory is released once.
void disposeEnginePlanes();
// The input step's planes exist and were made for the current _width x _height.
bool enginePlanesFit();
// Records that the input step's planes are made for the current _width x _height.
void enginePlanesMade();
// The input step's planes for the current _width x _height: kept when they fit, made otherwise;
// the source _byte1 is the whole-image copy itself when `shareWholeImage`, and new planes then
// leave the canvas _byte to the render (doEngine), which may lay it on the copy's memory. False,
// with the planes released and the render marked out of memory, when a buffer the render needs
// cannot be had.
bool makeEnginePlanes(bool shareWholeImage);
// Makes _WholeSource from _WholeAllByte (when that holds the image).
void GetWholePicture();
