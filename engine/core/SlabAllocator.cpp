/*
 * Serves small requests from per-class free lists, then from the tail of the class's newest block,
 * and sends zero or oversized requests to the heap. One mutex guards all classes.
 */
#include "engine/core/SlabAllocator.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace engine {
namespace {
constexpr size_t kGranule = 16;
constexpr size_t kClasses = SlabAllocator::kLargest / kGranule;
constexpr size_t kBlockBytes = 64 * 1024;

struct FreeSlot {
    FreeSlot* next;
};

struct SizeClass {
    FreeSlot* free = nullptr;
    char* cursor = nullptr;  // the unused tail of the newest block
    char* end = nullptr;
};

struct Slabs {
    std::mutex mutex;
    SizeClass classes[kClasses];
    std::vector<std::unique_ptr<char[]>> blocks;
};

Slabs& State() {
    static Slabs* slabs = new Slabs();  // never destroyed: objects may be freed during exit
    return *slabs;
}

// Rounds up to 16-byte steps, counted from 0: 24 bytes give class 1 (32-byte slots), 1024 give
// class 63, the last.
size_t ClassOf(size_t bytes) { return (bytes + kGranule - 1) / kGranule - 1; }
}  // namespace

void* SlabAllocator::Allocate(size_t bytes) {
    if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
    Slabs& s = State();
    const size_t cls = ClassOf(bytes);
    const size_t slot = (cls + 1) * kGranule;
    std::lock_guard lock(s.mutex);
    SizeClass& c = s.classes[cls];
    if (FreeSlot* f = c.free) {
        c.free = f->next;
        return f;
    }
    // A tail too short for one slot is abandoned: 48-byte slots fit 1365 times and leave 16 bytes.
    if (!c.cursor || c.cursor + slot > c.end) {
        s.blocks.emplace_back(new char[kBlockBytes]);
        c.cursor = s.blocks.back().get();
        c.end = c.cursor + kBlockBytes;
    }
    void* p = c.cursor;
    c.cursor += slot;
    return p;
}

// The size must fall in the class used at allocation, since it alone picks the list that receives
// the slot.
void SlabAllocator::Free(void* p, size_t bytes) {
    if (!p) return;
    if (bytes == 0 || bytes > kLargest) {
        ::operator delete(p);
        return;
    }
    Slabs& s = State();
    std::lock_guard lock(s.mutex);
    auto* f = static_cast<FreeSlot*>(p);
    SizeClass& c = s.classes[ClassOf(bytes)];
    f->next = c.free;
    c.free = f;
}

}  // namespace engine
