// An ordered set of wrapper serial numbers, kept as 64-bit words of bits by serial / 64 in one
// sorted array: the serials of one instance's wrappers mostly follow one another, so a set of all
// of them (every node is queued at load) takes a bit each, is added to at its end, and goes in one
// block instead of a tree node per word scattered over the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace xforms {

class SerialSet {
    struct Word {
        uint32_t index;
        uint64_t bits;
    };

public:
    // Valid until the set next changes.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint32_t *;
        using reference = uint32_t;

        const_iterator() = default;
        uint32_t operator*() const { return word_->index * 64 + uint32_t(__builtin_ctzll(bits_)); }
        const_iterator &operator++() {
            bits_ &= bits_ - 1;
            if (!bits_)
                settle(word_ + 1);
            return *this;
        }
        bool operator==(const const_iterator &other) const {
            return word_ == other.word_ && bits_ == other.bits_;
        }
        bool operator!=(const const_iterator &other) const { return !(*this == other); }

    private:
        friend class SerialSet;
        const_iterator(const Word *word, const Word *end, uint64_t mask) : end_(end) {
            if (word != end && (word->bits & mask)) {
                word_ = word;
                bits_ = word->bits & mask;
            } else {
                settle(word == end ? end : word + 1);
            }
        }
        // The first word from word on with bits: an erasure leaves emptied words in place.
        void settle(const Word *word) {
            while (word != end_ && !word->bits)
                ++word;
            word_ = word;
            bits_ = word == end_ ? 0 : word->bits;
        }

        const Word *word_ = nullptr;
        const Word *end_ = nullptr;
        uint64_t bits_ = 0;
    };

    bool insert(uint32_t serial) {
        const uint32_t index = serial / 64;
        const uint64_t bit = uint64_t(1) << (serial % 64);
        if (words_.empty() || words_.back().index < index) {
            words_.push_back({index, bit});
            ++size_;
            return true;
        }
        auto word = lowerBound(index);
        if (word != words_.end() && word->index == index) {
            if (word->bits & bit)
                return false;
            if (!word->bits)
                --emptied_;
            word->bits |= bit;
        } else {
            // Behind the last word: the set's serials came out of order.
            words_.insert(word, {index, bit});
        }
        ++size_;
        return true;
    }
    size_t erase(uint32_t serial) {
        auto word = lowerBound(serial / 64);
        const uint64_t bit = uint64_t(1) << (serial % 64);
        if (word == words_.end() || word->index != serial / 64 || !(word->bits & bit))
            return 0;
        word->bits &= ~bit;
        --size_;
        if (!size_)
            clear();
        else if (!word->bits && ++emptied_ > 16 && emptied_ * 2 > words_.size())
            compact();
        return 1;
    }
    bool contains(uint32_t serial) const {
        auto word = lowerBound(serial / 64);
        return word != words_.end() && word->index == serial / 64 && (word->bits >> (serial % 64) & 1);
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Empties the set, keeping its room.
    void clear() {
        words_.clear();
        size_ = emptied_ = 0;
    }
    void swap(SerialSet &other) noexcept {
        words_.swap(other.words_);
        std::swap(size_, other.size_);
        std::swap(emptied_, other.emptied_);
    }

    const_iterator begin() const { return const_iterator(first(), last(), ~uint64_t(0)); }
    const_iterator end() const { return const_iterator(last(), last(), 0); }
    // The first serial greater than serial.
    const_iterator upper_bound(uint32_t serial) const {
        auto word = lowerBound(serial / 64);
        // Within serial's own word, only the bits above it.
        uint64_t mask = ~uint64_t(0);
        if (word != words_.end() && word->index == serial / 64)
            mask = serial % 64 == 63 ? 0 : ~uint64_t(0) << (serial % 64 + 1);
        return const_iterator(first() + (word - words_.begin()), last(), mask);
    }

private:
    const Word *first() const { return words_.data(); }
    const Word *last() const { return words_.data() + words_.size(); }
    std::vector<Word>::const_iterator lowerBound(uint32_t index) const {
        return std::lower_bound(words_.begin(), words_.end(), index,
                                [](const Word &w, uint32_t i) { return w.index < i; });
    }
    std::vector<Word>::iterator lowerBound(uint32_t index) {
        return std::lower_bound(words_.begin(), words_.end(), index,
                                [](const Word &w, uint32_t i) { return w.index < i; });
    }
    // Drops the emptied words once they are more than half, so that a walk that erases as it goes
    // (the refresh) costs in proportion to the serials it visits.
    void compact() {
        words_.erase(std::remove_if(words_.begin(), words_.end(), [](const Word &w) { return !w.bits; }),
                     words_.end());
        emptied_ = 0;
    }

    std::vector<Word> words_;
    size_t size_ = 0;
    // Words left in place without bits.
    size_t emptied_ = 0;
};

} // namespace xforms
