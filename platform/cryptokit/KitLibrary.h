// What the kit's algorithm and key objects share: the private OpenSSL library context (default and
// legacy providers, so single DES and RC4 work without switching the legacy provider on for the
// whole process), wiped byte buffers and the key object's record.
#pragma once

#include "platform/cryptokit/CryptoKit.h"

#include <openssl/evp.h>

#include <vector>

namespace platform::kit {

// The kit's library context, made on first use and kept for the process.
OSSL_LIB_CTX *libraryContext();

// A Diffie-Hellman group as OpenSSL domain parameters of the given library context (null: the
// default one), for the caller to free; null when OpenSSL does not take it.
EVP_PKEY *dhGroupKey(OSSL_LIB_CTX *library, const A_DH_KEY_AGREE_PARAMS &group);

// Bytes that are wiped before their memory is released: keys, IVs, key encodings.
class SecretBytes {
public:
    SecretBytes() = default;
    SecretBytes(const unsigned char *data, std::size_t len) : bytes_(data, data + len) {}
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes() { clear(); }

    void assign(const unsigned char *data, std::size_t len);
    void clear();
    unsigned char *data() { return bytes_.data(); }
    const unsigned char *data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace platform::kit

struct KitKey {
    B_KEY_INFO_TYPE type{};
    platform::kit::SecretBytes secret; // DES, triple-DES and RC4 keys
    EVP_PKEY *rsa = nullptr;           // RSA keys, public or private
    bool rsaPrivate = false;
    // Buffers behind the information B_GetKeyInfo hands out, made on request.
    platform::kit::SecretBytes parts[8];
    A_RSA_KEY publicInfo{};
    A_PKCS_RSA_PRIVATE_KEY privateInfo{};
    platform::kit::SecretBytes ber;
    ITEM berItem{};

    ~KitKey();
};
