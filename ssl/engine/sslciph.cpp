// The suite table and a context's selected list. The old suites keep their names and numbers so
// Java callers can name them, but libssl does not speak them: a list of old suites alone gives no
// suite to negotiate.
#include "ssl/engine/sslciph.h"

#include "ssl/engine/sslctx.h"

#include <iterator>

namespace {

// The order matters: without a selected list, suiteStrings offers the suites to libssl in this
// order and getEnabledCipher indexes the table directly. A null libssl name keeps a suite out of
// the offer, so 11 of the 24 entries can be offered.
constexpr SSLSuiteEntry knownSuites[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256", 1, 0},
    {0x1302, "TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384", 1, 0},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256", 1, 0},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256", 0, 0},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384", 0, 0},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305", 0, 0},
    // A server's key is always RSA here, but a server elsewhere may have an ECDSA key.
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256", 0, 3},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384", 0, 3},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305", 0, 3},
    {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "DHE-RSA-AES128-GCM-SHA256", 0, 0},
    {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", "DHE-RSA-AES256-GCM-SHA384", 0, 0},
    {0x0A, "SSL_RSA_WITH_3DES_EDE_CBC_SHA", nullptr, 0, 0},
    {0x05, "SSL_RSA_WITH_RC4_128_SHA", nullptr, 0, 0},
    {0x04, "SSL_RSA_WITH_RC4_128_MD5", nullptr, 0, 0},
    {0x09, "SSL_RSA_WITH_DES_CBC_SHA", nullptr, 0, 0},
    {0x03, "SSL_RSA_EXPORT_WITH_RC4_40_MD5", nullptr, 0, 0},
    {0x08, "SSL_RSA_EXPORT_WITH_DES40_CBC_SHA", nullptr, 0, 0},
    {0x1B, "SSL_DH_anon_WITH_3DES_EDE_CBC_SHA", nullptr, 0, 1},
    {0x18, "SSL_DH_anon_WITH_RC4_128_MD5", nullptr, 0, 1},
    {0x1A, "SSL_DH_anon_WITH_DES_CBC_SHA", nullptr, 0, 1},
    {0x17, "SSL_DH_anon_EXPORT_WITH_RC4_40_MD5", nullptr, 0, 1},
    {0x19, "SSL_DH_anon_EXPORT_WITH_DES40_CBC_SHA", nullptr, 0, 1},
    {0x02, "SSL_RSA_WITH_NULL_SHA", nullptr, 0, 0},
    {0x01, "SSL_RSA_WITH_NULL_MD5", nullptr, 0, 0},
};

} // namespace

// The count pointer must not be null. The table is static, so the result is never freed.
const SSLSuiteEntry *SSLKnownSuites(std::size_t *count) {
    *count = std::size(knownSuites);
    return knownSuites;
}

// Compares the full 32 bits, so 0x11301 does not match 0x1301.
const SSLSuiteEntry *FindCipherSuite(std::uint32_t suite) {
    for (const SSLSuiteEntry &entry : knownSuites)
        if (entry.suite == suite)
            return &entry;
    return nullptr;
}

// Suites are kept in the order of the calls, and a repeated one is stored again. Old suites are
// accepted too, but if nothing else is selected, buildEngine fails with SSLNegotiationErr. An
// engine already built does not pick up later changes.
int setSelectedCipherList(SSLContext *context, std::uint32_t suite) {
    if (!context)
        return SSLBadParameterErr;
    if (!FindCipherSuite(suite))
        return SSLUnknownErr;
    // The cast loses nothing, since the suite was just found in a table of 16-bit numbers.
    context->selectedSuites.push_back(static_cast<std::uint16_t>(suite));
    context->hasSelectedList = true;
    return 0;
}

void destroySelectedCipherList(SSLContext *context) {
    context->selectedSuites.clear();
    // Must go with the clearing: an empty list with the flag still set would mean no suites at
    // all, not the default ones.
    context->hasSelectedList = false;
}

// Old suites are counted as well, so this can be more than what is offered to libssl: 24 with no
// selection.
int getEnabledCipherCount(const SSLContext *context, std::uint32_t *count) {
    if (!context || !count)
        return SSLBadParameterErr;
    *count = context->hasSelectedList ? static_cast<std::uint32_t>(context->selectedSuites.size())
                                      : static_cast<std::uint32_t>(std::size(knownSuites));
    return 0;
}

int getEnabledCipher(const SSLContext *context, std::uint32_t index, std::uint32_t *suite) {
    if (!context || !suite)
        return SSLBadParameterErr;
    std::uint32_t count = 0;
    getEnabledCipherCount(context, &count);
    // With three selected suites, indexes 0 to 2 are valid and 3 gives SSLOverflowErr.
    if (index >= count)
        return SSLOverflowErr;
    *suite = context->hasSelectedList ? context->selectedSuites[index] : knownSuites[index].suite;
    return 0;
}
