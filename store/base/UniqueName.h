// Unique names for store files and list entries: prefix + "%u_%u_%04x" (seconds, millisecond ticks,
// a counter that separates names made within one tick).
#pragma once

#include <functional>
#include <string>

namespace store {

// Tries to take a candidate name for good (for example by creating its file exclusively); returns
// false when another process already holds it, so that the next candidate is tried.
using UniqueNameClaim = std::function<bool(const std::u16string &name)>;

std::u16string makeUniqueName(const std::u16string &prefix);

// As above, but the name is only returned once claim accepted it. The names are unique within a
// process by the counter alone; across processes (the client and the admin program share the store
// and the registry, and their ticks are the same system-wide count) only the claim makes them so.
std::u16string makeUniqueName(const std::u16string &prefix, const UniqueNameClaim &claim);

} // namespace store
