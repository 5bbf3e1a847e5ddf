// The property view of instance entries.
#include "store/apps/InstanceInfo.h"

namespace store {

// The inherited properties come first, then the two added here. An index past them returns an
// empty value and leaves name alone, as does a getter that throws.
std::u16string InstanceInfo::getProperty(int index, std::u16string &name) {
    int base = SourceInfo::getPropertyCount();
    if (index < base)
        return SourceInfo::getProperty(index, name);
    std::u16string value;
    if (index == base) {
        value = getSyncRef();
        name = u"syncRef";
    } else if (index == base + 1) {
        value = decimal(getSyncTTL());
        name = u"syncTTL";
    }
    return value;
}

} // namespace store
