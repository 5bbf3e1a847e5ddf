// The kit's private OpenSSL library context and its wiped byte buffers.
#include "platform/cryptokit/KitLibrary.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <stdexcept>

namespace platform::kit {

namespace {

// Owns the context and its two providers; released at exit before OpenSSL's own clean-up, which
// was registered when the context was made.
class Library {
public:
    Library() {
        context_ = OSSL_LIB_CTX_new();
        if (context_) {
            default_ = OSSL_PROVIDER_load(context_, "default");
            // Without the legacy provider single DES and RC4 fetch nothing and their calls fail
            // with BE_ALGORITHM_INFO; everything else still works.
            legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        }
    }
    ~Library() {
        if (legacy_)
            OSSL_PROVIDER_unload(legacy_);
        if (default_)
            OSSL_PROVIDER_unload(default_);
        OSSL_LIB_CTX_free(context_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    OSSL_LIB_CTX *context() const { return context_; }

private:
    OSSL_LIB_CTX *context_ = nullptr;
    OSSL_PROVIDER *default_ = nullptr;
    OSSL_PROVIDER *legacy_ = nullptr;
};

} // namespace

OSSL_LIB_CTX *libraryContext() {
    static Library library;
    return library.context();
}

void SecretBytes::assign(const unsigned char *data, std::size_t len) {
    clear();
    bytes_.assign(data, data + len);
}

void SecretBytes::clear() {
    if (!bytes_.empty())
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

} // namespace platform::kit
