// The ID values an instance validation has seen. An instance may hold hundreds of thousands of IDs,
// each checked against those before it, and the table they would be looked up in is far larger
// than the processor's caches while the instance's nodes stream past it: a look there is a miss in
// memory for nearly every new value. The values are kept end to end in one buffer, in the order
// seen, and a small filter of a few bits per value answers most new values as absent at once; the
// table of open addressing, which holds each value's number beside a part of its hash, is brought
// up to date only when the filter cannot tell (or a value is looked up), all the values it lacks
// placed at once, several of them in flight together. The latest values can be taken back (a union
// member that fails takes back the IDs it entered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LsxIdSet {
public:
    // Adds the value; false when it was there already.
    bool insert(std::string_view value);
    bool contains(std::string_view value) const;
    // How many values were added, and taking back the latest down to that many.
    size_t size() const { return entries_.size(); }
    void truncate(size_t count);
    void clear();

private:
    struct Entry {
        size_t offset, length;
        uint64_t hash;
    };
    struct Slot {
        uint32_t entry; // entry number + 1; 0: empty
        uint32_t hash;  // the upper half of the value's hash
    };
    static uint64_t hashOf(std::string_view value);
    std::string_view valueOf(uint32_t entry) const {
        return std::string_view(chars_).substr(entries_[entry].offset, entries_[entry].length);
    }
    // The filter's word for a hash and the bits a value sets in it.
    size_t wordOf(uint64_t hash) const { return (hash >> 32) & (filter_.size() - 1); }
    static uint64_t bitsOf(uint64_t hash) {
        return (1ull << (hash & 63)) | (1ull << ((hash >> 6) & 63)) | (1ull << ((hash >> 12) & 63));
    }
    // Whether a value of this hash may have been added (false: it surely was not).
    bool mayHold(uint64_t hash) const {
        return !filter_.empty() && (filter_[wordOf(hash)] & bitsOf(hash)) == bitsOf(hash);
    }
    void remember(uint64_t hash);
    // Places in the table every value it lacks.
    void index() const;
    // The slot of the value, or the empty slot where it would go; the table must be up to date.
    size_t find(std::string_view value, uint64_t hash) const;

    std::string chars_;
    std::vector<Entry> entries_;
    std::vector<uint64_t> filter_; // a power of two of words, 8 to 16 bits a value
    // The table, a power of two long and at most half full, holds the first indexed_ values.
    mutable std::vector<Slot> slots_;
    mutable size_t indexed_ = 0;
};
