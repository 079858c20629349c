#include "engine/lua/LuaBlockCache.h"

#include <lua.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define BLOCK_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define BLOCK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define BLOCK_POISON(p, n) ((void)(p), (void)(n))
#define BLOCK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace engine::lua {

void LuaBlockCache::Attach(lua_State* L) {
    original_ = lua_getallocf(L, &originalData_);
    lua_setallocf(L, &LuaBlockCache::Allocate, this);
}

void LuaBlockCache::Release() {
    for (size_t size = 0; size < free_.size(); ++size) {
        while (Link* b = free_[size]) {
            BLOCK_UNPOISON(b, size);
            free_[size] = b->next;
            original_(originalData_, b, size, 0);
        }
    }
    bytes_ = 0;
}

// The allocator contract of the runtime: `block` null makes a block (`oldSize` then tells the
// kind of value, not a size), `newSize` 0 frees it, anything else resizes it.
void* LuaBlockCache::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto& c = *static_cast<LuaBlockCache*>(self);
    if (newSize == 0) {
        if (block) c.Free(block, oldSize);
        return nullptr;
    }
    if (!block && newSize <= kLargestBlock) {
        if (Link* b = c.free_[newSize]) {
            BLOCK_UNPOISON(b, newSize);
            c.free_[newSize] = b->next;
            c.bytes_ -= newSize;
            return b;
        }
    }
    return c.original_(c.originalData_, block, oldSize, newSize);
}

void LuaBlockCache::Free(void* block, size_t size) {
    if (size >= sizeof(Link) && size <= kLargestBlock && kMostBytes - bytes_ >= size) {
        auto* b = static_cast<Link*>(block);
        b->next = free_[size];
        free_[size] = b;
        bytes_ += size;
        BLOCK_POISON(b, size);  // a use after the free is caught while the block waits here
        return;
    }
    original_(originalData_, block, size, 0);
}

}  // namespace engine::lua
