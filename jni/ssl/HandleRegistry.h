// The handles libfernssl gives Java: opaque ids, never addresses. Each id names one native object
// and its type; a lookup checks both, so an unknown, freed, forged or wrong-type id finds nothing.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace fernssl {

enum class HandleType : std::uint8_t { EncryptHolder = 1, DecryptHolder, RandomObject, SSLContext };

class HandleRegistry {
public:
    // The process's registry.
    static HandleRegistry &instance();

    // A new id for the object; ids are never reused, and 0 means no object.
    std::uint32_t add(std::shared_ptr<void> object, HandleType type);
    // The object of that id when it has that type, else null. The object stays alive while the
    // caller holds it, even if its id is removed meanwhile.
    std::shared_ptr<void> find(std::uint32_t id, HandleType type) const;
    // Drops the id when it names an object of that type; the object, or null.
    std::shared_ptr<void> remove(std::uint32_t id, HandleType type);

    template <class T> std::shared_ptr<T> get(std::uint32_t id, HandleType type) const {
        return std::static_pointer_cast<T>(find(id, type));
    }
    template <class T> std::shared_ptr<T> take(std::uint32_t id, HandleType type) {
        return std::static_pointer_cast<T>(remove(id, type));
    }

private:
    struct Entry {
        std::shared_ptr<void> object;
        HandleType type;
    };
    mutable std::mutex lock_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::uint32_t last_ = 0;
};

} // namespace fernssl
