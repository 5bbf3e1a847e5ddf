// Memory hooks over malloc and free, in the shape the XML library's outside services take them.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace testsupport {

inline void *mallocHook(void *, std::size_t size) {
    return std::malloc(size);
}
inline int freeHook(void *, void *block) {
    std::free(block);
    return 1;
}

} // namespace testsupport
