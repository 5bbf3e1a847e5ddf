// Completion and verification of certificate chains, the certificate hooks, and the name and
// extension readers. Besides names and signatures, verification checks every certificate's
// validity and that each issuer is an authority allowed to sign certificates at that depth.
#include "ssl/engine/sslx509.h"

#include "ssl/certs/pkcs.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The parsed forms of a chain's nodes: a node's own, or in the shared mode one parsed for the
// duration of the step and released with this object.
class ParsedForms {
public:
    // The map holds the certificates this object parsed itself. A form that came from node->parsed
    // is never entered here, so it is not freed twice.
    ~ParsedForms() {
        for (auto &entry : made_)
            X509FreeCertificate(entry.second.get());
    }
    // The node's parsed form, or null with status set.
    const X509Certificate *of(const SSLCertNode *node, int *status) {
        *status = 0;
        // A node that already carries its parsed form needs no work, and that form stays owned by
        // whoever made it.
        if (node->parsed)
            return node->parsed;
        // The key is the address of the DER bytes, not their content. A borrowed node in the peer
        // chain points at the same bytes as its trusted original, so both find one parsed form.
        auto found = made_.find(node->der.data);
        if (found != made_.end())
            return found->second.get();
        auto parsed = std::make_unique<X509Certificate>();
        *status = X509ParseCertificateData(&node->der, parsed.get());
        // A failed parse may have filled part of the record, so the record is released before the
        // null return. Nothing is cached, and the next call for this node parses again.
        if (*status) {
            X509FreeCertificate(parsed.get());
            return nullptr;
        }
        // The map owns each record through a pointer, so the address returned here stays valid
        // when later insertions rehash the map. It ends with this object, which is why callers
        // keep one ParsedForms for their whole run.
        return made_.emplace(node->der.data, std::move(parsed)).first->second.get();
    }

private:
    // Keyed by the address of the DER bytes, which must stay in place while this object is in use.
    std::unordered_map<const unsigned char *, std::unique_ptr<X509Certificate>> made_;
};

// The lengths are compared first, so memcmp never reads past the shorter certificate.
bool sameDer(const SSLCertNode *a, const SSLCertNode *b) {
    return a->der.length == b->der.length && std::memcmp(a->der.data, b->der.data, a->der.length) == 0;
}

// The attribute SEQUENCEs of a name, in order, with the index of their relative name.
template <class Visit> int forEachAttribute(const X509Certificate *certificate, Visit visit) {
    // A visitor returns true to stop the walk, which gives 0, and false to go on. A walk nobody
    // stopped ends in X509DataNotFoundErr, which the counting caller takes as its normal end.
    if (!certificate || !certificate->subject)
        return SSLBadParameterErr;
    // This counts relative names, not attributes. For a subject of {C}, {O, OU}, {CN} the visitor
    // sees the indexes 0, 1, 1, 2.
    std::uint32_t rdnIndex = 0;
    for (const ASNElement *rdn = certificate->subject->firstChild; rdn; rdn = rdn->nextSibling, ++rdnIndex)
        for (const ASNElement *attribute = rdn->firstChild; attribute; attribute = attribute->nextSibling)
            if (visit(attribute, rdnIndex))
                return 0;
    return X509DataNotFoundErr;
}

// Child 1 is the attribute's type and child 2 its value, as ASNAccessElement counts from 1. The
// field gets a pointer to the value's bytes and not a copy, so it must not be used after those
// bytes are released.
int readAttribute(const ASNElement *attribute, std::uint32_t rdnIndex, SSLDNField *field) {
    const ASNElement *value = ASNAccessElement(attribute, 2);
    if (!value)
        return ASN_ERR_MALFORMED;
    // A type that cannot be mapped is no error: the value is still returned, with 0 as its type.
    std::uint32_t oid = 0;
    if (ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(attribute, 1), &oid))
        oid = 0;
    *field = SSLDNField{oid, rdnIndex, ASNRealType(value), value->contents.data, value->contents.length};
    return 0;
}

// An extension is its OID, an optional critical BOOLEAN (DER leaves out FALSE) and the OCTET STRING.
int readExtension(const ASNElement *ext, SSLExtension *out) {
    // The second child decides the layout: if it is a BOOLEAN, it is the critical flag and the
    // value is the third child. Otherwise the flag was left out and the second child is the value
    // itself.
    const ASNElement *second = ASNAccessElement(ext, 2);
    if (!second)
        return ASN_ERR_MALFORMED;
    const ASNElement *value = second;
    std::uint32_t critical = 0;
    if (ASNRealType(second) == ASN_BOOLEAN) {
        value = ASNAccessElement(ext, 3);
        if (!value)
            return ASN_ERR_MALFORMED;
        // Any nonzero first byte counts as true, and a BOOLEAN without contents counts as false.
        critical = second->contents.length && second->contents.data[0] ? 1 : 0;
    }
    std::uint32_t oid = 0;
    if (ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(ext, 1), &oid))
        oid = 0;
    *out = SSLExtension{oid, critical, value->contents.data, value->contents.length};
    return 0;
}

// What an issuer's basicConstraints and keyUsage allow.
struct Authority {
    // Stays false when the certificate has extensions but no basicConstraints among them:
    // authority must be stated.
    bool isCa = false;
    // Starts true because a certificate without keyUsage does not restrict its key.
    bool mayCertify = true;
    bool pathLimited = false;
    // Has a meaning only while pathLimited is true. A limit of 0 is a real limit, so it cannot
    // stand for "none".
    std::uint32_t pathLength = 0;
};

// Collects what the issuer's own extensions say and judges nothing: X509VerifyCertChain compares
// the result with the issuer's place in the chain. A nonzero return means that basicConstraints
// could not be parsed.
int readAuthority(const X509Certificate *cert, Authority *authority) {
    *authority = Authority{};
    SSLExtension ext{};
    if (!cert->extensions) {
        // A version 1 certificate is an authority only as a self-signed root.
        authority->isCa = X509CompareDN(cert->subject, cert->issuer) == 0;
        return 0;
    }
    if (SSLExtractExtension(cert, OID_BASIC_CONSTRAINTS, &ext) == 0) {
        // The extension's value is itself an encoded SEQUENCE, so it needs a parse of its own and
        // a temporary tree.
        ASNElement *tree = nullptr;
        ASNAllocateElement(&tree);
        ASNBuffer in{ext.length, const_cast<unsigned char *>(ext.value), 0};
        int status = ASNParseBER(&in, tree);
        if (!status && ASNRealType(tree) == ASN_SEQUENCE) {
            const ASNElement *item = tree->firstChild;
            // Both members of the SEQUENCE are optional, so the walk moves on only after a BOOLEAN
            // was really there. An empty SEQUENCE leaves isCa false and sets no limit.
            if (item && ASNRealType(item) == ASN_BOOLEAN) {
                authority->isCa = item->contents.length && item->contents.data[0];
                item = item->nextSibling;
            }
            if (item && ASNRealType(item) == ASN_INTEGER)
                authority->pathLimited = ASNINTEGERToUint32(item, &authority->pathLength) == 0;
        }
        // The tree is freed before the status is looked at, so a failed parse releases it too.
        // Only plain values were taken from it.
        ASNFreeElement(tree);
        if (status)
            return X509CertChainInvalidErr;
    }
    // The value is an encoded BIT STRING: tag 03, length, number of unused bits, then the flags,
    // with keyCertSign as 0x04 in the first flag byte. For example 03 02 01 06 permits signing
    // certificates, while 03 02 05 A0 does not, because A0 & 04 is 0. Fewer than four bytes count
    // as no permission.
    if (SSLExtractExtension(cert, OID_KEY_USAGE, &ext) == 0)
        authority->mayCertify = ext.length >= 4 && ext.value[0] == 0x03 && (ext.value[3] & 0x04);
    return 0;
}

// The value serves only to recognise MD5. Whether the signature itself holds is decided by
// PKCSCheckSignature afterwards.
std::uint32_t signatureAlgorithm(const X509Certificate *cert) {
    std::uint32_t algorithm = 0;
    PKCSSignatureAlgorithm(cert->certificate, &algorithm);
    return algorithm;
}

} // namespace

// The chain is kept top first and grows at its head: each round takes the top certificate, looks
// for a trusted one whose subject is the top's issuer, and puts a copy in front. With a trusted
// root and a peer chain of inter, leaf, round one gives root, inter, leaf and round two stops at
// the self-signed root.
int SSLCompleteCertificateChain(SSLContext *context) {
    if (!context)
        return SSLBadParameterErr;
    ParsedForms forms;
    int status = 0;
    for (int added = 0; context->peerChain && added < SSLMaxChainCompletion; ++added) {
        const X509Certificate *top = forms.of(context->peerChain, &status);
        if (!top)
            return status;
        status = X509CompareDN(top->subject, top->issuer);
        if (status == 0)
            break; // self-signed: the chain is as complete as it gets
        if (status != ASN_ERR_NAMES_DIFFER)
            return status;
        // The first trusted certificate with the right name is taken. Only names are compared
        // here; signatures, authority and validity are left to X509VerifyCertChain.
        const SSLCertNode *issuer = nullptr;
        for (const SSLCertNode *trusted = context->trustedList; trusted && !issuer; trusted = trusted->next) {
            const X509Certificate *candidate = forms.of(trusted, &status);
            // A trusted certificate that cannot be parsed ends the completion with an error if the
            // search reaches it before finding a match.
            if (!candidate)
                return status;
            status = X509CompareDN(candidate->subject, top->issuer);
            if (status == 0)
                issuer = trusted;
            else if (status != ASN_ERR_NAMES_DIFFER)
                return status;
        }
        status = 0;
        // A missing issuer is not an error at this point. The chain stays as it is and
        // X509VerifyCertChain reports it as incomplete.
        if (!issuer)
            break;
        // An issuer that is already in the chain means that authorities certify each other.
        // Without this test A and B would be added in turn until the limit on rounds was reached.
        bool repeated = false;
        for (const SSLCertNode *node = context->peerChain; node && !repeated; node = node->next)
            repeated = sameDer(node, issuer);
        if (repeated)
            break;
        // The nothrow form turns a failed allocation into SSLMemoryErr. The new node only borrows
        // the trusted node's bytes and parsed form, marked by the final 1, so the trusted node
        // must outlive it.
        auto *copy = new (std::nothrow) SSLCertNode{};
        if (!copy)
            return SSLMemoryErr;
        *copy = SSLCertNode{context->peerChain, ASNBuffer{issuer->der.length, issuer->der.data, 0},
                            issuer->trustMark, issuer->parsed, 1};
        context->peerChain = copy;
    }
    // Certificates the peer sent may be trusted themselves. They are recognised by identical
    // bytes, not by name, and take over the trust mark, which later spares them the signature
    // check. Nodes that already have a mark keep it.
    for (SSLCertNode *node = context->peerChain; node; node = node->next)
        for (const SSLCertNode *trusted = context->trustedList; trusted && !node->trustMark;
             trusted = trusted->next)
            if (sameDer(node, trusted))
                node->trustMark = trusted->trustMark;
    return 0;
}

// Expects the issuer in front of what it issued, so certs[i - 1] must have issued certs[i]. Errors
// of names, authority and signatures are returned at once, then expiry, and incompleteness last,
// so X509CertChainIncompleteErr means that the other checks passed.
int X509VerifyCertChain(SSLCertNode *chain, SSLContext *context) {
    if (!context)
        return ASN_ERR_ARGUMENT;
    if (!chain)
        return X509CertChainInvalidErr;
    std::uint32_t now = 0;
    // The context's clock takes precedence over the system's, and its error ends the verification
    // before any certificate is looked at.
    if (context->timeFunc) {
        int status = context->timeFunc(&now, context->timeRef);
        if (status)
            return status;
    } else {
        now = static_cast<std::uint32_t>(std::time(nullptr));
    }
    ParsedForms forms;
    std::vector<const SSLCertNode *> nodes;
    std::vector<const X509Certificate *> certs;
    // All certificates are parsed before the first check, so an unreadable one anywhere in the
    // chain is reported ahead of every other finding about it.
    for (const SSLCertNode *node = chain; node; node = node->next) {
        int status = 0;
        const X509Certificate *cert = forms.of(node, &status);
        if (!cert)
            return status;
        nodes.push_back(node);
        certs.push_back(cert);
    }

    // A top that names another issuer is only noted here, so that more serious findings further
    // down are not hidden by it. A trust mark on such a top does not make the chain complete.
    bool incomplete = false;
    int status = X509CompareDN(certs[0]->subject, certs[0]->issuer);
    if (status == 0) {
        // A self-signed top has to verify with its own key, unless it is trusted, in which case
        // its signature is not checked.
        if (!nodes[0]->trustMark && (status = PKCSCheckSignature(certs[0]->certificate, certs[0]->publicKey)))
            return status;
    } else if (status == ASN_ERR_NAMES_DIFFER) {
        incomplete = true;
    } else {
        return status;
    }
    std::size_t n = certs.size();
    for (std::size_t i = 1; i < n; ++i) {
        const X509Certificate *issuer = certs[i - 1];
        status = X509CompareDN(certs[i]->issuer, issuer->subject);
        // Two neighbours whose names do not fit make the chain invalid. Other errors from the
        // comparison are passed on as they are.
        if (status)
            return status == ASN_ERR_NAMES_DIFFER ? X509CertChainInvalidErr : status;
        // Only an authority whose key may sign certificates issues one, and no deeper than its
        // path length allows (self-issued certificates below it do not count).
        Authority authority;
        if ((status = readAuthority(issuer, &authority)))
            return status;
        if (!authority.isCa || !authority.mayCertify)
            return X509CertChainInvalidErr;
        // The last certificate is left out of the count. In root, inter, leaf the root has one
        // authority below it, so its limit must be at least 1, while inter has none below it and
        // passes with a limit of 0.
        if (authority.pathLimited) {
            std::uint32_t below = 0;
            for (std::size_t j = i; j + 1 < n; ++j)
                below += X509CompareDN(certs[j]->subject, certs[j]->issuer) != 0;
            if (below > authority.pathLength)
                return X509CertChainInvalidErr;
        }
        // A trust mark spares a certificate the MD5 and signature checks only. Its issuer's name
        // and authority were already checked above, and its validity is checked below.
        if (!nodes[i]->trustMark) {
            // MD5 signatures can be forged; below a trusted certificate they are not accepted.
            if (signatureAlgorithm(certs[i]) == OID_MD5_WITH_RSA)
                return X509CertChainInvalidErr;
            if ((status = PKCSCheckSignature(certs[i]->certificate, issuer->publicKey)))
                return status;
        }
    }
    // Both ends of the validity period are included, and trusted certificates are not exempt.
    for (const X509Certificate *cert : certs)
        if (now < cert->notBefore || now > cert->notAfter)
            return X509CertExpiredErr;
    return incomplete ? X509CertChainIncompleteErr : 0;
}

// Two kinds of hook exist, and checkCertificateFunc wins if both are set. It can only add a
// refusal to a chain the engine accepted, whereas checkCertificateChainFunc gets the engine's
// result and its answer replaces it.
int SSLCallCertificateCallback(int engineResult, SSLContext *context) {
    if (!context)
        return SSLBadParameterErr;
    if (context->checkCertificateFunc) {
        if (engineResult)
            return engineResult;
        // Each entry holds the length and address of a node's DER, top first. The array lives only
        // until the hook returns.
        std::vector<ASNBuffer> ders;
        for (const SSLCertNode *node = context->peerChain; node; node = node->next)
            ders.push_back(node->der);
        return context->checkCertificateFunc(static_cast<int>(ders.size()), ders.data(),
                                             context->checkCertificateRef);
    }
    if (!context->checkCertificateChainFunc)
        return engineResult;
    ParsedForms forms;
    std::vector<SSLCertRecord> records;
    std::uint32_t trustMark = 0;
    for (const SSLCertNode *node = context->peerChain; node; node = node->next) {
        // The parse status is not passed on: a certificate that cannot be parsed still gets its
        // record, with a null parsed form.
        int status = 0;
        const X509Certificate *parsed = forms.of(node, &status);
        records.push_back(SSLCertRecord{nullptr, node->der.length, node->der.data, node->trustMark, parsed});
        // Later marks overwrite earlier ones, so the hook gets the mark nearest the peer's own
        // certificate. A root marked 1 above an intermediate marked 2 gives 2.
        if (node->trustMark)
            trustMark = node->trustMark;
    }
    // The links are set after the last push_back, because a growing vector moves its records and
    // would leave earlier links dangling.
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
        records[i].next = &records[i + 1];
    int result = context->checkCertificateChainFunc(records.empty() ? nullptr : records.data(), trustMark,
                                                    engineResult, context->checkCertificateRef);
    // The accept code becomes 0 and any other answer is returned unchanged, so a hook that returns
    // 0 also accepts, even if the engine had found an error.
    return result == SSLCertificateHookAccept ? 0 : result;
}

int SSLExtractSubjectDNField(const X509Certificate *certificate, std::uint32_t oidValue, SSLDNField *field) {
    if (!field)
        return SSLBadParameterErr;
    int status = 0;
    // Two results are kept apart: found tells whether the walk reached a match, status whether
    // that match could be read. The first attribute of the type wins.
    int found = forEachAttribute(certificate, [&](const ASNElement *attribute, std::uint32_t rdnIndex) {
        std::uint32_t oid = 0;
        // An attribute whose type cannot be mapped is skipped, so asking for type 0 does not find
        // it.
        if (ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(attribute, 1), &oid) || oid != oidValue)
            return false;
        status = readAttribute(attribute, rdnIndex, field);
        return true;
    });
    return found ? found : status;
}

int SSLCountSubjectDNFields(const X509Certificate *certificate, std::uint32_t *count) {
    if (!count)
        return SSLBadParameterErr;
    *count = 0;
    // The visitor never stops the walk, so X509DataNotFoundErr is the expected end and is turned
    // into 0. A subject without attributes therefore succeeds with a count of 0.
    int status = forEachAttribute(certificate, [&](const ASNElement *, std::uint32_t) {
        ++*count;
        return false;
    });
    return status == X509DataNotFoundErr ? 0 : status;
}

int SSLExtractSubjectDNFieldIndex(const X509Certificate *certificate, std::uint32_t index,
                                  SSLDNField *field) {
    if (!field)
        return SSLBadParameterErr;
    std::uint32_t position = 0;
    int status = 0;
    int found = forEachAttribute(certificate, [&](const ASNElement *attribute, std::uint32_t rdnIndex) {
        // The index counts attributes over all relative names, starting at 0, and is not the
        // rdnIndex. With {C}, {O, OU} index 2 is OU, whose rdnIndex is 1.
        if (position++ != index)
            return false;
        status = readAttribute(attribute, rdnIndex, field);
        return true;
    });
    return found ? found : status;
}

int SSLExtractExtension(const X509Certificate *certificate, std::uint32_t oidValue, SSLExtension *extension) {
    if (!certificate || !extension)
        return SSLBadParameterErr;
    // A certificate without extensions skips the loop and is reported as not found.
    for (const ASNElement *ext = certificate->extensions ? certificate->extensions->firstChild : nullptr; ext;
         ext = ext->nextSibling) {
        std::uint32_t oid = 0;
        if (ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(ext, 1), &oid) == 0 && oid == oidValue)
            return readExtension(ext, extension);
    }
    return X509DataNotFoundErr;
}

int SSLCountExtensions(const X509Certificate *certificate, std::uint32_t *count) {
    if (!certificate || !count)
        return SSLBadParameterErr;
    *count =
        certificate->extensions ? static_cast<std::uint32_t>(ASNCountContents(certificate->extensions)) : 0;
    // Unlike the subject count, a count of 0 is returned as X509DataNotFoundErr, although *count
    // is set as well.
    return *count ? 0 : X509DataNotFoundErr;
}

int SSLExtractExtensionIndex(const X509Certificate *certificate, std::uint32_t index,
                             SSLExtension *extension) {
    if (!certificate || !extension)
        return SSLBadParameterErr;
    // Callers count from 0 and ASNAccessElement from 1. The bound keeps the sum inside an int: the
    // largest index let through is 0x7FFFFFFE, which becomes 0x7FFFFFFF.
    const ASNElement *ext = certificate->extensions && index < 0x7FFFFFFF
                                ? ASNAccessElement(certificate->extensions, static_cast<int>(index) + 1)
                                : nullptr;
    return ext ? readExtension(ext, extension) : X509DataNotFoundErr;
}

int nzjsgcinfo(const SSLCertRecord *records) {
    if (!records)
        return X509CertChainInvalidErr;
    // The hook's records are linked top first, so the last one is the peer's own certificate when
    // the chain holds it.
    const SSLCertRecord *last = records;
    while (last->next)
        last = last->next;
    SSLDNField field{};
    // Only the last read's result is reported, so this one's is not kept.
    (void)SSLExtractSubjectDNField(last->parsed, OID_COMMON_NAME, &field);
    std::uint32_t count = 0;
    // A first record without a parsed form ends here with SSLBadParameterErr.
    if (int status = SSLCountSubjectDNFields(records->parsed, &count))
        return status;
    // A subject without fields has no last one: the read past the end says so.
    return SSLExtractSubjectDNFieldIndex(records->parsed, count ? count - 1 : 0, &field);
}
