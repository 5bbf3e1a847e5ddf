// The process-wide table of the native objects Java holds by id.
#include "jni/ssl/HandleRegistry.h"

namespace fernssl {

HandleRegistry &HandleRegistry::instance() {
    static HandleRegistry registry;
    return registry;
}

std::uint32_t HandleRegistry::add(std::shared_ptr<void> object, HandleType type) {
    if (!object)
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    // A reused id could make a stale Java handle reach a newer object; after 2^32 - 1 handles
    // the registry takes no more.
    if (last_ == UINT32_MAX)
        return 0;
    entries_.emplace(++last_, Entry{std::move(object), type});
    return last_;
}

std::shared_ptr<void> HandleRegistry::find(std::uint32_t id, HandleType type) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.type == type ? it->second.object : nullptr;
}

std::shared_ptr<void> HandleRegistry::remove(std::uint32_t id, HandleType type) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.type != type)
        return nullptr;
    std::shared_ptr<void> object = std::move(it->second.object);
    entries_.erase(it);
    return object;
}

} // namespace fernssl
