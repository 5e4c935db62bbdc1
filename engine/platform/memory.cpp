#include "memory.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {
// No engine buffer is larger than this; a bigger request is a bad size, not a big picture.
constexpr size_t kMaxBuffer = size_t(1) << 40;
}  // namespace

Ptr NewPtr(size_t size) { return size == 0 || size > kMaxBuffer ? nullptr : static_cast<Ptr>(std::malloc(size)); }

Ptr NewPtrClear(size_t size) { return size == 0 || size > kMaxBuffer ? nullptr : static_cast<Ptr>(std::calloc(size, 1)); }

void DisposePtr(void* p) { std::free(p); }

size_t checkedBufferSize(size_t a, size_t b, size_t c, size_t d) {
    size_t r = a;
    for (size_t f : {b, c, d}) {
        if (f != 0 && r > kMaxBuffer / f) return 0;
        r *= f;
    }
    return r > kMaxBuffer ? 0 : r;
}
