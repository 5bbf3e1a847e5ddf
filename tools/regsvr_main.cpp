// regsvr [-u] LIBRARY: loads an in-process server library by its path and calls its registration
// entry point (DllRegisterServer, or DllUnregisterServer with -u), as the system's registration
// program does at installation and removal. Exits 0 when done, 2 on a bad command line, 3 when the
// library cannot be loaded, 4 when it lacks the entry point, 5 when the entry point failed.
#include "platform/com/Activation.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    using platform::com::RegistrationCall;
    bool unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 && !unregister && library.empty()) {
            unregister = true;
        } else if (argv[i][0] == '-' || !library.empty()) {
            library.clear();
            break;
        } else {
            library = argv[i];
        }
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: regsvr [-u] LIBRARY\n");
        return 2;
    }
    const RegistrationCall call = platform::com::callRegistration(library, unregister);
    switch (call.outcome) {
    case RegistrationCall::CannotLoad:
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library.c_str(), call.detail.c_str());
        return 3;
    case RegistrationCall::NoEntryPoint:
        std::fprintf(stderr, "regsvr: %s has no entry point %s\n", library.c_str(), call.detail.c_str());
        return 4;
    case RegistrationCall::Failed:
        std::fprintf(stderr, "regsvr: %s in %s failed: %s\n", call.detail.c_str(), library.c_str(),
                     platform::com::resultName(call.result).c_str());
        return 5;
    case RegistrationCall::Done:
        break;
    }
    std::printf("%s in %s succeeded.\n", call.detail.c_str(), library.c_str());
    return 0;
}
