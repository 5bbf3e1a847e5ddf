// plfhost: plays the browser for one address and prints what it received, or shows and changes the
// registration it finds the client library through.
//   plfhost URL [--post FILE [--type TYPE]] [--chunk N]
//   plfhost register [LIBRARY]      without LIBRARY: show the registered protocols and filters
//   plfhost unregister [LIBRARY]    without LIBRARY: the library registered for plf
// A binding prints its transcript, any faults, an empty line and then the body. Exits 0 when the
// binding (or registration) succeeded, 1 when it failed, 2 on a bad command line.
#include "platform/Text.h"
#include "platform/WinReg.h"
#include "platform/com/Activation.h"
#include "platform/com/Registrar.h"
#include "platform/urlmon/BindHost.h"
#include "tools/StandardOutput.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace platform;

int usage() {
    std::fprintf(stderr, "usage: plfhost URL [--post FILE [--type TYPE]] [--chunk N]\n"
                         "       plfhost register [LIBRARY]\n"
                         "       plfhost unregister [LIBRARY]\n");
    return 2;
}

// The library registered for the class, if any.
std::optional<std::u16string> serverOf(const std::u16string &clsid) {
    return com::readDefaultString(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid + u"\\InprocServer32");
}

void listRegistered(const char *kind, const std::u16string &path) {
    HKEY key = 0;
    if (regOpenKey(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS)
        return;
    std::u16string name;
    for (uint32_t i = 0; regEnumKey(key, i, name) == ERROR_SUCCESS; ++i) {
        const auto clsid =
            com::readStringValue(HKEY_CLASSES_ROOT, path + u"\\" + name, u"CLSID").value_or(u"");
        const auto server = serverOf(clsid).value_or(u"(no library)");
        std::printf("%s %s %s %s\n", kind, toUtf8(name).c_str(), toUtf8(clsid).c_str(),
                    toUtf8(server).c_str());
    }
    regCloseKey(key);
}

int registration(bool unregister, std::string library) {
    if (library.empty() && unregister) {
        const auto clsid = com::readStringValue(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Handler\\plf", u"CLSID");
        const auto server = clsid ? serverOf(*clsid) : std::nullopt;
        if (!server) {
            std::fprintf(stderr, "plfhost: no library is registered for plf\n");
            return 1;
        }
        library = toUtf8(*server);
    }
    if (!library.empty()) {
        const com::RegistrationCall call = com::callRegistration(library, unregister);
        if (call.outcome != com::RegistrationCall::Done) {
            std::fprintf(stderr, "plfhost: %s: %s %s\n", library.c_str(), call.detail.c_str(),
                         call.outcome == com::RegistrationCall::Failed ? com::resultName(call.result).c_str()
                                                                       : "");
            return 1;
        }
    }
    listRegistered("handler", u"PROTOCOLS\\Handler");
    listRegistered("filter", u"PROTOCOLS\\Filter");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    const std::string first = argv[1];
    if (first == "register" || first == "unregister") {
        if (argc > 3)
            return usage();
        return registration(first == "unregister", argc == 3 ? argv[2] : "");
    }
    if (first.empty() || first[0] == '-')
        return usage();
    urlmon::BindOptions options;
    std::optional<std::string> type;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--post" && !options.postData) {
            std::ifstream file(value, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "plfhost: cannot read %s\n", value.c_str());
                return 2;
            }
            std::ostringstream bytes;
            bytes << file.rdbuf();
            options.postData = bytes.str();
        } else if (option == "--type" && !type) {
            type = value;
        } else if (option == "--chunk") {
            char *end = nullptr;
            errno = 0;
            const unsigned long chunk = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || errno || chunk == 0 || chunk > UINT32_MAX || value[0] == '-')
                return usage();
            options.chunk = static_cast<uint32_t>(chunk);
        } else {
            return usage();
        }
    }
    if (type && !options.postData)
        return usage();
    if (type)
        options.postType = toUtf16(*type);

    urlmon::BindHost host;
    const urlmon::Binding binding = host.navigate(toUtf16(first), options);
    const std::string text = binding.text() + "\n";
    if (!tools::writeAll(text.data(), text.size()) ||
        !tools::writeAll(binding.body.data(), binding.body.size())) {
        std::perror("plfhost: write");
        return 1;
    }
    return binding.ok() ? 0 : 1;
}
