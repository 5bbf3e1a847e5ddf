// Reading registry records for display: a value that cannot be read gives the caller's fallback, so
// one bad value never stops a list from being filled; and the texts the lists show.
#pragma once

#include "store/base/Exception.h"
#include "store/registry/RegList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace admin {

// The text read, or fallback when reading throws a store exception.
template <class Read> std::u16string textOr(Read read, const std::u16string &fallback) {
    try {
        return read();
    } catch (const store::Exception &) {
        return fallback;
    }
}

// The number read, or none when reading throws a store exception.
template <class Read> std::optional<int64_t> numberOf(Read read) {
    try {
        return static_cast<int64_t>(read());
    } catch (const store::Exception &) {
        return std::nullopt;
    }
}

// Walks list from its start and hands each record of class Record to visit; a record is released
// once visit returns. Failures of the walk itself pass to the caller.
template <class Record, class Visit> void forEachRecord(store::RegList &list, Visit visit) {
    for (list.reset(); list.hasNext();) {
        std::unique_ptr<store::RegObj> record(list.next());
        if (auto *entry = dynamic_cast<Record *>(record.get()))
            visit(*entry);
    }
}

// A number in decimal.
std::u16string decimalText(int64_t value);
// Seconds since 1970 as the local date and time in the locale's format.
std::u16string localTimeText(uint32_t seconds);
// A column title: the words followed by blanks that widen the column.
std::u16string paddedTitle(const std::u16string &words, int blanks);

} // namespace admin
