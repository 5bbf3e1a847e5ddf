// regsvr [-u] LIBRARY: loads an in-process server library by its path and calls its registration
// entry point (DllRegisterServer, or DllUnregisterServer with -u), as the system's registration
// program does at installation and removal.
#include "platform/com/Activation.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: regsvr [-u] LIBRARY\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    bool unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 && !unregister && library.empty())
            unregister = true;
        else if (argv[i][0] == '-' || !library.empty())
            return usage();
        else
            library = argv[i];
    }
    if (library.empty())
        return usage();
    // A path without a slash would make the loader search its own folders instead of naming a file.
    if (library.find('/') == std::string::npos)
        library = "./" + library;

    std::string error;
    const platform::com::ServerLibrary *server = platform::com::ServerLibrary::load(library, error);
    if (!server) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library.c_str(), error.c_str());
        return 3;
    }
    const char *name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<platform::com::DllRegisterServerFn>(server->entry(name));
    if (!entry) {
        std::fprintf(stderr, "regsvr: %s has no entry point %s\n", library.c_str(), name);
        return 4;
    }
    const platform::com::HRESULT hr = entry();
    if (platform::com::FAILED(hr)) {
        std::fprintf(stderr, "regsvr: %s in %s failed: %s\n", name, library.c_str(),
                     platform::com::resultName(hr).c_str());
        return 5;
    }
    std::printf("%s in %s succeeded.\n", name, library.c_str());
    return 0;
}
