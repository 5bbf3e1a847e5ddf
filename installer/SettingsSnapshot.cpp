// Reading the settings tree key by key (without recursion: a tree may be deep) and writing it back.
#include "installer/SettingsSnapshot.h"

#include "platform/WinReg.h"
#include "store/base/Exception.h"
#include "store/registry/Registry.h"

namespace installer {

namespace {

// Copies the settings tree into memory and puts it back later. The capture works through a stack
// of pending paths, relative to the root, and records a key before any of its sub-keys. The
// restore depends on that order: it deletes the present tree backwards, then creates the saved
// keys forwards, all in one transaction.
const std::u16string ROOT(store::REGISTRY_ROOT);

std::u16string full(const std::u16string &below) {
    return below.empty() ? ROOT : ROOT + u"\\" + below;
}

void check(long error, const std::u16string &path) {
    if (error != platform::ERROR_SUCCESS)
        throw store::RegistryException(store::RegistryException::SET_FAILED,
                                       u"The settings " + path + u" could not be copied");
}

} // namespace

SettingsSnapshot SettingsSnapshot::capture() {
    SettingsSnapshot snapshot;
    platform::HKEY probe;
    // A root that does not open is taken as no tree, not as an error; restoring such a snapshot
    // only deletes what is there.
    if (platform::regOpenKey(platform::HKEY_LOCAL_MACHINE, ROOT, &probe) != platform::ERROR_SUCCESS)
        return snapshot;
    platform::regCloseKey(probe);
    snapshot.present_ = true;
    // The walk goes by index and reads each value twice, so the tree must hold still until the
    // function ends.
    store::RegistryReadScope consistent;
    // The empty path is the root itself.
    std::vector<std::u16string> pending{u""};
    while (!pending.empty()) {
        Key key;
        key.path = pending.back();
        pending.pop_back();
        platform::HKEY handle;
        check(platform::regOpenKey(platform::HKEY_LOCAL_MACHINE, full(key.path), &handle), key.path);
        for (uint32_t i = 0;; ++i) {
            Value value;
            uint32_t size = 0;
            // The call without a buffer only asks for the size; the second one fills the data,
            // which is then cut to the size reported.
            long error = platform::regEnumValue(handle, i, value.name, &value.type, nullptr, &size);
            if (error == platform::ERROR_NO_MORE_ITEMS)
                break;
            check(error, key.path);
            value.data.resize(size);
            error = platform::regEnumValue(handle, i, value.name, &value.type, value.data.data(), &size);
            check(error, key.path);
            value.data.resize(size);
            key.values.push_back(std::move(value));
        }
        for (uint32_t i = 0;; ++i) {
            std::u16string name;
            const long error = platform::regEnumKey(handle, i, name);
            if (error == platform::ERROR_NO_MORE_ITEMS)
                break;
            check(error, key.path);
            // A key directly below the root gets no leading backslash, because full adds that
            // separator: "Log", not "\Log".
            pending.push_back(key.path.empty() ? name : key.path + u"\\" + name);
        }
        platform::regCloseKey(handle);
        snapshot.keys_.push_back(std::move(key));
    }
    return snapshot;
}

void SettingsSnapshot::restore() const {
    // What is there now goes first, children before their parents (a key with sub-keys cannot be
    // deleted): every call succeeds, as a failed call would undo the whole transaction.
    const SettingsSnapshot current = capture();
    store::RegistryTransaction transaction;
    // Keys captured as root, B, A are deleted as A, B, root.
    for (auto key = current.keys_.rbegin(); key != current.keys_.rend(); ++key)
        check(platform::regDeleteKey(platform::HKEY_LOCAL_MACHINE, full(key->path)), key->path);
    for (const Key &key : present_ ? keys_ : std::vector<Key>{}) {
        platform::HKEY handle;
        check(platform::regCreateKey(platform::HKEY_LOCAL_MACHINE, full(key.path), false, &handle, nullptr),
              key.path);
        for (const Value &value : key.values) {
            const long error = platform::regSetValue(handle, value.name, value.type, value.data.data(),
                                                     static_cast<uint32_t>(value.data.size()));
            if (error != platform::ERROR_SUCCESS) {
                // Closed here because check throws on an error and the close below would not be
                // reached.
                platform::regCloseKey(handle);
                check(error, key.path);
            }
        }
        platform::regCloseKey(handle);
    }
    // An exception from check leaves before this line, so the transaction ends uncommitted.
    transaction.commit();
}

} // namespace installer
