// Cache records: defaults of a new record and the property view of the file list page.
#include "store/cache/FileMapping.h"

namespace store {

FileMapping::FileMapping(const std::u16string &parent, const std::u16string &name, bool create)
    : SourceRecord(parent, name, create) {
    // Defaults go only into a record that this call created; opening an existing one must not
    // overwrite its stored expiry, type or retrieved mark.
    if (isOpen() && isCreated()) {
        setTtl(0);
        setContentType(u"text/plain");
        setRetrieved(false);
        setDocType(ORDINARY);
    }
}

int FileMapping::getPropertyCount() {
    // The 4 must match the cases in getProperty, which are numbered after the base record's
    // properties.
    return SourceRecord::getPropertyCount() + 4;
}

std::u16string FileMapping::getProperty(int index, std::u16string &name) {
    int base = SourceRecord::getPropertyCount();
    if (index < base)
        return SourceRecord::getProperty(index, name);
    std::u16string value;
    // With a base count of 3, for example, index 4 becomes case 1, docType. An index past the last
    // case returns an empty value and leaves name unchanged.
    switch (index - base) {
    case 0:
        value = getContentType();
        name = u"contentType";
        break;
    case 1:
        value = decimal(getDocType());
        name = u"docType";
        break;
    case 2:
        value = isRetrieved() ? u"true" : u"false";
        name = u"retrieved";
        break;
    case 3:
        value = decimal(getTtl());
        name = u"ttl";
        break;
    }
    return value;
}

} // namespace store
