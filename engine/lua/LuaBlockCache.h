#pragma once
// The script runtime's allocator in front of the one its state came with: blocks the runtime
// frees are kept by their exact size and handed back to its next request of that size, so the
// short-lived values scripts make by the thousand (a buffer for every received message,
// temporary tables and strings) are made and dropped without the general allocator. Blocks
// larger than kLargestBlock, resizes and whatever a full cache is given go to the state's own
// allocator. Every block comes from that allocator, so either may free any of them.
// One state's, used on the thread that runs the state. Under AddressSanitizer a kept block is
// poisoned, so a use after its free is still caught while it waits.
#include <array>
#include <cstddef>

struct lua_State;

namespace engine::lua {

class LuaBlockCache {
public:
    static constexpr size_t kLargestBlock = 256;
    // The most the cache holds, for all sizes together.
    static constexpr size_t kMostBytes = 1024 * 1024;

    LuaBlockCache() = default;
    ~LuaBlockCache() { Release(); }
    LuaBlockCache(const LuaBlockCache&) = delete;
    LuaBlockCache& operator=(const LuaBlockCache&) = delete;

    // Puts the cache between `L` and its allocator. The cache must outlive the state (lua_close
    // frees through it); call Release after closing it.
    void Attach(lua_State* L);
    // Hands every kept block back to the state's allocator.
    void Release();
    size_t bytes() const { return bytes_; }

private:
    struct Link {
        Link* next;
    };
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    void Free(void* block, size_t size);

    void* (*original_)(void*, void*, size_t, size_t) = nullptr;
    void* originalData_ = nullptr;
    std::array<Link*, kLargestBlock + 1> free_{};  // by exact size
    size_t bytes_ = 0;
};

}  // namespace engine::lua
