/*
 * Fills and writes back the plug-in's pixel buffers. checkRequest validates a request and may clip
 * it. sourceIndex maps every buffer column and row to an image coordinate through the 16.16 rate,
 * or to -1 for padding. copySamples then copies from those maps at the document's sample width.
 * shareOrFillBuffer skips copying for whole rows of all planes at rate 1. commitBuffer clamps
 * 16-bit samples and copies the in-image part back unless the buffer already is the document.
 */
#include "buffer_fill.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "host_codes.h"

namespace quillmark {

namespace {

// Image coordinate of a buffer coordinate: floor(v · rate) in 16.16.
int64 scaled(int64 v, Fixed rate) { return (v * rate) >> 16; }

// The first buffer coordinate whose image coordinate is at or beyond `extent`.
int64 endOf(int64 extent, Fixed rate) { return (extent * 65536 + rate - 1) / rate; }

// For every buffer coordinate from `start`, the image coordinate it reads, or -1 for padding.
std::vector<int64> sourceIndex(int32 start, int32 count, Fixed rate, int32 extent, bool replicate) {
    // Example: start 3, rate 0x20000 (2.0), extent 8. Buffer 3 reads image 6; buffer 4 reads 8,
    // which is outside, so it gets -1, or 7 when replicating.
    std::vector<int64> index(static_cast<size_t>(count));
    for (int32 i = 0; i < count; ++i) {
        int64 s = scaled(int64(start) + i, rate);
        if (s < 0 || s >= extent) s = replicate ? std::clamp<int64>(s, 0, extent - 1) : -1;
        index[size_t(i)] = s;
    }
    return index;
}

// Sample is the document's sample type, and pad has already been scaled to its range.
template <typename Sample>
void copySamples(const Document& doc, const Sample* samples, const std::vector<int64>& xs,
                 const std::vector<int64>& ys, int16 lo, int32 nPlanes, uint16 pad, PixelBuffer& buffer) {
    // Runs of neighbouring image pixels of every plane are one copy.
    const bool wholePixels = nPlanes == doc.planes;
    for (size_t y = 0; y < ys.size(); ++y) {
        auto* row = reinterpret_cast<Sample*>(buffer.bytes.data() + y * size_t(buffer.rowBytes));
        for (size_t x = 0; x < xs.size();) {
            Sample* px = row + x * size_t(nPlanes);
            if (ys[y] < 0 || xs[x] < 0) {
                std::fill(px, px + nPlanes, Sample(pad));
                ++x;
                continue;
            }
            // A run grows while the next buffer pixel reads the next image pixel, which happens
            // only at rate 1. With a subset of planes, neighbouring pixels are not contiguous in
            // the document, so each one is copied alone.
            size_t run = 1;
            if (wholePixels)
                while (x + run < xs.size() && xs[x + run] == xs[x] + int64(run)) ++run;
            const Sample* src = samples + doc.sampleIndex(int32(xs[x]), int32(ys[y]), lo);
            std::copy(src, src + run * size_t(nPlanes), px);
            x += run;
        }
    }
}

// Validates a request and, for plugInDoesNotWantPadding, clips its rectangle to the image.
OSErr checkRequest(const Document& doc, BufferRequest& request) {
    if (request.rate <= 0) return hostParamErr;
    if (request.padding < plugInWantsErrorOnBoundsException || request.padding > 255) return hostParamErr;
    // An empty plane range (hi below lo) passes with any values; a real range must lie in
    // 0..planes-1.
    if (request.hiPlane >= request.loPlane && (request.loPlane < 0 || request.hiPlane >= doc.planes))
        return hostParamErr;
    if (request.padding == plugInDoesNotWantPadding) {
        VRect& r = request.rect;
        // Clipping is in buffer coordinates. Example: width 100 at rate 0x20000 gives (6553600 +
        // 131071) / 131072 = 50, so right is cut to 50.
        const int64 xEnd = endOf(doc.width, request.rate), yEnd = endOf(doc.height, request.rate);
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        // Right is never put below left, so a rectangle wholly outside becomes empty rather than
        // inverted.
        r.right = int32(std::max<int64>(std::min<int64>(r.right, xEnd), r.left));
        r.bottom = int32(std::max<int64>(std::min<int64>(r.bottom, yEnd), r.top));
    }
    return noErr;
}

// A new fill: the buffer describes nothing yet but keeps its storage.
void resetBuffer(PixelBuffer& buffer, const Document& doc, const BufferRequest& request) {
    // The storage is moved out and back, so its capacity survives while every other field is
    // reset.
    std::vector<uint8_t> storage = std::move(buffer.bytes);
    storage.clear();
    buffer = PixelBuffer{};
    buffer.bytes = std::move(storage);
    buffer.bytesPerSample = doc.bytesPerSample();
    buffer.rate = request.rate;
}

}  // namespace

bool PixelBuffer::insideImage(const Document& doc) const {
    // An empty rectangle holds nothing, so it counts as inside.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return true;
    return rect.left >= 0 && rect.top >= 0 && rate > 0 && scaled(int64(rect.right) - 1, rate) < doc.width &&
           scaled(int64(rect.bottom) - 1, rate) < doc.height;
}

OSErr fillBuffer(const Document& doc, BufferRequest& request, PixelBuffer& buffer) {
    resetBuffer(buffer, doc, request);
    // The reset comes first, so a refused request leaves an empty buffer rather than the previous
    // fill.
    if (const OSErr err = checkRequest(doc, request); err != noErr) return err;

    const VRect& r = request.rect;
    buffer.rect = r;
    buffer.loPlane = request.loPlane;
    buffer.hiPlane = request.hiPlane;
    const int64 w = int64(r.right) - r.left, h = int64(r.bottom) - r.top;
    const int32 nPlanes = buffer.planeCount();
    // Empty requests return before anything is allocated.
    if (w <= 0 || h <= 0 || nPlanes == 0) return noErr;

    const bool replicate = request.padding == plugInWantsEdgeReplication;
    std::vector<int64> xs, ys;
    try {
        xs = sourceIndex(r.left, int32(w), request.rate, doc.width, replicate);
        ys = sourceIndex(r.top, int32(h), request.rate, doc.height, replicate);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    // The -1 marks are checked before any copy, and the cleared rectangle makes the buffer
    // describe nothing.
    if (request.padding == plugInWantsErrorOnBoundsException) {
        const auto outside = [](int64 s) { return s < 0; };
        if (std::any_of(xs.begin(), xs.end(), outside) || std::any_of(ys.begin(), ys.end(), outside)) {
            buffer.rect = VRect{};
            return hostParamErr;
        }
    }

    const int64 rowBytes = w * nPlanes * buffer.bytesPerSample;
    // rowBytes is stored as int32, so wider rows are refused as memFullErr.
    if (rowBytes > INT32_MAX) return memFullErr;
    try {
        buffer.bytes.resize(size_t(rowBytes) * size_t(h));
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    buffer.rowBytes = int32(rowBytes);
    // The special rules are negative, and none of them leaves -1 entries, so 0 is never written
    // for them.
    const uint16 padByte = uint16(std::max<int16>(request.padding, 0));
    if (doc.depth == 16)
        copySamples(doc, doc.words.data(), xs, ys, request.loPlane, nPlanes, uint16((padByte * 32768u + 127u) / 255u), buffer);
    else
        copySamples(doc, doc.bytes.data(), xs, ys, request.loPlane, nPlanes, padByte, buffer);
    return noErr;
}

OSErr shareOrFillBuffer(Document& doc, BufferRequest& request, PixelBuffer& buffer) {
    const VRect& r = request.rect;
    // 0x10000 is a rate of 1.0. Whole rows at that rate sit in the document exactly as the buffer
    // would lay them out.
    const bool wholeRowsInside = request.rate == 0x10000 && r.left == 0 && r.right == doc.width && r.top >= 0 &&
                                 r.top < r.bottom && r.bottom <= doc.height;
    const bool everyPlane = request.loPlane == 0 && request.hiPlane == doc.planes - 1;
    // Inside the image no padding rule changes anything; a padding value out of range is still refused.
    if (!wholeRowsInside || !everyPlane || checkRequest(doc, request) != noErr) return fillBuffer(doc, request, buffer);

    resetBuffer(buffer, doc, request);
    buffer.rect = r;
    buffer.loPlane = request.loPlane;
    buffer.hiPlane = request.hiPlane;
    buffer.rowBytes = int32(int64(doc.width) * doc.planes * doc.bytesPerSample());
    const size_t first = doc.sampleIndex(0, r.top, 0);
    // The buffer points into the document's vectors, so it is valid only while those vectors are
    // not resized.
    buffer.shared = doc.depth == 16 ? reinterpret_cast<uint8_t*>(doc.words.data() + first) : doc.bytes.data() + first;
    return noErr;
}

void commitBuffer(PixelBuffer& buffer, Document& doc) {
    const int32 nPlanes = buffer.planeCount();
    // A buffer with no storage, or with another sample width, is not written.
    if (!buffer.data() || nPlanes == 0 || buffer.bytesPerSample != doc.bytesPerSample()) return;
    const VRect& r = buffer.rect;
    // Only the intersection of the buffer rectangle and the image is written; the padding outside
    // is dropped.
    const int32 top = std::max(r.top, 0), bottom = std::min(r.bottom, doc.height);
    const int32 left = std::max(r.left, 0), right = std::min(r.right, doc.width);
    if (top >= bottom || left >= right) return;
    const size_t count = size_t(right - left) * size_t(nPlanes);
    for (int32 y = top; y < bottom; ++y) {
        uint8_t* row = static_cast<uint8_t*>(buffer.data()) + size_t(y - r.top) * size_t(buffer.rowBytes) +
                       size_t(left - r.left) * size_t(nPlanes) * size_t(buffer.bytesPerSample);
        if (doc.depth == 16) {
            for (size_t i = 0; i < count; ++i) {
                uint16 v;
                // memcpy reads and writes each sample without assuming 2-byte alignment of the
                // row.
                std::memcpy(&v, row + 2 * i, 2);
                if (v > kHostSampleMax) {
                    v = kHostSampleMax;
                    std::memcpy(row + 2 * i, &v, 2);
                }
            }
        }
        // A shared buffer is the document itself, so the clamping above was the only write it
        // needs.
        if (buffer.shared) continue;
        // With every plane, one row of the buffer matches one contiguous run of the document and
        // is copied at once.
        if (nPlanes == doc.planes) {
            const size_t at = doc.sampleIndex(left, y, 0);
            if (doc.depth == 16)
                std::memcpy(doc.words.data() + at, row, count * 2);
            else
                std::memcpy(doc.bytes.data() + at, row, count);
            continue;
        }
        // With a subset of planes, each sample is set separately at plane loPlane + p.
        for (int32 x = left; x < right; ++x) {
            const size_t first = size_t(x - left) * size_t(nPlanes);
            for (int32 p = 0; p < nPlanes; ++p) {
                uint16 v;
                if (doc.depth == 16)
                    std::memcpy(&v, row + (first + size_t(p)) * 2, 2);
                else
                    v = row[first + size_t(p)];
                doc.setSample(x, y, buffer.loPlane + p, v);
            }
        }
    }
}

}  // namespace quillmark
