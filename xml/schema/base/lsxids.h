// The ID values an instance validation has seen. An instance may hold hundreds of thousands of IDs,
// each checked against those before it: the values are kept end to end in one buffer, in the order
// seen, and a table of open addressing holds each one's number beside a part of its hash, so that a
// new value is mostly found absent by one look at the table alone, without following a pointer per
// value through memory. The latest values can be taken back (a union member that fails takes back
// the IDs it entered).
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
    };
    struct Slot {
        uint32_t entry; // entry number + 1; 0: empty
        uint32_t hash;  // the upper half of the value's hash
    };
    static uint64_t hashOf(std::string_view value);
    std::string_view valueOf(uint32_t entry) const {
        return std::string_view(chars_).substr(entries_[entry].offset, entries_[entry].length);
    }
    // The slot of the value, or the empty slot where it would go.
    size_t find(std::string_view value, uint64_t hash) const;
    void grow();

    std::string chars_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_; // a power of two long, at most half full
};
