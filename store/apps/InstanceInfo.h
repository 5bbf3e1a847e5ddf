// An entry of an application's instance list: an instance document with its synchronisation
// reference and time-to-live.
#pragma once

#include "store/cache/SourceInfo.h"

namespace store {

// Adds two values to the record; storing, opening and removing the document are inherited from
// SourceInfo.
class InstanceInfo : public SourceInfo {
public:
    InstanceInfo() = default;
    InstanceInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : SourceInfo(parentPath, name, create) {}
    InstanceInfo(const InstanceInfo &) = default;

    std::u16string getTypeName() override { return u"instance"; }
    // Must stay in step with getProperty, which answers the two indexes right after the inherited
    // ones.
    int getPropertyCount() override { return SourceInfo::getPropertyCount() + 2; }
    std::u16string getProperty(int index, std::u16string &name) override;

    void setSyncRef(const std::u16string &ref) { setStringValue(u"syncRef", ref); }
    std::u16string getSyncRef() { return getStringValue(u"syncRef"); }
    // Returns an empty optional when no reference is stored, a case that getSyncRef reports by
    // throwing a RegistryException.
    std::optional<std::u16string> findSyncRef() const { return findStringValue(u"syncRef"); }
    void setSyncTTL(int32_t ttl) { setLongValue(u"syncTTL", ttl); }
    int32_t getSyncTTL() { return getLongValue(u"syncTTL"); }
};

} // namespace store
