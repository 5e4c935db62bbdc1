// The buffers advanceState hands out: rectangles at a sample rate, plane ranges, the padding rules,
// buffers that are the document's own rows, and the write-back of the output.
#include <gtest/gtest.h>

#include <cstring>

#include "hostapp/buffer_fill.h"
#include "hostapp/host_codes.h"

using namespace quillmark;

namespace {

// A 4 × 3 image whose samples tell where they come from: 100·plane + 10·y + x.
Document labelledImage(int32 depth = 8) {
    // Depth 16 selects the RGB48 mode and any other depth the 8-bit RGB mode; both keep three
    // planes.
    Document doc = makeDocument(4, 3, depth == 16 ? plugInModeRGB48 : plugInModeRGBColor, 3, depth, false);
    // For example, plane 2 of pixel x = 3, y = 1 holds 213, and plane 0 of the same pixel holds
    // 13.
    for (int32 y = 0; y < 3; ++y)
        for (int32 x = 0; x < 4; ++x)
            for (int p = 0; p < 3; ++p) doc.setSample(x, y, p, uint16(100 * p + 10 * y + x));
    return doc;
}

uint16 at(const PixelBuffer& b, int32 x, int32 y, int32 plane) {
    // Interleaved offset: y · rowBytes + (x · planeCount + plane) · bytesPerSample. With rowBytes
    // 12 and one byte per sample, (1, 1, plane 2) is byte 12 + 5 = 17.
    const size_t i = size_t(y) * size_t(b.rowBytes) + (size_t(x) * size_t(b.planeCount()) + size_t(plane)) * size_t(b.bytesPerSample);
    if (b.bytesPerSample == 1) return b.bytes[i];
    uint16 v;
    // memcpy reads the two bytes in native order without requiring them to be aligned for a
    // uint16.
    std::memcpy(&v, &b.bytes[i], 2);
    return v;
}

// Short names for the three padding rules used in the case tables; any other padding value is a
// pad sample.
constexpr int16 kPadError = plugInWantsErrorOnBoundsException;
constexpr int16 kNoPad = plugInDoesNotWantPadding;
constexpr int16 kEdge = plugInWantsEdgeReplication;

}  // namespace

TEST(BufferFill, SamplesTheImageAtTheRateWithEachPaddingRule) {
    // rect is {top, left, bottom, right} with bottom and right exclusive, in coordinates reduced
    // by rate. rate is 16.16 fixed point, so 0x18000 is 1.5. With "rate 1.5", columns 0, 1, 2 read
    // image columns 0, 1, 3: the source column is truncated.
    struct Case {
        const char* name;
        VRect rect;
        Fixed rate;
        int16 padding;
        VRect expectedRect;
        std::vector<uint16> plane0;  // row by row
    };
    // "pad value" covers rows −1 and 0 and columns 3 and 4, so only (3, 0) is in the image and
    // reads 3; the rest become 7. "Edge replication at rate 2" reads image (2, 2) and (4, 2), and
    // column 4 clamps to 3. "No padding clips in reduced coordinates" yields 2 × 2 because the 4 ×
    // 3 image halves to 2 × 2, rounding the rows up.
    const Case cases[] = {
        {"whole image", {0, 0, 3, 4}, 0x10000, 0, {0, 0, 3, 4}, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}},
        {"rate 2", {0, 0, 2, 2}, 0x20000, 0, {0, 0, 2, 2}, {0, 2, 20, 22}},
        {"rate 1.5", {0, 0, 1, 3}, 0x18000, 0, {0, 0, 1, 3}, {0, 1, 3}},
        {"rate 2, shifted", {1, 1, 2, 2}, 0x20000, 9, {1, 1, 2, 2}, {22}},
        {"pad value", {-1, 3, 1, 5}, 0x10000, 7, {-1, 3, 1, 5}, {7, 7, 3, 7}},
        {"edge replication", {-1, -1, 1, 1}, 0x10000, kEdge, {-1, -1, 1, 1}, {0, 0, 0, 0}},
        {"edge replication at rate 2", {1, 1, 3, 3}, 0x20000, kEdge, {1, 1, 3, 3}, {22, 23, 22, 23}},
        {"no padding clips", {-2, -2, 10, 10}, 0x10000, kNoPad, {0, 0, 3, 4}, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}},
        {"no padding clips in reduced coordinates", {0, 0, 9, 9}, 0x20000, kNoPad, {0, 0, 2, 2}, {0, 2, 20, 22}},
        {"error rule inside the image", {1, 1, 3, 4}, 0x10000, kPadError, {1, 1, 3, 4}, {11, 12, 13, 21, 22, 23}},
    };
    const Document doc = labelledImage();
    for (const Case& c : cases) {
        // Planes 0 to 2 inclusive, which is why each row holds w · 3 bytes.
        BufferRequest request{c.rect, 0, 2, c.rate, c.padding};
        PixelBuffer buffer;
        ASSERT_EQ(fillBuffer(doc, request, buffer), noErr) << c.name;
        EXPECT_EQ(request.rect.top, c.expectedRect.top) << c.name;
        EXPECT_EQ(request.rect.left, c.expectedRect.left) << c.name;
        EXPECT_EQ(request.rect.bottom, c.expectedRect.bottom) << c.name;
        EXPECT_EQ(request.rect.right, c.expectedRect.right) << c.name;
        const int32 w = c.expectedRect.right - c.expectedRect.left;
        ASSERT_EQ(buffer.rowBytes, w * 3) << c.name;
        std::vector<uint16> plane0;
        for (int32 y = 0; y < c.expectedRect.bottom - c.expectedRect.top; ++y)
            for (int32 x = 0; x < w; ++x) {
                plane0.push_back(at(buffer, x, y, 0));
                // The other planes travel with the pixel (or the padding).
                const uint16 p2 = at(buffer, x, y, 2);
                // Labels differ by 200 between plane 0 and plane 2, so an image pixel gives +200;
                // a pad value is the same in every plane.
                EXPECT_TRUE(p2 == plane0.back() + 200 || p2 == plane0.back()) << c.name;
            }
        EXPECT_EQ(plane0, c.plane0) << c.name;
    }
}

TEST(BufferFill, RefusesWhatTheImageCannotGive) {
    struct Case {
        const char* name;
        VRect rect;
        int16 lo, hi;
        Fixed rate;
        int16 padding;
    };
    // The image is 4 wide with planes 0 to 2. Right 5, or right 3 at rate 2 where the reduced
    // width is 2, overruns under the error rule. Plane 3 and plane −1 do not exist. A rate of 0
    // and a pad value of 256 are also refused, and each refusal leaves the buffer with no data.
    const Case cases[] = {
        {"out of bounds under the error rule", {0, 0, 3, 5}, 0, 2, 0x10000, kPadError},
        {"out of bounds at rate 2", {0, 0, 2, 3}, 0, 2, 0x20000, kPadError},
        {"plane beyond the image", {0, 0, 1, 1}, 0, 3, 0x10000, 0},
        {"negative plane", {0, 0, 1, 1}, -1, 0, 0x10000, 0},
        {"rate 0", {0, 0, 1, 1}, 0, 2, 0, 0},
        {"padding value out of range", {0, 0, 1, 1}, 0, 2, 0x10000, 256},
    };
    const Document doc = labelledImage();
    for (const Case& c : cases) {
        BufferRequest request{c.rect, c.lo, c.hi, c.rate, c.padding};
        PixelBuffer buffer;
        EXPECT_EQ(fillBuffer(doc, request, buffer), hostParamErr) << c.name;
        EXPECT_EQ(buffer.data(), nullptr) << c.name;
    }
}

TEST(BufferFill, PlaneRangesAndEmptyRequests) {
    const Document doc = labelledImage();
    // One row (y 1) with columns 1 and 2 and planes 1 and 2, so rowBytes is 2 · 2 = 4. Buffer
    // plane 0 is image plane 1, giving 100 + 10 + 1 = 111.
    BufferRequest request{{1, 1, 2, 3}, 1, 2, 0x10000, 0};
    PixelBuffer buffer;
    ASSERT_EQ(fillBuffer(doc, request, buffer), noErr);
    EXPECT_EQ(buffer.rowBytes, 4);
    EXPECT_EQ(at(buffer, 0, 0, 0), 111);
    EXPECT_EQ(at(buffer, 1, 0, 1), 212);

    // A zero rectangle, a plane range with lo above hi, and a rectangle whose bottom is above its
    // top are all accepted as empty: noErr, no data and rowBytes 0.
    for (BufferRequest empty : {BufferRequest{{0, 0, 0, 0}, 0, 2, 0x10000, 0}, BufferRequest{{0, 0, 3, 4}, 1, 0, 0x10000, 0},
                                BufferRequest{{2, 2, 1, 3}, 0, 2, 0x10000, 0}}) {
        ASSERT_EQ(fillBuffer(doc, empty, buffer), noErr);
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.rowBytes, 0);
    }
}

TEST(BufferFill, SixteenBitSamplesAndPaddingInTheHostRange) {
    const Document doc = labelledImage(16);
    // Row 0, columns 3 and 4, with pad 255. Column 3 reads its label 3, and column 4 lies outside
    // and becomes 32768, the top of the 16-bit host range.
    BufferRequest request{{0, 3, 1, 5}, 0, 0, 0x10000, 255};
    PixelBuffer buffer;
    ASSERT_EQ(fillBuffer(doc, request, buffer), noErr);
    EXPECT_EQ(buffer.rowBytes, 4);
    EXPECT_EQ(at(buffer, 0, 0, 0), 3);
    EXPECT_EQ(at(buffer, 1, 0, 0), 32768);
    request = BufferRequest{{0, 4, 1, 5}, 0, 0, 0x10000, 128};
    ASSERT_EQ(fillBuffer(doc, request, buffer), noErr);
    EXPECT_EQ(at(buffer, 0, 0, 0), 16448);  // 128/255 of 32768 = 16448.25, rounded
}

TEST(BufferFill, CommitWritesBackOnlyTheSamplesInsideTheImage) {
    Document doc = labelledImage(16);
    // Rows 2 and 3, columns 3 to 5, plane 1. Only the first sample, (3, 2), lies inside the 4 × 3
    // image.
    BufferRequest request{{2, 3, 4, 6}, 1, 1, 0x10000, 0};
    PixelBuffer buffer;
    ASSERT_EQ(fillBuffer(doc, request, buffer), noErr);
    for (size_t i = 0; i < buffer.bytes.size(); i += 2) {
        const uint16 v = i == 0 ? 65535 : 5000;  // the first sample out of the host range
        std::memcpy(&buffer.bytes[i], &v, 2);
    }
    // The 65535 written at (3, 2) is held to 32768, and the 5000s outside the image are dropped.
    // The word count check below shows that the document does not grow.
    commitBuffer(buffer, doc);
    EXPECT_EQ(doc.sample(3, 2, 1), 32768);
    EXPECT_EQ(doc.sample(3, 2, 0), 23);  // other planes untouched
    EXPECT_EQ(doc.sample(3, 1, 1), 113);  // outside the rectangle
    EXPECT_EQ(doc.words.size(), size_t(4 * 3 * 3));
}

TEST(BufferFill, WholeRowsOfEveryPlaneAtRateOneInsideTheImageAreTheDocumentsOwnSamples) {
    struct Case {
        const char* name;
        BufferRequest request;
        bool shared;
    };
    // Sharing happens only for whole rows, all planes, rate 1 and rows inside the image. Part of a
    // row, a plane subset, rate 2, or rows past row 2 fall back to a copy.
    const Case cases[] = {
        {"whole image", {{0, 0, 3, 4}, 0, 2, 0x10000, 0}, true},
        {"middle row under the error rule", {{1, 0, 2, 4}, 0, 2, 0x10000, kPadError}, true},
        {"rows to the bottom, no padding", {{1, 0, 3, 4}, 0, 2, 0x10000, kNoPad}, true},
        {"part of a row", {{0, 1, 3, 4}, 0, 2, 0x10000, 0}, false},
        {"some planes", {{0, 0, 3, 4}, 1, 2, 0x10000, 0}, false},
        {"rate 2", {{0, 0, 1, 2}, 0, 2, 0x20000, 0}, false},
        {"beyond the last row", {{1, 0, 4, 4}, 0, 2, 0x10000, 255}, false},
    };
    Document doc = labelledImage();
    for (const Case& c : cases) {
        BufferRequest shared = c.request, copied = c.request;
        PixelBuffer a, b;
        ASSERT_EQ(shareOrFillBuffer(doc, shared, a), noErr) << c.name;
        ASSERT_EQ(fillBuffer(doc, copied, b), noErr) << c.name;
        EXPECT_EQ(a.shared != nullptr, c.shared) << c.name;
        // Shared or copied, the plug-in sees the same samples in the same layout.
        ASSERT_EQ(a.rowBytes, b.rowBytes) << c.name;
        // The byte count comes from the copied buffer's rectangle, and the shared buffer is
        // compared over the same span.
        const size_t n = size_t(b.rowBytes) * size_t(b.rect.bottom - b.rect.top);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), n), 0) << c.name;
    }
    // A pad value of 300 is refused even though this rectangle could otherwise be shared.
    BufferRequest bad{{0, 0, 3, 4}, 0, 2, 0x10000, 300};
    PixelBuffer buffer;
    EXPECT_EQ(shareOrFillBuffer(doc, bad, buffer), hostParamErr);
    EXPECT_EQ(buffer.data(), nullptr);
}

TEST(BufferFill, ASharedSixteenBitBufferIsHeldToTheHostRangeWhenCommitted) {
    Document doc = labelledImage(16);
    // Row 1 in full, so the buffer shares the document's storage and writes through buffer.shared
    // land directly in the row.
    BufferRequest request{{1, 0, 2, 4}, 0, 2, 0x10000, 0};
    PixelBuffer buffer;
    ASSERT_EQ(shareOrFillBuffer(doc, request, buffer), noErr);
    ASSERT_NE(buffer.shared, nullptr);
    const uint16 over = 40000, inRange = 777;
    std::memcpy(buffer.shared, &over, 2);
    std::memcpy(buffer.shared + 2, &inRange, 2);
    // Commit still holds the shared samples to the host range: 40000 becomes 32768, and 777 stays
    // as it is.
    commitBuffer(buffer, doc);
    EXPECT_EQ(doc.sample(0, 1, 0), 32768);
    EXPECT_EQ(doc.sample(0, 1, 1), 777);
    EXPECT_EQ(doc.sample(0, 0, 0), 0);  // the row above is not the buffer's
}
