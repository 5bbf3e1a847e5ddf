// A map from object addresses to 32-bit numbers held in one array (open addressing, linear
// probing): for an index over every data node of a page, one allocation for all its entries, so
// that filling it allocates nothing per entry and dropping it frees one block, where a node-based
// hash map allocates and frees each entry on its own. Entries are only added, never removed one by
// one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace xforms {

template <class T> class PointerIndex {
public:
    // Room for count entries without growing.
    void reserve(size_t count) {
        size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > slots_.size())
            rehash(capacity);
    }

    // The number stored under key, or null.
    const uint32_t *find(const T *key) const {
        if (slots_.empty())
            return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot &slot = slots_[i];
            if (slot.key == key)
                return &slot.value;
            if (!slot.key)
                return nullptr;
        }
    }

    // The number stored under key, made with value when the key is new; true in second when it was.
    std::pair<uint32_t *, bool> emplace(T *key, uint32_t value) {
        if ((size_ + 1) * 2 > slots_.size())
            rehash(slots_.empty() ? 16 : slots_.size() * 2);
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            Slot &slot = slots_[i];
            if (slot.key == key)
                return {&slot.value, false};
            if (!slot.key) {
                slot = {key, value};
                ++size_;
                return {&slot.value, true};
            }
        }
    }

    size_t size() const { return size_; }
    // Empties the index, keeping its room (its whole array is cleared).
    void clear() {
        if (size_ == 0)
            return;
        std::fill(slots_.begin(), slots_.end(), Slot{});
        size_ = 0;
    }

    // Calls f(key, value) for each entry, in no particular order.
    template <class F> void forEach(F f) const {
        for (const Slot &slot : slots_)
            if (slot.key)
                f(slot.key, slot.value);
    }

private:
    struct Slot {
        T *key = nullptr;
        uint32_t value = 0;
    };

    size_t slotOf(const T *key) const {
        // Fibonacci hashing: the multiplication spreads the address bits over the high half.
        const uint64_t mixed = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(mixed >> 32) & (slots_.size() - 1);
    }

    void rehash(size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        size_ = 0;
        for (const Slot &slot : old)
            if (slot.key)
                emplace(slot.key, slot.value);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

} // namespace xforms
