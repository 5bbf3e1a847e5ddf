// The live wrappers of one instance, owned and kept in serial order in one vector: wrappers are made
// with ever larger serials, so a new one goes at the end, a lookup is a binary search, and a removed
// one leaves an empty slot until empty slots are half the vector (then it is compacted).
#pragma once

#include "xforms/model/InstanceNode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace xforms {

class WrapperTable {
public:
    // Takes the wrapper; one already held under its serial is deleted.
    void add(std::unique_ptr<InstanceNode> node) {
        const uint32_t serial = node->getSerialNumber();
        if (entries_.empty() || entries_.back().serial < serial) {
            entries_.push_back({serial, std::move(node)});
            ++live_;
            return;
        }
        auto it = lowerBound(serial);
        if (it != entries_.end() && it->serial == serial) {
            if (!it->node) {
                ++live_;
                --empty_;
            }
            it->node = std::move(node);
            return;
        }
        entries_.insert(it, {serial, std::move(node)});
        ++live_;
    }

    // The wrapper held under the serial, or none.
    InstanceNode *find(uint32_t serial) const {
        auto it = lowerBound(serial);
        return it != entries_.end() && it->serial == serial ? it->node.get() : nullptr;
    }

    // Hands the wrapper held under the serial back to the caller (none when there is none).
    std::unique_ptr<InstanceNode> take(uint32_t serial) {
        auto it = lowerBound(serial);
        if (it == entries_.end() || it->serial != serial || !it->node)
            return nullptr;
        std::unique_ptr<InstanceNode> node = std::move(it->node);
        --live_;
        ++empty_;
        if (empty_ > 16 && empty_ * 2 > entries_.size())
            compact();
        return node;
    }

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    // The largest serial held, 0 when none.
    uint32_t lastSerial() const {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->node)
                return it->serial;
        return 0;
    }
    // Deletes every wrapper.
    void clear() {
        entries_.clear();
        live_ = empty_ = 0;
    }

    // Deletes the wrappers held under the serials listed and forgets the others without running
    // their destructors: for a table whose other wrappers hold no memory but their blocks of an
    // arena that goes after them, so that none of them is read again.
    void clearLeavingToArena(const std::vector<uint32_t> &deleted) {
        for (uint32_t serial : deleted) {
            auto it = lowerBound(serial);
            if (it != entries_.end() && it->serial == serial)
                it->node.reset();
        }
        for (Entry &e : entries_)
            static_cast<void>(e.node.release());
        clear();
    }

    // Calls f with each wrapper in serial order; f must not add or take wrappers.
    template <class F> void forEach(F f) const {
        for (const Entry &e : entries_)
            if (e.node)
                f(e.node.get());
    }

private:
    struct Entry {
        uint32_t serial;
        std::unique_ptr<InstanceNode> node;
    };

    std::vector<Entry>::const_iterator lowerBound(uint32_t serial) const {
        return std::lower_bound(entries_.begin(), entries_.end(), serial,
                                [](const Entry &e, uint32_t s) { return e.serial < s; });
    }
    std::vector<Entry>::iterator lowerBound(uint32_t serial) {
        return std::lower_bound(entries_.begin(), entries_.end(), serial,
                                [](const Entry &e, uint32_t s) { return e.serial < s; });
    }
    void compact() {
        entries_.erase(
            std::remove_if(entries_.begin(), entries_.end(), [](const Entry &e) { return !e.node; }),
            entries_.end());
        empty_ = 0;
    }

    std::vector<Entry> entries_;
    size_t live_ = 0;
    size_t empty_ = 0;
};

} // namespace xforms
