// A copy of the settings tree (every key and value below the client's registry root) taken before an
// install changes it, so that an install that fails can put the previous installation's records
// (its applications, posts and cached documents) back as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace installer {

class SettingsSnapshot {
public:
    // Reads the whole tree as it is now; a tree that does not exist is recorded as absent.
    static SettingsSnapshot capture();
    // Replaces the tree by the recorded one (or removes it when it was absent), in one registry
    // transaction. Throws RegistryException when it cannot.
    void restore() const;

private:
    struct Value {
        std::u16string name;
        uint32_t type = 0;
        std::vector<uint8_t> data;
    };
    struct Key {
        std::u16string path; // below the root; empty for the root itself
        std::vector<Value> values;
    };

    bool present_ = false;
    std::vector<Key> keys_; // parents before their children
};

} // namespace installer
