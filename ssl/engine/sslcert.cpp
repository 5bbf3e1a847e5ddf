// Certificate nodes: made from DER, released with their parsed forms unless borrowed.
#include "ssl/engine/sslctx.h"

#include <cstring>
#include <new>

// On failure the caller gets a null node. Outside the shared mode that includes DER that does not
// parse. The new node's next is null; linking it is left to the caller.
int SSLNewCertNode(const unsigned char *der, std::uint32_t length, std::uint32_t trustMark, bool sharedMode,
                   SSLCertNode **node) {
    if (!node || !der || !length)
        return SSLBadParameterErr;
    *node = nullptr;
    auto *fresh = new (std::nothrow) SSLCertNode{};
    if (!fresh || AllocateBuffer(&fresh->der, length)) {
        delete fresh;
        return SSLMemoryErr;
    }
    std::memcpy(fresh->der.data, der, length);
    fresh->trustMark = trustMark;
    if (!sharedMode) {
        fresh->parsed = new (std::nothrow) X509Certificate{};
        int status = fresh->parsed ? X509ParseCertificateData(&fresh->der, fresh->parsed) : SSLMemoryErr;
        if (status) {
            // The list function also releases a partly parsed certificate. It frees just this
            // node, as next is still null.
            SSLFreeCertNodes(&fresh);
            return status;
        }
    }
    *node = fresh;
    return 0;
}

void SSLFreeCertNodes(SSLCertNode **list) {
    if (!list)
        return;
    for (SSLCertNode *node = *list; node;) {
        // Read before the node is deleted, because the link goes with it.
        SSLCertNode *next = node->next;
        if (!node->borrowed) {
            if (node->parsed) {
                X509FreeCertificate(node->parsed);
                delete node->parsed;
            }
            FreeBuffer(&node->der);
        }
        delete node;
        node = next;
    }
    *list = nullptr;
}
