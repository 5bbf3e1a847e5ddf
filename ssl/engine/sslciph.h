// The cipher suites and protocol versions the engine knows: the old suite names Java callers still
// use (never negotiated), the TLS 1.2 and 1.3 suites libssl speaks, and a context's selected list.
#pragma once

#include <cstddef>
#include <cstdint>

struct SSLContext;

struct SSLSuiteEntry {
    std::uint16_t suite;    // the suite's number on the wire
    const char *name;       // the name Java uses
    const char *libsslName; // null for the old suites, which are never negotiated
    std::uint8_t tls13;     // 1 for a TLS 1.3 suite
    std::uint8_t kind;      // 0 RSA key exchange, 1 anonymous Diffie-Hellman, 3 neither
};

// Protocol versions: 0 undetermined (TLS 1.2 or 1.3), 100 (taken as 0), 0x303 and 0x304 one of
// them only. 2, 101 and 0x300 name protocols that are not spoken.
enum : int {
    SSLProtocolUndetermined = 0,
    SSLProtocolSSL2 = 2,
    SSLProtocolSSL3With2Hello = 100,
    SSLProtocolSSL3Only = 101,
    SSLProtocolSSL3 = 0x300,
    SSLProtocolTLS12 = 0x303,
    SSLProtocolTLS13 = 0x304,
};

// The known suites in their default order of preference: the TLS suites, then the old ones.
const SSLSuiteEntry *SSLKnownSuites(std::size_t *count);
// The known suite of that number, or null.
const SSLSuiteEntry *FindCipherSuite(std::uint32_t suite);

// Appends a known suite to the context's selected list (-6997 for an unknown one).
int setSelectedCipherList(SSLContext *context, std::uint32_t suite);
// Empties the selected list; the context offers the default suites again.
void destroySelectedCipherList(SSLContext *context);
// The selected count when a list was selected, else the known count.
int getEnabledCipherCount(const SSLContext *context, std::uint32_t *count);
// The suite at a 0-based index of that list; -6998 past its end, -6981 for no context.
int getEnabledCipher(const SSLContext *context, std::uint32_t index, std::uint32_t *suite);
