// The kit's key objects: DES, triple-DES and RC4 key bytes, and RSA keys held as OpenSSL keys made
// from their parts or from a PKCS #8 encoding.
#include "platform/cryptokit/KitLibrary.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>
#include <new>

using platform::kit::libraryContext;
using platform::kit::SecretBytes;

namespace {

// The 4 weak and 12 semi-weak DES keys, compared without their parity bits.
const unsigned char weakDesKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1}, {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// The lowest bit of each DES key byte is parity and takes no part in the cipher, so it is masked
// off on both sides: a key of eight 0xFF bytes matches the 0xFE row. No length comes with key,
// which must point to at least 8 bytes.
bool isWeakDesKey(const unsigned char *key) {
    for (const auto &weak : weakDesKeys) {
        bool same = true;
        for (int i = 0; i < 8 && same; ++i)
            same = (key[i] & 0xFE) == (weak[i] & 0xFE);
        if (same)
            return true;
    }
    return false;
}

bool validItem(const ITEM &item) {
    return item.data && item.len > 0;
}

struct BnDeleter {
    void operator()(BIGNUM *bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// Builds an RSA key from its parts: n and e, and for a private key all CRT parts as well.
EVP_PKEY *rsaFromParts(const ITEM *const *parts, const char *const *names, int count, bool isPrivate) {
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    if (!builder)
        return nullptr;
    // The builder keeps only pointers to the pushed numbers until OSSL_PARAM_BLD_to_param copies
    // their values, so this vector has to outlive that call. Its growth moves the owning pointers,
    // not the numbers themselves.
    std::vector<Bn> numbers;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        numbers.emplace_back(BN_bin2bn(parts[i]->data, static_cast<int>(parts[i]->len), nullptr));
        ok = numbers.back() && OSSL_PARAM_BLD_push_BN(builder, names[i], numbers.back().get());
    }
    OSSL_PARAM *params = ok ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY *key = nullptr;
    if (params) {
        // The key is made in the kit's own library context and so handled by the providers loaded
        // there. key stays null when a step fails, and that null is what the callers test.
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libraryContext(), "RSA", nullptr);
        if (ctx && EVP_PKEY_fromdata_init(ctx) > 0)
            EVP_PKEY_fromdata(ctx, &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
    }
    return key;
}

const char *const publicNames[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E};
// This order is shared by the parts array B_SetKeyInfo builds, the items array B_GetKeyInfo fills
// and the buffer slots of KitKey::parts, so a change must be made in all of them. Modulus and
// public exponent stay in slots 0 and 1, which the KI_RSAPublic request uses too.
const char *const privateNames[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

int setRsaPrivateBer(KitKey *key, const ITEM *item) {
    if (!item || !validItem(*item))
        return BE_KEY_INFO;
    const unsigned char *p = item->data;
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, item->len);
    if (!info)
        return BE_KEY_INFO;
    EVP_PKEY *pkey = EVP_PKCS82PKEY_ex(info, libraryContext(), nullptr);
    PKCS8_PRIV_KEY_INFO_free(info);
    // PKCS #8 can carry other kinds of key as well, so a well-formed encoding of, say, an EC key
    // is refused here. key->rsa is set only after this test, which leaves the object empty after a
    // failure.
    if (!pkey || !EVP_PKEY_is_a(pkey, "RSA")) {
        EVP_PKEY_free(pkey);
        return BE_KEY_INFO;
    }
    key->rsa = pkey;
    key->rsaPrivate = true;
    return 0;
}

// Reads one big-number part of the key into the key's buffer slot and points item at it.
bool readPart(KitKey *key, int slot, const char *name, ITEM &item) {
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(key->rsa, name, &raw) != 1)
        return false;
    Bn bn(raw);
    // A value of zero has no bytes, so it is given one zero byte; otherwise the length is the
    // shortest that holds the value. An exponent of 65537 becomes the 3 bytes 01 00 01, highest
    // first.
    std::vector<unsigned char> bytes(BN_num_bytes(bn.get()) ? BN_num_bytes(bn.get()) : 1, 0);
    BN_bn2binpad(bn.get(), bytes.data(), static_cast<int>(bytes.size()));
    key->parts[slot].assign(bytes.data(), bytes.size());
    // A plain vector does not wipe itself as SecretBytes does, so this copy of a possibly private
    // number is cleared by hand.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    item.data = key->parts[slot].data();
    item.len = static_cast<unsigned int>(key->parts[slot].size());
    return true;
}

} // namespace

KitKey::~KitKey() {
    EVP_PKEY_free(rsa);
}

int B_CreateKeyObject(B_KEY_OBJ *key) {
    if (!key)
        return BE_BAD_ARGUMENT;
    *key = new (std::nothrow) KitKey;
    return *key ? 0 : BE_ALLOC;
}

int B_DestroyKeyObject(B_KEY_OBJ *key) {
    if (!key)
        return BE_BAD_ARGUMENT;
    // This also ends the life of what B_GetKeyInfo returned for the key, as those pointers lead
    // into the object. Deleting null does nothing, so a second call through the same variable just
    // returns 0.
    delete *key;
    *key = nullptr;
    return 0;
}

// The type alone decides how info is read: raw key bytes without a length, an ITEM or an RSA
// structure. The caller must match the two, as a mismatch cannot be detected here.
int B_SetKeyInfo(B_KEY_OBJ key, B_KEY_INFO_TYPE infoType, const void *info) {
    if (!key || !info)
        return BE_BAD_ARGUMENT;
    if (!key->secret.empty() || key->rsa)
        return BE_KEY_INFO; // a key object takes its information once
    switch (infoType) {
    case KI_DES8Strong:
        // The check runs before anything is stored, so after BE_WEAK_KEY the object is still empty
        // and can take another key.
        if (isWeakDesKey(static_cast<const unsigned char *>(info)))
            return BE_WEAK_KEY;
        [[fallthrough]];
    case KI_DES8:
        key->secret.assign(static_cast<const unsigned char *>(info), 8);
        break;
    case KI_24Byte:
        key->secret.assign(static_cast<const unsigned char *>(info), 24);
        break;
    case KI_Item: {
        const ITEM *item = static_cast<const ITEM *>(info);
        if (!validItem(*item))
            return BE_KEY_INFO;
        key->secret.assign(item->data, item->len);
        break;
    }
    case KI_RSAPublic: {
        const A_RSA_KEY *rsa = static_cast<const A_RSA_KEY *>(info);
        if (!validItem(rsa->modulus) || !validItem(rsa->exponent))
            return BE_KEY_INFO;
        const ITEM *parts[] = {&rsa->modulus, &rsa->exponent};
        key->rsa = rsaFromParts(parts, publicNames, 2, false);
        if (!key->rsa)
            return BE_KEY_INFO;
        break;
    }
    case KI_PKCS_RSAPrivate: {
        const A_PKCS_RSA_PRIVATE_KEY *rsa = static_cast<const A_PKCS_RSA_PRIVATE_KEY *>(info);
        const ITEM *parts[] = {&rsa->modulus,          &rsa->publicExponent, &rsa->privateExponent,
                               &rsa->prime[0],         &rsa->prime[1],       &rsa->primeExponent[0],
                               &rsa->primeExponent[1], &rsa->coefficient};
        for (const ITEM *part : parts)
            if (!validItem(*part))
                return BE_KEY_INFO;
        key->rsa = rsaFromParts(parts, privateNames, 8, true);
        if (!key->rsa)
            return BE_KEY_INFO;
        key->rsaPrivate = true;
        break;
    }
    case KI_PKCS_RSAPrivateBER: {
        int status = setRsaPrivateBer(key, static_cast<const ITEM *>(info));
        if (status)
            return status;
        break;
    }
    default:
        return BE_KEY_INFO;
    }
    key->type = infoType;
    return 0;
}

// Hands out pointers into the key object, not copies: the caller must not free them, and they
// serve only until the key is destroyed or a later request refills the same buffer.
int B_GetKeyInfo(void **info, B_KEY_OBJ key, B_KEY_INFO_TYPE infoType) {
    if (!info || !key)
        return BE_BAD_ARGUMENT;
    *info = nullptr;
    switch (infoType) {
    case KI_RSAPublic:
        // A private key answers this as well, since it holds the same modulus and public exponent.
        if (!key->rsa || !readPart(key, 0, OSSL_PKEY_PARAM_RSA_N, key->publicInfo.modulus) ||
            !readPart(key, 1, OSSL_PKEY_PARAM_RSA_E, key->publicInfo.exponent))
            return BE_KEY_INFO;
        *info = &key->publicInfo;
        return 0;
    case KI_PKCS_RSAPrivate: {
        if (!key->rsa || !key->rsaPrivate)
            return BE_KEY_INFO;
        A_PKCS_RSA_PRIVATE_KEY &p = key->privateInfo;
        ITEM *items[] = {&p.modulus,  &p.publicExponent,   &p.privateExponent,  &p.prime[0],
                         &p.prime[1], &p.primeExponent[0], &p.primeExponent[1], &p.coefficient};
        for (int i = 0; i < 8; ++i)
            if (!readPart(key, i, privateNames[i], *items[i]))
                return BE_KEY_INFO;
        *info = &p;
        return 0;
    }
    case KI_PKCS_RSAPrivateBER: {
        if (!key->rsa || !key->rsaPrivate)
            return BE_KEY_INFO;
        PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(key->rsa);
        // With der null, i2d allocates the output itself. It holds the whole private key, so it is
        // cleared as it is freed, once ber has its own copy.
        unsigned char *der = nullptr;
        int len = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : -1;
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (len <= 0)
            return BE_KEY_INFO;
        key->ber.assign(der, static_cast<std::size_t>(len));
        OPENSSL_clear_free(der, static_cast<std::size_t>(len));
        key->berItem.data = key->ber.data();
        key->berItem.len = static_cast<unsigned int>(key->ber.size());
        *info = &key->berItem;
        return 0;
    }
    case KI_DES8:
    case KI_DES8Strong:
    case KI_24Byte:
        // The bytes go out without a length, so the request must name the type they were set with:
        // a key set as KI_DES8 is refused as KI_24Byte and also as KI_DES8Strong.
        if (key->secret.empty() || key->type != infoType)
            return BE_KEY_INFO;
        *info = key->secret.data();
        return 0;
    case KI_Item:
        // The ITEM carries the length, so a secret set under any type can be read this way; one
        // set as KI_24Byte gives len 24.
        if (key->secret.empty())
            return BE_KEY_INFO;
        key->berItem.data = key->secret.data();
        key->berItem.len = static_cast<unsigned int>(key->secret.size());
        *info = &key->berItem;
        return 0;
    }
    return BE_KEY_INFO;
}
