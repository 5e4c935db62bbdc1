/*
 * Simulates a filter host around one in-memory image. Handle procs, advanceState, progress and a
 * suite broker are free functions or captureless lambdas acting on FakeHost::current, which the
 * constructor and every call() set. Each advanceState first commits into image_ the output buffer
 * the plug-in filled since the previous advance. It then builds fresh input and output buffers for
 * the rectangles the plug-in requested. Input always comes from source_, the picture as setImage
 * gave it, while output starts from the current image_. call() commits once more after each
 * selector, and runFilter drives the usual selector sequence.
 */
#include "fake_host.h"

#include <algorithm>
#include <cstring>

#include "host/bridge_state.h"

namespace qmtest {

FakeHost* FakeHost::current = nullptr;

namespace {

FakeHost::HandleData* asData(Handle h) { return reinterpret_cast<FakeHost::HandleData*>(h); }

// The size is logged before it is checked, so a refused negative size still appears in events. The
// Handle is the HandleData pointer itself, owned by handles, with size zeroed bytes.
Handle newHandle(int32 size) {
    FakeHost* host = FakeHost::current;
    host->events.push_back("newHandle " + std::to_string(size));
    if (size < 0) return nullptr;
    host->handles.push_back(std::make_unique<FakeHost::HandleData>());
    host->handles.back()->bytes.assign(size_t(size), 0);
    return reinterpret_cast<Handle>(host->handles.back().get());
}

// Destroys the matching HandleData; a null handle or one this host does not own matches nothing
// and is ignored.
void disposeHandle(Handle h) {
    FakeHost* host = FakeHost::current;
    host->events.push_back("dispose");
    auto& hs = host->handles;
    hs.erase(std::remove_if(hs.begin(), hs.end(), [h](const auto& p) { return p.get() == asData(h); }), hs.end());
}

int32 handleSize(Handle h) { return h ? int32(asData(h)->bytes.size()) : 0; }

// Growing fills the new bytes with zeros. As with any vector resize, a pointer returned earlier by
// lockHandle may stop being valid.
OSErr setHandleSize(Handle h, int32 size) {
    if (!h || size < 0) return memFullErr;
    asData(h)->bytes.resize(size_t(size));
    return noErr;
}

// The Boolean argument is ignored; locked only feeds lockedHandles().
Ptr lockHandle(Handle h, Boolean) {
    FakeHost::current->events.push_back("lock");
    if (!h) return nullptr;
    asData(h)->locked = true;
    return asData(h)->bytes.data();
}

void unlockHandle(Handle h) {
    FakeHost::current->events.push_back("unlock");
    if (h) asData(h)->locked = false;
}

OSErr advanceState() { return FakeHost::current->advance(); }

void progress(int32 done, int32 total) {
    FakeHost::current->events.push_back("progress " + std::to_string(done) + " " + std::to_string(total));
}

Boolean testAbort() { return false; }

// The broker's map key, the name and version joined by a space, e.g. name abc with version 2
// becomes abc 2.
std::string suiteKey(const char* name, int32 version) { return std::string(name) + " " + std::to_string(version); }

}  // namespace

FakeHost::FakeHost() {
    current = this;
    handleProcs_.handleProcsVersion = 1;
    // Six, matching the six procs set below.
    handleProcs_.numHandleProcs = 6;
    handleProcs_.newProc = newHandle;
    handleProcs_.disposeProc = disposeHandle;
    handleProcs_.getSizeProc = handleSize;
    handleProcs_.setSizeProc = setHandleSize;
    handleProcs_.lockProc = lockHandle;
    handleProcs_.unlockProc = unlockHandle;

    // Logs every request. A missing suite yields -1 and a null suite and is not counted in
    // acquired_.
    broker_.AcquireSuite = [](const char* name, int32 version, const void** suite) -> SPErr {
        FakeHost* host = FakeHost::current;
        host->events.push_back("acquire " + suiteKey(name, version));
        auto it = host->suites_.find(suiteKey(name, version));
        if (it == host->suites_.end()) {
            if (suite) *suite = nullptr;
            return -1;
        }
        if (suite) *suite = it->second;
        ++host->acquired_;
        return 0;
    };
    // Decrements unconditionally, so acquiredSuites() is acquires minus releases and goes negative
    // after a release without an acquire.
    broker_.ReleaseSuite = [](const char* name, int32 version) -> SPErr {
        FakeHost* host = FakeHost::current;
        host->events.push_back("release " + suiteKey(name, version));
        --host->acquired_;
        return 0;
    };

    // Opens no token, so the plug-in gets nothing to read from the step offered by
    // offerDescriptorParameters.
    readProcs_.openReadDescriptorProc = [](PIDescriptorHandle, DescriptorKeyID*) -> PIReadDescriptor { return nullptr; };
    readProcs_.closeReadDescriptorProc = [](PIReadDescriptor) -> OSErr { return noErr; };

    record.abortProc = testAbort;
    record.progressProc = progress;
    record.handleProcs = &handleProcs_;
    record.advanceState = advanceState;
    record.sSPBasic = &broker_;
    record.bigDocumentData = &big;
    record.maxSpace = 1 << 30;
}

FakeHost::~FakeHost() {
    if (current == this) current = nullptr;
}

void FakeHost::setImage(int32 width, int32 height, int16 mode, int16 planes, int32 depth,
                        const std::vector<uint16>& samples) {
    width_ = width;
    height_ = height;
    // Any depth other than 16 is stored as one byte per sample.
    bytesPerSample_ = depth == 16 ? 2 : 1;
    image_ = samples;
    // Samples short of width * height * planes are padded with zeros, and extra ones are dropped.
    // source_ keeps this copy for every later input buffer.
    image_.resize(size_t(width) * size_t(height) * size_t(planes));
    source_ = image_;
    record.imageMode = mode;
    record.planes = planes;
    record.depth = depth;
    // Point is (v, h) and Rect is (top, left, bottom, right), so the height comes first.
    record.imageSize = Point{int16(height), int16(width)};
    record.filterRect = Rect{0, 0, int16(height), int16(width)};
    big.imageSize32 = VPoint{height, width};
    big.filterRect32 = VRect{0, 0, height, width};
    big.wholeSize32 = big.imageSize32;
}

// Interleaved layout: pixel (x, y) starts at (y * width + x) * planes, e.g. x = 2, y = 1 in a
// 4-wide 3-plane image is index 18.
uint16 FakeHost::sample(int32 x, int32 y, int plane) const {
    return image_[(size_t(y) * size_t(width_) + size_t(x)) * size_t(record.planes) + size_t(plane)];
}

void FakeHost::provideSuite(const std::string& name, int32 version, const void* suite) {
    suites_[suiteKey(name.c_str(), version)] = suite;
}

void FakeHost::offerDescriptorParameters(bool offer, int16 playInfo) {
    if (!offer) {
        record.descriptorParameters = nullptr;
        return;
    }
    descriptorParameters_ = PIDescriptorParameters{};
    descriptorParameters_.playInfo = playInfo;
    descriptorParameters_.readDescriptorProcs = &readProcs_;
    // An empty recorded step: a handle that holds no keys.
    handles.push_back(std::make_unique<HandleData>());
    descriptorParameters_.descriptor = reinterpret_cast<Handle>(handles.back().get());
    record.descriptorParameters = &descriptorParameters_;
}

int32 FakeHost::lockedHandles() const {
    int32 n = 0;
    for (const auto& h : handles) n += h->locked ? 1 : 0;
    return n;
}

// About gets an AboutRecord carrying only the broker, passed where a FilterRecord is expected, and
// commits no output. Other selectors pick bigDocumentData by useBigDocument and then fold in any
// output the plug-in wrote during the call.
int16 FakeHost::call(int16 selector, bool cocoa) {
    current = this;
    result = 0;
    if (selector == filterSelectorAbout) {
        AboutRecord about{};
        about.sSPBasic = &broker_;
        DispatchSelector(cocoa, selector, reinterpret_cast<FilterRecord*>(&about), &data, &result);
    } else {
        record.bigDocumentData = useBigDocument ? &big : nullptr;
        DispatchSelector(cocoa, selector, &record, &data, &result);
        commitOutput();
    }
    return result;
}

// Returns the first non-zero result and stops there. Continue repeats until the 32-bit in, out and
// mask rectangles are all empty, at most 1000 times, and Finish runs either way.
int16 FakeHost::runFilter(bool withParameters) {
    if (withParameters) {
        if (int16 r = call(filterSelectorParameters)) return r;
    }
    if (int16 r = call(filterSelectorPrepare)) return r;
    if (int16 r = call(filterSelectorStart)) return r;
    for (int guard = 0; guard < 1000; ++guard) {
        const VRect in = big.inRect32, out = big.outRect32, mask = big.maskRect32;
        const bool empty = in.right <= in.left && out.right <= out.left && mask.right <= mask.left;
        if (empty) break;
        if (int16 r = call(filterSelectorContinue)) return r;
    }
    return call(filterSelectorFinish);
}

// Copies the pending out rectangle into image_ for planes committedLo_ to committedHi_, skipping
// pixels outside the document. Clearing outPending_ ensures each buffer is committed only once.
void FakeHost::commitOutput() {
    if (!outPending_ || !record.outData) return;
    const int16 planes = record.planes;
    const int32 w = committedOut_.right - committedOut_.left;
    // outRowBytes in samples, e.g. 12 bytes is a stride of 12 for 8-bit data and 6 for 16-bit
    // data.
    const int32 stride = record.outRowBytes / bytesPerSample_;
    const int nPlanes = committedHi_ - committedLo_ + 1;
    const auto* bytes = static_cast<const uint8_t*>(record.outData);
    const auto* words = static_cast<const uint16_t*>(record.outData);
    for (int32 y = committedOut_.top; y < committedOut_.bottom; ++y) {
        if (y < 0 || y >= height_) continue;
        for (int32 x = committedOut_.left; x < committedOut_.left + w; ++x) {
            if (x < 0 || x >= width_) continue;
            for (int p = 0; p < nPlanes; ++p) {
                const size_t src = size_t(y - committedOut_.top) * size_t(stride) + size_t(x - committedOut_.left) * nPlanes + p;
                const uint16 v = bytesPerSample_ == 2 ? words[src] : bytes[src];
                image_[(size_t(y) * size_t(width_) + size_t(x)) * size_t(planes) + size_t(committedLo_ + p)] = v;
            }
        }
    }
    outPending_ = false;
}

// Builds a packed buffer for rect and planes lo to hi, with rowBytes = w * planes * bytes per
// sample and no row padding. Buffer pixel (x, y) reads source pixel (x * rate, y * rate), where
// rate is a 16.16 Fixed; e.g. rate 0x8000 with rect.left 10 reads column 5. Pixels outside the
// picture get padding, which is given on a 0 to 255 scale. An empty rect or plane range gives null
// data and zero rowBytes.
void FakeHost::fillBuffer(const std::vector<uint16>& samples, std::vector<uint16>& buffer, const VRect& rect, int16 lo,
                          int16 hi, Fixed rate, int16 padding, int32 bytesPerSample, void*& data, int32& rowBytes) {
    const int32 w = std::max(0, rect.right - rect.left), h = std::max(0, rect.bottom - rect.top);
    const int nPlanes = std::max(0, hi - lo + 1);
    if (w == 0 || h == 0 || nPlanes == 0) {
        buffer.clear();
        data = nullptr;
        rowBytes = 0;
        return;
    }
    rowBytes = w * nPlanes * bytesPerSample;
    // The uint16 elements hold at least rowBytes * h bytes for either sample size.
    buffer.assign(size_t(w) * size_t(h) * size_t(nPlanes) * 2 / size_t(bytesPerSample) + 1, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    auto* words = buffer.data();
    // A rate of zero or less means no scaling.
    const double scale = rate > 0 ? rate / 65536.0 : 1.0;
    // Negative padding counts as 0. For 16-bit, 255 maps to (255 * 32768 + 127) / 255 = 32768.
    const uint16 padValue = bytesPerSample == 2 ? uint16((std::max<int16>(padding, 0) * 32768 + 127) / 255)
                                                : uint16(std::max<int16>(padding, 0));
    // The source column of each buffer column, or -1 outside the picture (the same for every row).
    std::vector<int32> columns(static_cast<size_t>(w));
    for (int32 x = 0; x < w; ++x) {
        const int32 sx = int32((rect.left + x) * scale);
        columns[size_t(x)] = sx >= 0 && sx < width_ ? sx : -1;
    }
    const size_t srcPlanes = size_t(record.planes);
    for (int32 y = 0; y < h; ++y) {
        const int32 sy = int32((rect.top + y) * scale);
        const bool rowInside = sy >= 0 && sy < height_;
        // Offset by lo so that src[p] is plane lo + p.
        const uint16* srcRow = rowInside ? samples.data() + size_t(sy) * size_t(width_) * srcPlanes + size_t(lo) : nullptr;
        const size_t rowStart = size_t(y) * size_t(w) * size_t(nPlanes);
        for (int32 x = 0; x < w; ++x) {
            const int32 sx = columns[size_t(x)];
            const uint16* src = srcRow && sx >= 0 ? srcRow + size_t(sx) * srcPlanes : nullptr;
            const size_t dst = rowStart + size_t(x) * size_t(nPlanes);
            for (int p = 0; p < nPlanes; ++p) {
                const uint16 v = src ? src[p] : padValue;
                if (bytesPerSample == 2)
                    words[dst + size_t(p)] = v;
                else
                    bytes[dst + size_t(p)] = uint8_t(v);
            }
        }
    }
    data = buffer.data();
}

OSErr FakeHost::advance() {
    events.push_back("advanceState");
    // Commits the previous buffer before it is replaced, so output written between advances is not
    // lost.
    commitOutput();
    // 32-bit rectangles are used only when the big-document struct is offered and the plug-in has
    // declared that it uses 32-bit coordinates.
    const bool use32 = record.bigDocumentData && big.PluginUsing32BitCoordinates;
    auto rectOf = [&](const Rect& r16, const VRect& r32) {
        return use32 ? r32 : VRect{r16.top, r16.left, r16.bottom, r16.right};
    };
    const VRect in = rectOf(record.inRect, big.inRect32);
    const VRect out = rectOf(record.outRect, big.outRect32);
    // The input comes from the picture as it was, as a host's does: committed output is the
    // document's, never the filter's source.
    fillBuffer(source_, inBuffer_, in, record.inLoPlane, record.inHiPlane, record.inputRate, record.inputPadding,
               bytesPerSample_, record.inData, record.inRowBytes);
    // Output starts from the document as it now stands, at rate 1 (0x10000), so samples the
    // plug-in leaves alone write back their current values.
    fillBuffer(image_, outBuffer_, out, record.outLoPlane, record.outHiPlane, 0x10000, record.outputPadding, bytesPerSample_,
               record.outData, record.outRowBytes);
    committedOut_ = out;
    committedLo_ = record.outLoPlane;
    committedHi_ = record.outHiPlane;
    // Nothing is pending when the out rectangle is empty.
    outPending_ = record.outData != nullptr;
    return noErr;
}

}  // namespace qmtest
