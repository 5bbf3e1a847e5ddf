// A list whose new entries get unique names (the given name followed by time, tick and counter) and
// which counts in its value `sequence` the entries added since it was last emptied.
#pragma once

#include "store/registry/RegList.h"

namespace store {

class SequenceList : public RegList {
public:
    SequenceList() = default;
    // Opens the list and starts `sequence` at 0 when the list has none.
    SequenceList(const std::u16string &parentPath, const std::u16string &name);
    SequenceList(const SequenceList &) = default;

    // A new entry named name + unique part. The name is claimed by creating the entry's key, so two
    // programs adding at the same moment get two entries, never one shared entry.
    RegObj *add(const std::u16string &name) override;
    // Empties the list and sets `sequence` to 0.
    void removeAll() override;
};

} // namespace store
