#pragma once
// A size-class allocator for small engine objects (components). Objects of one size
// class sit side by side in large blocks, so the frame loop walks them through the
// cache instead of across the whole heap. Freed slots are reused; blocks stay.
#include <cstddef>

namespace engine {

class SlabAllocator {
public:
    static void* Allocate(size_t bytes);
    static void Free(void* p, size_t bytes);
    // Larger objects than this go to the ordinary heap.
    static constexpr size_t kLargest = 1024;
};

}  // namespace engine
