// A small map from int32_t keys kept as a vector of pairs sorted by key: for the few entries a data
// node has (its property records, the elements bound to it), a third of a tree's fixed size and no
// node allocation per entry. Iteration is in key order, as a std::map's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace xforms {

template <class V> class FlatMap {
public:
    using Entry = std::pair<int32_t, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // The value under key, or null.
    const V *find(int32_t key) const {
        auto it = lowerBound(key);
        return it != entries_.end() && it->first == key ? &it->second : nullptr;
    }
    bool contains(int32_t key) const { return find(key) != nullptr; }
    // Stores value under key, replacing what was there.
    void set(int32_t key, V value) {
        auto it = lowerBound(key);
        if (it != entries_.end() && it->first == key)
            it->second = std::move(value);
        else
            entries_.insert(it, Entry(key, std::move(value)));
    }
    void erase(int32_t key) {
        auto it = lowerBound(key);
        if (it != entries_.end() && it->first == key)
            entries_.erase(it);
    }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    // Whether the map holds memory of the C library's heap (it keeps it once it had an entry).
    bool holdsMemory() const { return entries_.capacity() != 0; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    typename std::vector<Entry>::const_iterator lowerBound(int32_t key) const {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const Entry &e, int32_t k) { return e.first < k; });
    }
    typename std::vector<Entry>::iterator lowerBound(int32_t key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const Entry &e, int32_t k) { return e.first < k; });
    }

    std::vector<Entry> entries_;
};

} // namespace xforms
