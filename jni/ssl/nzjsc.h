// The configuration lists: cipher-suite and protocol-version names both ways, and a context's
// selected suites from a list of names.
#pragma once

#include "ssl/engine/sslctx.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fernssl {

// The number of a known suite name, compared byte for byte; 0 for an unknown one.
std::uint32_t nzjscms2c(const unsigned char *name, std::size_t length);
// The name of a known suite number; "SSL_NULL_WITH_NULL_NULL" for any other.
const char *nzjscmc2s(std::uint32_t suite);
// The name of a protocol version; "SSL_Version_Undetermined" for any other.
const char *nzjsnsv2s(int version);
// Replaces the context's selected list by the known suites named, in the order given (unknown
// names are skipped, a repeated name gives the suite twice).
int nzjscsc(SSLContext *context, const std::vector<std::vector<unsigned char>> &names);
// The RSA parameters of a context: the engine takes the key exchange from the suites, so there is
// nothing to set. Returns 0 and leaves the context as it is.
int nzjscsrsap(SSLContext *context);
// Installs the built-in Diffie-Hellman group in the context through a kit object of AI_DHKeyAgree;
// a kit failure gives -6997.
int nzjscaddDHparams(SSLContext *context);
// nzjscaddDHparams, saying "nzjssi AddDHParams err" on standard output when it fails.
int nzjscsdhp(SSLContext *context);
// The built-in group's prime (big-endian) and base, and its private exponent's length.
const unsigned char *nzjscDHPrime(std::size_t *length);
inline constexpr unsigned char nzjscDHBase = 2;
inline constexpr unsigned int nzjscDHExponentBits = 256;

} // namespace fernssl
