// The engine's lock, one for the process.
#include "browser/common/EngineLock.h"

namespace browser {

std::unique_lock<std::recursive_mutex> lockEngine() {
    static std::recursive_mutex engine;
    return std::unique_lock<std::recursive_mutex>(engine);
}

} // namespace browser
