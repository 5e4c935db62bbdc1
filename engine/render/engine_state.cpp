#include "engine_state.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "../platform/memory.h"
#include "parallel.h"

int32_t _width = 0, _height = 0;
int32_t _rowbytes = 0;
int32_t _planes = 4;
int32_t _widthIn = 0, _heightIn = 0;
int32_t _widthSCALE = 0, _heightSCALE = 0;
float ScaleF = 1.0f;
int32_t Starti = 0, Startj = 0;
int32_t _pictureWidth = 0, _pictureHeight = 0;
int32_t _regionLeft = 0, _regionTop = 0;
int32_t _regionWidth = 0, _regionHeight = 0;
int32_t _marginWanted = 0;
int32_t _sourceWidth = 0, _sourceHeight = 0;
int32_t _sourceLeft = 0, _sourceTop = 0;

uint8_t* _byte1 = nullptr;
uint8_t* _byte = nullptr;
uint8_t* _bytePattern = nullptr;
uint8_t* _byteDistance = nullptr;
uint8_t* _byteIntensity = nullptr;
uint8_t* _byteScale = nullptr;
uint8_t* _byteInvert = nullptr;
uint8_t* _byteInterfere = nullptr;
uint8_t* _byteEmboss = nullptr;
uint8_t* _byteEmbossResult = nullptr;
uint8_t* _byteEdges = nullptr;
uint8_t* _byteOpacity = nullptr;
uint8_t* _byteShaped[kShapedInks] = {};
uint8_t* _byteInkMaps[kAheadMaps] = {};
TMyTexture* surfTexture = nullptr;

uint8_t _UseScale = 0;
uint8_t sizeScaled = 0;
uint8_t sizeScaledEmboss = 0;
uint8_t _InterfereOnly = 0;
uint8_t _useInterfere = 0;
uint8_t _NeedEmboss = 0;
uint8_t _needbyteOpacity = 0;
float _tIntensity = 0, _tScale = 0;
float _RoughnessIntensity = 0;
float _RoughnessScale = 0;
float _RoughnessShift = 0;
uint8_t _RoughnessPolar = 0;
uint8_t _RoughnessPositive = 0;
uint8_t _EngineOutOfMemory = 0;

uint8_t _SOURCECMYKMODE = 0;
uint8_t _depth = 8;
uint8_t _Deep = 0;
int32_t _hostPlanes = 0;
uint8_t _haveMask = 0;
uint8_t* _bytemsk = nullptr;
int32_t _rowbytesmsk = 0;
uint8_t* _byteBackground = nullptr;
int32_t _rowbytesBackground = 0;

uint8_t* _WholeAllByte = nullptr;
int32_t _WholeAllWidth = 0;
int32_t _WholeAllHeight = 0;
int32_t _WholeAllRowbytes = 0;
int32_t _WholeAllPlanes = 4;
bool _WholeAllCreated = false;
bool _WholeAllIsSource = false;
uint8_t* _WholeSource = nullptr;
int32_t _WholeWidth = 0;
int32_t _WholeHeight = 0;

namespace {

// Slices of a plane for the threads: whole 64 KiB pieces.
constexpr size_t kSlice = size_t(1) << 16;

template <class Fn>
void bySlices(size_t bytes, Fn fn) {
    const int64_t slices = int64_t((bytes + kSlice - 1) / kSlice);
    // A slice is about as much work as a few thousand pixels of a stage.
    parallelRows(slices, double(kSlice) / 16, [&](int64_t s0, int64_t s1) {
        for (int64_t i = s0; i < s1; ++i) {
            const size_t at = size_t(i) * kSlice;
            fn(at, std::min(kSlice, bytes - at));
        }
    });
}

}  // namespace

ThreadScratch::~ThreadScratch() { DisposePtr(data_); }

void* ThreadScratch::get(size_t bytes) {
    if (bytes > size_) {
        DisposePtr(data_);
        size_ = 0;
        data_ = NewPtr(bytes);
        if (data_) size_ = bytes;
    }
    return data_;
}

void copyPlane(uint8_t* dst, const uint8_t* src, size_t bytes) {
    bySlices(bytes, [=](size_t at, size_t n) { std::memcpy(dst + at, src + at, n); });
}

void fillPlane(uint8_t* dst, uint8_t value, size_t bytes) {
    bySlices(bytes, [=](size_t at, size_t n) { std::memset(dst + at, value, n); });
}

void touchFreshPlanes(std::initializer_list<FreshPlane> planes) {
    constexpr size_t kPiece = size_t(2) << 20, kPage = 4096;
    // Small planes (the preview's) are touched faster by the stage that writes them.
    constexpr size_t kTouchFrom = 4 * kPiece;
    std::vector<FreshPlane> pieces;
    size_t total = 0;
    for (const FreshPlane& plane : planes) {
        if (!plane.data || plane.bytes == 0) continue;
        total += plane.bytes;
        // Cut at the 2 MiB boundaries of the address space, where huge pages begin.
        uintptr_t at = reinterpret_cast<uintptr_t>(plane.data);
        const uintptr_t end = at + plane.bytes;
        while (at < end) {
            const uintptr_t next = std::min(end, (at + kPiece) & ~uintptr_t(kPiece - 1));
            pieces.push_back({reinterpret_cast<uint8_t*>(at), size_t(next - at)});
            at = next;
        }
    }
    if (total < kTouchFrom) return;
    parallelBands(int64_t(pieces.size()), renderThreads(), [&](int64_t i) {
        volatile uint8_t* p = pieces[size_t(i)].data;
        const size_t n = pieces[size_t(i)].bytes;
        for (size_t at = 0; at < n; at += kPage) p[at] = 0;
        p[n - 1] = 0;
    });
}

void disposeEngineBuffer(uint8_t*& buffer) {
    if (buffer) DisposePtr(buffer);
    buffer = nullptr;
}

namespace {
// The region size the input step's planes were made for; 0 x 0 once they are released. The source
// buffers keep what they can hold: a source of another size that fits them takes them as they are.
int32_t gPlanesWidth = 0, gPlanesHeight = 0;
size_t gSourceHeld = 0, gIntensityHeld = 0, gSourcePixels = 0;
}  // namespace

void disposeEnginePlanes() {
    if (_byte1 == _WholeAllByte || _byte1 == _byte) _byte1 = nullptr;
    for (uint8_t** b : {&_byte, &_byte1, &_bytePattern, &_byteDistance, &_byteIntensity, &_byteScale, &_byteInvert,
                        &_byteEmboss, &_byteEmbossResult, &_byteEdges, &_byteInterfere, &_byteOpacity})
        disposeEngineBuffer(*b);
    for (uint8_t*& b : _byteShaped) disposeEngineBuffer(b);
    for (uint8_t*& b : _byteInkMaps) disposeEngineBuffer(b);
    sizeScaled = 0;
    sizeScaledEmboss = 0;
    gPlanesWidth = gPlanesHeight = 0;
    gSourceHeld = gIntensityHeld = gSourcePixels = 0;
}

bool enginePlanesFit() {
    return _byte && _bytePattern && _byteDistance && _width > 0 && _height > 0 && gPlanesWidth == _width &&
           gPlanesHeight == _height;
}

void enginePlanesMade() {
    gPlanesWidth = _width;
    gPlanesHeight = _height;
}

namespace {

// The source _byte1 and the intensity map over it, each kept while it holds the source. The
// folding invert's mask, made by the first layer that needs it, goes when the source changes size.
bool makeSourceBuffers(FreshPlane& source, FreshPlane& map) {
    const size_t pixels = sourcePixels(), bytes = checkedBufferSize(4, pixels);
    if (_byte1 && (_byte1 == _WholeAllByte || gSourceHeld < bytes)) {
        if (_byte1 != _WholeAllByte) disposeEngineBuffer(_byte1);
        _byte1 = nullptr;
    }
    if (!_byte1) {
        _byte1 = reinterpret_cast<uint8_t*>(NewPtr(bytes));
        gSourceHeld = _byte1 ? bytes : 0;
        source = {_byte1, bytes};
    }
    if (!sourceIsPlanes() && gIntensityHeld < pixels) {
        disposeEngineBuffer(_byteIntensity);
        _byteIntensity = reinterpret_cast<uint8_t*>(NewPtr(pixels));
        gIntensityHeld = _byteIntensity ? pixels : 0;
        map = {_byteIntensity, pixels};
    }
    if (pixels != gSourcePixels) disposeEngineBuffer(_byteInvert);
    gSourcePixels = pixels;
    return _byte1 && (sourceIsPlanes() || _byteIntensity);
}

}  // namespace

bool makeEnginePlanes(bool shareWholeImage) {
    const size_t n = canvasPixels();
    const size_t scaled = checkedBufferSize(9, n), canvas = checkedBufferSize(4, n);
    FreshPlane fresh[6] = {};
    // A region of the size the planes already have (a scroll of the preview, the next render of
    // the same region) keeps them: each stage writes its plane whole before it reads it.
    if (!enginePlanesFit()) {
        disposeEnginePlanes();
        // Without the supersampled plane the patterns are drawn at canvas size.
        _byteScale = reinterpret_cast<uint8_t*>(NewPtr(scaled));
        if (!shareWholeImage) _byte = reinterpret_cast<uint8_t*>(NewPtr(canvas));
        _bytePattern = reinterpret_cast<uint8_t*>(NewPtr(n));
        _byteDistance = reinterpret_cast<uint8_t*>(NewPtr(n));
        fresh[0] = {_byteScale, scaled};
        fresh[1] = {_byte, canvas};
        fresh[2] = {_bytePattern, n};
        fresh[3] = {_byteDistance, n};
    } else if (!_byteScale) {
        _byteScale = reinterpret_cast<uint8_t*>(NewPtr(scaled));
        fresh[0] = {_byteScale, scaled};
    }
    bool source = true;
    if (shareWholeImage) {
        if (_byte1 != _WholeAllByte) disposeEngineBuffer(_byte1);
        _byte1 = _WholeAllByte;
        gSourceHeld = 0;
    } else {
        source = makeSourceBuffers(fresh[4], fresh[5]);
    }
    if (!source || (!_byte && !shareWholeImage) || !_bytePattern || !_byteDistance) {
        disposeEnginePlanes();
        engineOutOfMemory();
        return false;
    }
    touchFreshPlanes({fresh[0], fresh[1], fresh[2], fresh[3], fresh[4], fresh[5]});
    enginePlanesMade();
    return true;
}

void wholePictureFrame() {
    Starti = Startj = 0;
    _pictureWidth = _regionWidth = _width;
    _pictureHeight = _regionHeight = _height;
    _regionLeft = _regionTop = 0;
    _sourceWidth = _width;
    _sourceHeight = _height;
    _sourceLeft = _sourceTop = 0;
}

PlaneFrame planeFrame(int32_t planeWidth, int32_t planeHeight) {
    PlaneFrame f;
    f.planeWidth = planeWidth;
    f.planeHeight = planeHeight;
    const bool scaled = planeWidth == _widthSCALE && planeHeight == _heightSCALE && _widthSCALE != _width;
    if (!scaled && (planeWidth != _width || planeHeight != _height)) {
        // A plane that is none of the engine's is a picture of its own.
        f.width = planeWidth;
        f.height = planeHeight;
        return f;
    }
    f.m = scaled ? 3 : 1;
    f.x0 = f.m * Starti;
    f.y0 = f.m * Startj;
    // A picture that does not reach past the plane (an engine set up without one) ends with it.
    f.width = std::max(f.m * _pictureWidth, f.x0 + planeWidth);
    f.height = std::max(f.m * _pictureHeight, f.y0 + planeHeight);
    return f;
}

PlaneFrame sourceFrame() {
    PlaneFrame f;
    f.x0 = Starti - _sourceLeft;
    f.y0 = Startj - _sourceTop;
    f.planeWidth = _sourceWidth;
    f.planeHeight = _sourceHeight;
    f.width = std::max(_pictureWidth, f.x0 + _sourceWidth);
    f.height = std::max(_pictureHeight, f.y0 + _sourceHeight);
    return f;
}

void GetWholePicture() {
    constexpr int32_t kSmallSide = 512;
    if (!_WholeAllCreated || !_WholeAllByte) return;
    const int32_t W = _WholeAllWidth, H = _WholeAllHeight;
    _WholeWidth = std::min(W, kSmallSide);
    _WholeHeight = std::min(H, kSmallSide);
    disposeEngineBuffer(_WholeSource);
    _WholeSource = reinterpret_cast<uint8_t*>(NewPtr(checkedBufferSize(4, size_t(_WholeWidth), size_t(_WholeHeight))));
    if (!_WholeSource) return;
    const float sx = float(W) / float(_WholeWidth), sy = float(H) / float(_WholeHeight);
    for (int32_t j = 0; j < _WholeHeight; ++j) {
        const int32_t y = std::min(int32_t(float(j) * sy), H - 1);
        const uint8_t* src = _WholeAllByte + size_t(y) * 4 * size_t(W);
        uint8_t* dst = _WholeSource + size_t(j) * 4 * size_t(_WholeWidth);
        for (int32_t i = 0; i < _WholeWidth; ++i) {
            const int32_t x = std::min(int32_t(float(i) * sx), W - 1);
            dst[4 * i] = src[4 * x];
            dst[4 * i + 1] = src[4 * x + 1];
            dst[4 * i + 2] = src[4 * x + 2];
            dst[4 * i + 3] = 0;
        }
    }
}
