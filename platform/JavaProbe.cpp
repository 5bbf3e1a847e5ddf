// The dlopen probe for the Java virtual machine library.
#include "platform/JavaProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace platform {

bool SystemJavaProbe::loadJvm() {
    // Never closed: a loaded virtual machine library does not support being unloaded.
    if (dlopen("libjvm.so", RTLD_LAZY | RTLD_LOCAL))
        return true;
    const char *home = std::getenv("JAVA_HOME");
    if (!home || *home != '/')
        return false;
    const std::string path = std::string(home) + "/lib/server/libjvm.so";
    return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
}

} // namespace platform
