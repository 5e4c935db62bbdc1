// The platform's pointer allocator: null on failure, never throws.
#pragma once

#include <cstddef>

using Ptr = char*;

Ptr NewPtr(size_t size);       // uninitialised memory
Ptr NewPtrClear(size_t size);  // zero-filled memory
void DisposePtr(void* p);

// Refuses sizes whose product wraps or exceeds what one buffer may hold; 0 then.
size_t checkedBufferSize(size_t a, size_t b, size_t c = 1, size_t d = 1);
