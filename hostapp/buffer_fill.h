// The pixel buffers that advanceState hands the plug-in: filled from the document for a
// rectangle, a plane range, a sample rate and a padding rule, and written back after the
// plug-in has worked on them. A request for whole rows of every plane at rate 1 inside the image
// can be served by pointing into the document's own samples, which are laid out as the buffer
// would be: nothing is copied then, in either direction.
#pragma once

#include <cstdint>
#include <vector>

#include "document.h"

namespace quillmark {

// One buffer as the plug-in asks for it.
struct BufferRequest {
    VRect rect{};        // in image coordinates divided by the rate
    int16 loPlane = 0;   // first plane
    int16 hiPlane = -1;  // last plane; below loPlane asks for no buffer
    Fixed rate = 0x10000;  // 16.16: buffer pixel (x, y) is image pixel (floor(x·rate), floor(y·rate))
    int16 padding = 0;   // 0..255, plugInWantsEdgeReplication, plugInDoesNotWantPadding or plugInWantsErrorOnBoundsException

    bool operator==(const BufferRequest& o) const {
        return rect.top == o.rect.top && rect.left == o.rect.left && rect.bottom == o.rect.bottom &&
               rect.right == o.rect.right && loPlane == o.loPlane && hiPlane == o.hiPlane && rate == o.rate &&
               padding == o.padding;
    }
};

struct PixelBuffer {
    VRect rect{};  // what the buffer holds
    int16 loPlane = 0, hiPlane = -1;
    Fixed rate = 0x10000;
    int32 bytesPerSample = 1;
    int32 rowBytes = 0;
    std::vector<uint8_t> bytes;  // interleaved planes; 16-bit samples in the machine's order
    uint8_t* shared = nullptr;   // set instead of `bytes`: the samples are the document's own

    int32 planeCount() const { return hiPlane >= loPlane ? hiPlane - loPlane + 1 : 0; }
    void* data() { return shared ? shared : bytes.empty() ? nullptr : bytes.data(); }
    // The buffer holds no samples from outside the image.
    bool insideImage(const Document& doc) const;
};

// Fills `buffer` as `request` asks. Samples outside the image get the padding value (scaled to
// the host range for 16-bit images), the nearest edge sample (edge replication), or an error
// (plugInWantsErrorOnBoundsException); with plugInDoesNotWantPadding the request's rectangle is
// clipped to the image and the buffer holds only that part. An empty rectangle or plane range
// gives an empty buffer. Returns noErr, hostParamErr (planes outside the image, a rate not above
// 0, a padding value out of range, a sample out of bounds under the error rule) or memFullErr.
// The buffer's storage is kept for the next fill.
OSErr fillBuffer(const Document& doc, BufferRequest& request, PixelBuffer& buffer);

// Like fillBuffer, but a request for whole rows of every plane at rate 1 inside the image is
// served by pointing into `doc` itself.
OSErr shareOrFillBuffer(Document& doc, BufferRequest& request, PixelBuffer& buffer);

// Writes the samples of a buffer that lie inside the image into the document (rate 1 buffers:
// the output). 16-bit samples above 32768 are stored as 32768, in the buffer as well, so that
// afterwards the buffer holds what the document holds. A buffer that points into `doc` is
// written already and only has its 16-bit samples held to the range.
void commitBuffer(PixelBuffer& buffer, Document& doc);

}  // namespace quillmark
