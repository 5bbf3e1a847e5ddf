// The `source` value in a record's property view.
#include "store/registry/SourceRecord.h"

#include "store/registry/Registry.h"

namespace store {

int SourceRecord::getPropertyCount() {
    return RegObj::getPropertyCount() + 1;
}

std::u16string SourceRecord::getProperty(int index, std::u16string &name) {
    int base = RegObj::getPropertyCount();
    if (index < base)
        return RegObj::getProperty(index, name);
    if (index != base)
        return u"";
    name = u"source";
    // A record without its document (half written by a program that stopped) is listed with an
    // empty source rather than ending the whole list page.
    try {
        return getSource();
    } catch (const RegistryException &e) {
        if (e.getCode() != RegistryException::GET_FAILED)
            throw;
        return u"";
    }
}

} // namespace store
