// An ordered set of wrapper serial numbers, kept as 64-bit words of bits by serial / 64: the
// serials of one instance's wrappers mostly follow one another, so a set of all of them (every
// node is queued at load) takes a bit each instead of a tree node each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

namespace xforms {

class SerialSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint32_t *;
        using reference = uint32_t;

        const_iterator() = default;
        uint32_t operator*() const { return word_->first * 64 + uint32_t(__builtin_ctzll(bits_)); }
        const_iterator &operator++() {
            bits_ &= bits_ - 1;
            if (!bits_)
                settle(std::next(word_));
            return *this;
        }
        bool operator==(const const_iterator &other) const {
            return word_ == other.word_ && bits_ == other.bits_;
        }
        bool operator!=(const const_iterator &other) const { return !(*this == other); }

    private:
        friend class SerialSet;
        using Words = std::map<uint32_t, uint64_t>;
        const_iterator(Words::const_iterator word, Words::const_iterator end, uint64_t mask) : end_(end) {
            if (word != end && (word->second & mask)) {
                word_ = word;
                bits_ = word->second & mask;
            } else {
                settle(word == end ? end : std::next(word));
            }
        }
        // From word on, every stored word has bits.
        void settle(Words::const_iterator word) {
            word_ = word;
            bits_ = word == end_ ? 0 : word->second;
        }

        Words::const_iterator word_{};
        Words::const_iterator end_{};
        uint64_t bits_ = 0;
    };

    bool insert(uint32_t serial) {
        uint64_t &word = words_[serial / 64];
        const uint64_t bit = uint64_t(1) << (serial % 64);
        if (word & bit)
            return false;
        word |= bit;
        ++size_;
        return true;
    }
    size_t erase(uint32_t serial) {
        auto it = words_.find(serial / 64);
        const uint64_t bit = uint64_t(1) << (serial % 64);
        if (it == words_.end() || !(it->second & bit))
            return 0;
        it->second &= ~bit;
        if (!it->second)
            words_.erase(it);
        --size_;
        return 1;
    }
    bool contains(uint32_t serial) const {
        auto it = words_.find(serial / 64);
        return it != words_.end() && (it->second >> (serial % 64) & 1);
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        words_.clear();
        size_ = 0;
    }
    void swap(SerialSet &other) noexcept {
        words_.swap(other.words_);
        std::swap(size_, other.size_);
    }

    const_iterator begin() const { return const_iterator(words_.begin(), words_.end(), ~uint64_t(0)); }
    const_iterator end() const { return const_iterator(words_.end(), words_.end(), 0); }
    // The first serial greater than serial.
    const_iterator upper_bound(uint32_t serial) const {
        auto word = words_.lower_bound(serial / 64);
        // Within serial's own word, only the bits above it.
        uint64_t mask = ~uint64_t(0);
        if (word != words_.end() && word->first == serial / 64)
            mask = serial % 64 == 63 ? 0 : ~uint64_t(0) << (serial % 64 + 1);
        return const_iterator(word, words_.end(), mask);
    }

private:
    std::map<uint32_t, uint64_t> words_;
    size_t size_ = 0;
};

} // namespace xforms
