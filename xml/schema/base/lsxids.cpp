// Linear probing over slots that carry part of the hash; values taken back leave by moving the
// slots after them back into the gap, so that no slot is ever marked deleted. The filter keeps
// three bits per value in one cache line: one look per value, and for values that differ only in
// their last byte, the same line.
#include "xml/schema/base/lsxids.h"

namespace {

// Values placed in the table while the slot of a later one is fetched.
constexpr size_t kAhead = 8;

} // namespace

LsxIdSet::Hashes LsxIdSet::hashOf(std::string_view value) {
    // FNV-1a, mixed at the end so that the low bits (the table index) and the high half (kept in
    // the slot) both follow every byte; the line's hash is the same taken one byte short.
    auto mix = [](uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    };
    uint64_t h = 0xcbf29ce484222325ull, before = h;
    for (unsigned char c : value) {
        before = h;
        h = (h ^ c) * 0x100000001b3ull;
    }
    return {mix(h), mix(before)};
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

void LsxIdSet::remember(const Hashes &h) {
    // 8 to 16 bits a value: the filter doubles as the values pass an eighth of its bits.
    if (filter_.size() * 8 < entries_.size()) {
        filter_.assign(filter_.empty() ? 256 : 2 * filter_.size(), 0);
        for (uint32_t k = 0; k < entries_.size(); ++k)
            mark(hashOf(valueOf(k)));
    }
    mark(h);
}

void LsxIdSet::index() const {
    // Values taken back leave their bits in the filter, so the table may be asked for before it
    // was ever made, with no value to place.
    if (indexed_ == entries_.size() && !slots_.empty())
        return;
    size_t length = slots_.empty() ? 1024 : slots_.size();
    while (length < 2 * entries_.size())
        length *= 2;
    if (length != slots_.size()) {
        slots_.assign(length, Slot{});
        indexed_ = 0;
    }
    // The values missing are distinct from each other and from those in the table, so each takes
    // the first empty slot from its home on, without comparing values.
    const size_t mask = slots_.size() - 1;
    const size_t count = entries_.size();
    for (size_t k = indexed_; k < count; ++k) {
        if (k + kAhead < count)
            __builtin_prefetch(&slots_[entries_[k + kAhead].hash & mask], 1);
        const uint64_t hash = entries_[k].hash;
        size_t i = hash & mask;
        while (slots_[i].entry)
            i = (i + 1) & mask;
        slots_[i] = {static_cast<uint32_t>(k + 1), static_cast<uint32_t>(hash >> 32)};
    }
    indexed_ = count;
}

bool LsxIdSet::insert(std::string_view value) {
    const Hashes h = hashOf(value);
    if (mayHold(h)) {
        index();
        if (slots_[find(value, h.value)].entry)
            return false;
    }
    entries_.push_back({chars_.size(), value.size(), h.value});
    chars_.append(value);
    remember(h);
    return true;
}

bool LsxIdSet::contains(std::string_view value) const {
    const Hashes h = hashOf(value);
    if (!mayHold(h))
        return false;
    index();
    return slots_[find(value, h.value)].entry != 0;
}

void LsxIdSet::truncate(size_t count) {
    const size_t mask = slots_.size() - 1;
    while (entries_.size() > count) {
        // A value not yet in the table only leaves the list; its bits stay in the filter, which
        // may then answer "perhaps" for a value it never held, never "no" for one it holds.
        if (entries_.size() == indexed_) {
            std::string_view value = valueOf(static_cast<uint32_t>(entries_.size() - 1));
            size_t gap = find(value, entries_.back().hash);
            slots_[gap] = Slot{};
            // Each slot after the gap, up to the next empty one, moves into it unless its own home
            // lies between the gap and itself (then it is found where it is).
            for (size_t i = (gap + 1) & mask; slots_[i].entry; i = (i + 1) & mask) {
                const size_t home = entries_[slots_[i].entry - 1].hash & mask;
                if (((i - home) & mask) >= ((i - gap) & mask)) {
                    slots_[gap] = slots_[i];
                    slots_[i] = Slot{};
                    gap = i;
                }
            }
            --indexed_;
        }
        chars_.resize(entries_.back().offset);
        entries_.pop_back();
    }
}

void LsxIdSet::clear() {
    chars_.clear();
    entries_.clear();
    filter_.assign(filter_.size(), 0);
    if (indexed_)
        slots_.assign(slots_.size(), Slot{});
    indexed_ = 0;
}
