#include "memory.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include <sys/mman.h>

namespace {
// No engine buffer is larger than this; a bigger request is a bad size, not a big picture.
constexpr size_t kMaxBuffer = size_t(1) << 40;

// Planes of a big picture are walked along and across many times per render; on 4 KiB pages the
// address translations of the strided walks cost more than the work. The whole 2 MiB pages inside
// a large buffer are offered to the kernel as huge pages (a hint: refused, it changes nothing).
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = 4 * kHugePage;

Ptr withHugePages(void* p, size_t size) {
    if (p && size >= kHugeFrom) {
        const auto begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
        const auto end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHugePage - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return static_cast<Ptr>(p);
}
}  // namespace

Ptr NewPtr(size_t size) { return size == 0 || size > kMaxBuffer ? nullptr : withHugePages(std::malloc(size), size); }

Ptr NewPtrClear(size_t size) {
    return size == 0 || size > kMaxBuffer ? nullptr : withHugePages(std::calloc(size, 1), size);
}

void DisposePtr(void* p) { std::free(p); }

size_t checkedBufferSize(size_t a, size_t b, size_t c, size_t d) {
    size_t r = a;
    for (size_t f : {b, c, d}) {
        if (f != 0 && r > kMaxBuffer / f) return 0;
        r *= f;
    }
    return r > kMaxBuffer ? 0 : r;
}
