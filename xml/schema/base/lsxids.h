// The ID values an instance validation has seen. An instance may hold hundreds of thousands of IDs,
// each checked against those before it, and the table they would be looked up in is far larger
// than the processor's caches while the instance's nodes stream past it: a look there is a miss in
// memory for nearly every new value. The values are kept end to end in one buffer, in the order
// seen, and a small filter of a few bits per value answers most new values as absent at once; the
// table of open addressing, which holds each value's number beside a part of its hash, is brought
// up to date only when the filter cannot tell (or a value is looked up), all the values it lacks
// placed at once, several of them in flight together. The filter keeps each value's bits in one
// cache line chosen by the value without its last byte, so that IDs numbered in document order
// (i1, i2, ... i10, i11, ...) fall in the line the ID before them brought in: the filter, too,
// is larger than the caches once the nodes have streamed past, and a line per value would again be
// a miss in memory for nearly every new value. The latest values can be taken back (a union member
// that fails takes back the IDs it entered).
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
    // A value's hash (the table's) and the hash of the value without its last byte (the filter
    // line's).
    struct Hashes {
        uint64_t value, line;
    };
    static Hashes hashOf(std::string_view value);
    std::string_view valueOf(uint32_t entry) const {
        return std::string_view(chars_).substr(entries_[entry].offset, entries_[entry].length);
    }
    // The filter's line for a value: its first word. A line is eight words, 512 bits.
    static constexpr size_t kLineWords = 8;
    size_t lineOf(const Hashes &h) const { return (h.line & (filter_.size() / kLineWords - 1)) * kLineWords; }
    // The three bits a value sets in its line, each a bit number from 0 to 511, from the high bits of
    // its hash (the low ones choose its slot in the table).
    static uint32_t bitOf(uint64_t hash, int k) { return static_cast<uint32_t>(hash >> (37 + 9 * k)) & 511; }
    // Whether a value of these hashes may have been added (false: it surely was not).
    bool mayHold(const Hashes &h) const {
        if (filter_.empty())
            return false;
        const uint64_t *line = &filter_[lineOf(h)];
        for (int k = 0; k < 3; ++k)
            if (!(line[bitOf(h.value, k) >> 6] & (1ull << (bitOf(h.value, k) & 63))))
                return false;
        return true;
    }
    void mark(const Hashes &h) {
        uint64_t *line = &filter_[lineOf(h)];
        for (int k = 0; k < 3; ++k)
            line[bitOf(h.value, k) >> 6] |= 1ull << (bitOf(h.value, k) & 63);
    }
    void remember(const Hashes &h);
    // Places in the table every value it lacks.
    void index() const;
    // The slot of the value, or the empty slot where it would go; the table must be up to date.
    size_t find(std::string_view value, uint64_t hash) const;

    std::string chars_;
    std::vector<Entry> entries_;
    std::vector<uint64_t> filter_; // a power of two of lines, 8 to 16 bits a value
    // The table, a power of two long and at most half full, holds the first indexed_ values.
    mutable std::vector<Slot> slots_;
    mutable size_t indexed_ = 0;
};
