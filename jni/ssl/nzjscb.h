// The engine's callbacks through Java: socket reads and writes through the static methods of
// TarvexSSLSocketTable, with the socket's monitor released for exactly the Java call, and the
// certificate-chain hooks of callback sets 10 and 11.
#pragma once

#include "ssl/engine/sslctx.h"

#include <jni.h>

namespace fernssl {

// Finds TarvexSSLSocketTable and its read and write methods once, from a thread that can see the
// class; -6992 when they are missing.
int nzjscbLookUp(JNIEnv *env);

int nzjscbread(SSLBuffer buffer, std::size_t *processed, void *ioRecord);
int nzjscbwrite(SSLBuffer buffer, std::size_t *processed, void *ioRecord);

// Set 10: the engine's result for a chain of at least one certificate.
int nzjscbchkcertntp(const SSLCertRecord *records, std::uint32_t trustMark, int engineResult, void *checkRef);
// Set 11: as set 10, and a chain holding none of the trusted certificates is refused.
int nzjscbchkcert(const SSLCertRecord *records, std::uint32_t trustMark, int engineResult, void *checkRef);

struct nzjscbSet {
    SSLIOFunc read;
    SSLIOFunc write;
    SSLCheckCertificateChainFunc checkChain;
};
// Callback set 10 or 11, or null for another number.
const nzjscbSet *nzjscbinit(int set);

} // namespace fernssl
