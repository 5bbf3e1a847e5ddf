// Suite and version names. The old SSL suite names are known and can be selected, but are never
// negotiated: a list of them alone makes the handshake fail with SSLNegotiationErr.
#include "jni/ssl/nzjsc.h"

#include "ssl/engine/sslciph.h"

#include <cstring>

namespace fernssl {

std::uint32_t nzjscms2c(const unsigned char *name, std::size_t length) {
    if (!name)
        return 0;
    std::size_t count = 0;
    const SSLSuiteEntry *known = SSLKnownSuites(&count);
    for (std::size_t i = 0; i < count; ++i)
        if (std::strlen(known[i].name) == length && std::memcmp(known[i].name, name, length) == 0)
            return known[i].suite;
    return 0;
}

const char *nzjscmc2s(std::uint32_t suite) {
    const SSLSuiteEntry *entry = FindCipherSuite(suite);
    return entry ? entry->name : "SSL_NULL_WITH_NULL_NULL";
}

const char *nzjsnsv2s(int version) {
    switch (version) {
    case 2:
        return "SSL_Version_2_0";
    case 100:
        return "SSL_Version_3_0_With_2_0_Hello";
    case 101:
        return "SSL_Version_3_0_Only";
    case 0x300:
        return "SSL_Version_3_0";
    case 0x303:
        return "TLS_Version_1_2";
    case 0x304:
        return "TLS_Version_1_3";
    default:
        return "SSL_Version_Undetermined";
    }
}

int nzjscsc(SSLContext *context, const std::vector<std::vector<unsigned char>> &names) {
    if (!context)
        return SSLBadParameterErr;
    destroySelectedCipherList(context);
    context->hasSelectedList = true; // names that are all unknown leave nothing to offer
    for (const auto &name : names)
        if (std::uint32_t suite = nzjscms2c(name.data(), name.size()))
            if (int status = setSelectedCipherList(context, suite))
                return status;
    return 0;
}

int nzjscsrsap(SSLContext *) {
    return 0;
}

} // namespace fernssl
