#pragma once
// The number and flag fields of one class, found by the address of their name's text: names
// up to Lua's short-string length are interned, so while the class's members table keeps a
// name, every script string of that name has that address. A field read then needs no table
// look-up; any other key (a long name, a method, a field of another kind) is not found here
// and takes the general way.
#include <cstdint>
#include <vector>

#include "engine/reflect/Registry.h"

namespace engine::lua::detail {

class FieldIndex {
public:
    FieldIndex() : slots_(1) {}

    // `name` must stay alive as long as the index is used (a key of the members table).
    void Add(const char* name, const FieldInfo* field) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        Insert(name, field);
        ++count_;
    }

    // Null for a name not added (and for no name: a key that is not text).
    const FieldInfo* Find(const char* name) const {
        if (!name) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
            if (slots_[i].name == name) return slots_[i].field;
            if (!slots_[i].name) return nullptr;
        }
    }

private:
    struct Slot {
        const char* name = nullptr;
        const FieldInfo* field = nullptr;
    };

    static size_t Hash(const char* p) {
        const auto v = reinterpret_cast<uintptr_t>(p);
        return static_cast<size_t>((v >> 4) ^ (v >> 12));
    }

    void Insert(const char* name, const FieldInfo* field) {
        const size_t mask = slots_.size() - 1;
        size_t i = Hash(name) & mask;
        while (slots_[i].name) i = (i + 1) & mask;
        slots_[i] = {name, field};
    }

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (s.name) Insert(s.name, s.field);
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    size_t count_ = 0;
};

}  // namespace engine::lua::detail
