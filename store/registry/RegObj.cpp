// Registry-backed records. A record opened only to be read never creates its key, so a walk over an
// entry that another program has just removed cannot bring it back as an orphan key.
#include "store/registry/RegObj.h"

#include "store/base/Exception.h"

namespace store {

RegObj::RegObj(const std::u16string &parent, const std::u16string &name, bool create) {
    open(parent, name, create);
}

RegObj::RegObj(const RegObj &other)
    : created(other.created), opened(other.opened), parentPath(other.parentPath), path(other.path),
      key(other.key) {
    opened = other.opened && key.isOpen();
}

RegObj::~RegObj() {
    close();
}

bool RegObj::isValidName(const std::u16string &name) {
    if (name.empty() || name.size() > Registry::MAX_WRITE_CHARS)
        return false;
    for (char16_t c : name)
        if (c == u'\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool RegObj::open(const std::u16string &parent, const std::u16string &name, bool create) {
    if (opened)
        return false;
    parentPath = parent;
    path = parent + u"\\" + name;
    created = false;
    if (!isValidName(name))
        return false;
    try {
        key.open(platform::HKEY_LOCAL_MACHINE, path, create);
        created = key.isCreated();
        opened = true;
        if (create)
            key.setStringValue(u"name", name);
    } catch (const RegistryException &) {
        // A key made by this call but left without its name would be a half-written record.
        if (created) {
            try {
                Registry(platform::HKEY_LOCAL_MACHINE, parentPath, false).deleteKey(name);
            } catch (const RegistryException &) {
                // Undoing is best effort: open reports its failure by returning false either way.
            }
        }
        key.close();
        opened = false;
        created = false;
    }
    return created;
}

bool RegObj::close() {
    if (!opened)
        return false;
    key.close();
    opened = false;
    return true;
}

void RegObj::requireOpen() const {
    if (!opened)
        throw RegObjException(RegObjException::NOT_OPEN, u"Reg not opened");
}

std::u16string RegObj::keyName() const {
    return path.substr(parentPath.size() + 1);
}

std::u16string RegObj::decimal(int64_t value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

void RegObj::setName(const std::u16string &name) {
    setStringValue(u"name", name);
}

std::u16string RegObj::getName() {
    return getStringValue(u"name");
}

void RegObj::setStringValue(const std::u16string &valueName, const std::u16string &value) {
    requireOpen();
    key.setStringValue(valueName, value);
}

std::u16string RegObj::getStringValue(const std::u16string &valueName) {
    requireOpen();
    std::u16string value;
    key.getStringValue(valueName, value);
    return value;
}

void RegObj::setLongValue(const std::u16string &valueName, int32_t value) {
    requireOpen();
    key.setLongValue(valueName, value);
}

int32_t RegObj::getLongValue(const std::u16string &valueName) {
    requireOpen();
    int32_t value = 0;
    key.getLongValue(valueName, value);
    return value;
}

std::optional<std::u16string> RegObj::findStringValue(const std::u16string &valueName) const {
    requireOpen();
    return key.findStringValue(valueName);
}

std::optional<int32_t> RegObj::findLongValue(const std::u16string &valueName) const {
    requireOpen();
    return key.findLongValue(valueName);
}

std::optional<uint64_t> RegObj::findQwordValue(const std::u16string &valueName) const {
    requireOpen();
    return key.findQwordValue(valueName);
}

void RegObj::setQwordValue(const std::u16string &valueName, uint64_t value) {
    requireOpen();
    key.setQwordValue(valueName, value);
}

int RegObj::getPropertyCount() {
    return 1;
}

std::u16string RegObj::getProperty(int index, std::u16string &name) {
    if (index != 0)
        return u"";
    std::u16string value = getName();
    name = u"name";
    return value;
}

Stream *RegObj::getStream() {
    requireOpen();
    return nullptr;
}

std::u16string RegObj::getPath() {
    requireOpen();
    return path;
}

void RegObj::remove() {
    requireOpen();
    // The key is deleted by the name in its own path, not by the stored `name` value, so that a
    // record whose value was lost or altered still removes exactly its own key.
    std::u16string name = keyName();
    close();
    Registry parent(platform::HKEY_LOCAL_MACHINE, parentPath, true);
    parent.deleteKey(name);
}

} // namespace store
