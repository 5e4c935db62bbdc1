/*
 * Builds, copies and names the host's documents. shapedDocument sets a document's shape and sizes
 * the sample vector its depth selects, without writing the samples. makeDocument and
 * duplicateDocument then write every sample byte through forPageBlocks, which cuts the storage
 * into 2 MiB blocks and hands them to parallelBands, so the writing loops, not the allocation,
 * touch the pages first. sampleMemory and sampleMemorySize show whichever vector holds the samples
 * as plain bytes. offerHugePages advises the kernel on the aligned huge pages inside an
 * allocation.
 */
#include "document.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/render/parallel.h"

namespace quillmark {

namespace {

// `work(from, count)` over [0, size) in blocks of whole huge pages on every core, so that each page
// is first touched by one thread.
template <typename Work>
void forPageBlocks(size_t size, Work work) {
    // One block is one 2 MiB huge page, so a page is only ever written by the thread that owns its
    // block.
    constexpr size_t kBlock = size_t(2) << 20;
    // Rounds up so the tail gets its own shorter block: 5 MiB gives 3 blocks, and the last one is
    // cut to 1 MiB by the min below.
    const int64_t blocks = int64_t((size + kBlock - 1) / kBlock);
    parallelBands(blocks, renderThreads(), [&](int64_t b) {
        const size_t from = size_t(b) * kBlock;
        work(from, std::min(kBlock, size - from));
    });
}

// The document's shape with room for its samples, left unwritten.
Document shapedDocument(int32 width, int32 height, int16 mode, int16 planes, int32 depth, bool hasTransparency) {
    Document doc;
    doc.width = width;
    doc.height = height;
    doc.mode = mode;
    doc.planes = planes;
    doc.depth = depth;
    doc.hasTransparency = hasTransparency;
    // The count is multiplied in size_t, so a wide, tall picture with many planes does not wrap in
    // int32.
    const size_t n = size_t(width) * size_t(height) * size_t(planes);
    // Depth 16 keeps its samples in words; any other depth keeps them in bytes, and the other
    // vector stays empty.
    if (depth == 16)
        doc.words.resize(n);
    else
        doc.bytes.resize(n);
    return doc;
}

uint8_t* sampleMemory(Document& doc) {
    return doc.depth == 16 ? reinterpret_cast<uint8_t*>(doc.words.data()) : doc.bytes.data();
}
const uint8_t* sampleMemory(const Document& doc) {
    return doc.depth == 16 ? reinterpret_cast<const uint8_t*>(doc.words.data()) : doc.bytes.data();
}
size_t sampleMemorySize(const Document& doc) {
    // A 16-bit document's byte size is twice its sample count.
    return doc.depth == 16 ? doc.words.size() * sizeof(uint16_t) : doc.bytes.size();
}

}  // namespace

void offerHugePages(void* p, size_t size) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // Blocks under 8 MiB (four huge pages) are not advised.
    if (size < 4 * kHugePage) return;
    // The start is rounded up and the end rounded down to 2 MiB, so only whole pages inside the
    // block are named: p at 1 MiB with size 10 MiB gives 2 MiB to 10 MiB, four pages.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Document makeDocument(int32 width, int32 height, int16 mode, int16 planes, int32 depth, bool hasTransparency) {
    Document doc = shapedDocument(width, height, mode, planes, depth, hasTransparency);
    uint8_t* samples = sampleMemory(doc);
    // Every sample is zeroed here, in parallel, because shapedDocument leaves them unwritten.
    forPageBlocks(sampleMemorySize(doc), [&](size_t from, size_t count) { std::memset(samples + from, 0, count); });
    return doc;
}

Document duplicateDocument(const Document& original) {
    Document doc = shapedDocument(original.width, original.height, original.mode, original.planes, original.depth,
                                  original.hasTransparency);
    // shapedDocument copies only the shape, so the palette, transparency table, profile and
    // resolution are carried over here.
    doc.palette = original.palette;
    doc.transparencyTable = original.transparencyTable;
    doc.iccProfile = original.iccProfile;
    doc.dotsPerMeterX = original.dotsPerMeterX;
    doc.dotsPerMeterY = original.dotsPerMeterY;
    uint8_t* samples = sampleMemory(doc);
    const uint8_t* from = sampleMemory(original);
    // Both documents have the same shape, so the same offsets line up and the sizes match.
    forPageBlocks(sampleMemorySize(doc), [&](size_t at, size_t count) { std::memcpy(samples + at, from + at, count); });
    return doc;
}

// The 8-bit and 16-bit forms of a mode share one name.
const char* modeName(int16 mode) {
    switch (mode) {
        case plugInModeBitmap: return "bitmap";
        case plugInModeGrayScale:
        case plugInModeGray16: return "grey";
        case plugInModeIndexedColor: return "indexed colour";
        case plugInModeRGBColor:
        case plugInModeRGB48: return "RGB";
        case plugInModeCMYKColor:
        case plugInModeCMYK64: return "CMYK";
        case plugInModeHSLColor: return "HSL";
        case plugInModeHSBColor: return "HSB";
        case plugInModeMultichannel:
        case plugInModeDeepMultichannel: return "multichannel";
        case plugInModeDuotone:
        case plugInModeDuotone16: return "duotone";
        case plugInModeLabColor:
        case plugInModeLab48: return "Lab";
        default: return "unknown mode";
    }
}

}  // namespace quillmark
