// Linear probing over slots that carry part of the hash; values taken back leave by moving the
// slots after them back into the gap, so that no slot is ever marked deleted.
#include "xml/schema/base/lsxids.h"

uint64_t LsxIdSet::hashOf(std::string_view value) {
    // FNV-1a, mixed at the end so that the low bits (the table index) and the high half (kept in
    // the slot) both follow every byte.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : value)
        h = (h ^ c) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

size_t LsxIdSet::find(std::string_view value, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const auto high = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &s = slots_[i];
        if (!s.entry || (s.hash == high && valueOf(s.entry - 1) == value))
            return i;
    }
}

void LsxIdSet::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot &s : old) {
        if (!s.entry)
            continue;
        size_t i = hashOf(valueOf(s.entry - 1)) & mask;
        while (slots_[i].entry)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

bool LsxIdSet::insert(std::string_view value) {
    if (2 * (entries_.size() + 1) > slots_.size())
        grow();
    const uint64_t hash = hashOf(value);
    Slot &s = slots_[find(value, hash)];
    if (s.entry)
        return false;
    entries_.push_back({chars_.size(), value.size()});
    chars_.append(value);
    s = {static_cast<uint32_t>(entries_.size()), static_cast<uint32_t>(hash >> 32)};
    return true;
}

bool LsxIdSet::contains(std::string_view value) const {
    return !slots_.empty() && slots_[find(value, hashOf(value))].entry != 0;
}

void LsxIdSet::truncate(size_t count) {
    const size_t mask = slots_.size() - 1;
    while (entries_.size() > count) {
        std::string_view value = valueOf(static_cast<uint32_t>(entries_.size() - 1));
        size_t gap = find(value, hashOf(value));
        slots_[gap] = Slot{};
        // Each slot after the gap, up to the next empty one, moves into it unless its own home lies
        // between the gap and itself (then it is found where it is).
        for (size_t i = (gap + 1) & mask; slots_[i].entry; i = (i + 1) & mask) {
            const size_t home = hashOf(valueOf(slots_[i].entry - 1)) & mask;
            if (((i - home) & mask) >= ((i - gap) & mask)) {
                slots_[gap] = slots_[i];
                slots_[i] = Slot{};
                gap = i;
            }
        }
        chars_.resize(entries_.back().offset);
        entries_.pop_back();
    }
}

void LsxIdSet::clear() {
    chars_.clear();
    entries_.clear();
    slots_.assign(slots_.size(), Slot{});
}
