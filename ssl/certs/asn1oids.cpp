// The object identifiers the codec knows, by small number, and their lookups.
#include "ssl/certs/asn1.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The DER contents of a dotted identifier.
std::vector<unsigned char> encodeOid(const std::vector<std::uint32_t> &arcs) {
    std::vector<unsigned char> out;
    // Cuts an arc into 7-bit digits, lowest first, then writes them highest first with 0x80 set on
    // each but the last. 840 is 6 * 128 + 72, so it becomes 86 48.
    auto push = [&out](std::uint32_t arc) {
        // Five digits hold 35 bits, enough for a 32-bit arc.
        unsigned char digits[5];
        int n = 0;
        // The body runs once even for arc 0, which still needs one zero byte.
        do {
            digits[n++] = static_cast<unsigned char>(arc & 0x7F);
            arc >>= 7;
        } while (arc);
        while (n--)
            out.push_back(static_cast<unsigned char>(digits[n] | (n ? 0x80 : 0)));
    };
    // The first two arcs share one number: 1.2 gives 42 (2A) and 2.5 gives 85 (55). The list must
    // therefore hold at least two arcs.
    push(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        push(arcs[i]);
    return out;
}

// Owns the built-in table. The entries point into der and the table points into entries, so
// neither vector may change after construction, and a copy would still refer to its source.
struct BuiltIn {
    std::vector<std::vector<unsigned char>> der;
    std::vector<ASNObjectID> entries;
    ASNObjectIDTable table{};

    BuiltIn() {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> ids;
        // The number is the position in this list, so an identifier added in the middle would
        // renumber those after it.
        auto add = [&ids](std::vector<std::uint32_t> arcs) {
            ids.emplace_back(static_cast<std::uint32_t>(ids.size() + 1), std::move(arcs));
        };
        const std::vector<std::uint32_t> rsadsi = {1, 2, 840, 113549};
        auto under = [](std::vector<std::uint32_t> base, std::initializer_list<std::uint32_t> tail) {
            base.insert(base.end(), tail);
            return base;
        };
        for (std::uint32_t md : {2u, 4u, 5u})
            add(under(rsadsi, {2, md})); // 1-3: MD2, MD4, MD5
        for (std::uint32_t i = 1; i <= 5; ++i)
            add(under(rsadsi, {1, 1, i})); // 4-8: rsaEncryption ... sha1WithRSAEncryption
        add(under(rsadsi, {1, 3, 1}));     // 9: dhKeyAgreement
        add(under(rsadsi, {1, 5, 1}));     // 10: pbeWithMD2AndDES-CBC
        add(under(rsadsi, {1, 5, 3}));     // 11: pbeWithMD5AndDES-CBC
        for (std::uint32_t i = 1; i <= 9; ++i)
            add(under(rsadsi, {1, 9, i})); // 12-20: PKCS #9 attributes
        for (std::uint32_t i = 3; i <= 13; ++i)
            add({2, 5, 4, i}); // 21-31: commonName ...
        for (std::uint32_t i = 15; i <= 33; ++i)
            add({2, 5, 4, i});         // 32-50
        add(under(rsadsi, {1, 7, 8})); // 51
        for (std::uint32_t i : {1u, 2u, 3u, 4u, 7u, 8u, 12u, 13u})
            add({2, 16, 840, 1, 113730, 1, i}); // 52-59
        for (std::uint32_t i :
             {9u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 23u, 24u, 27u, 28u, 30u, 32u, 33u, 34u, 35u})
            add({2, 5, 29, i}); // 60-77: certificate extensions
        for (std::uint32_t i : {1u, 2u, 4u, 5u})
            add({1, 3, 6, 1, 5, 5, 7, i}); // 78-81
        for (std::uint32_t i : {11u, 12u, 13u})
            add(under(rsadsi, {1, 1, i})); // 82-84: sha256/384/512WithRSAEncryption
        add({2, 5, 29, 37});               // 85: extKeyUsage
        der.reserve(ids.size());
        for (const auto &id : ids)
            der.push_back(encodeOid(id.second));
        // Pointers are taken once der is complete; its byte vectors must stay as they are from
        // here on.
        for (std::size_t i = 0; i < ids.size(); ++i)
            entries.push_back(
                ASNObjectID{ids[i].first, der[i].data(), static_cast<std::uint32_t>(der[i].size())});
        // Value 0 ends the table for the lookups; real numbers start at 1.
        entries.push_back(ASNObjectID{0, nullptr, 0});
        table.entries = entries.data();
    }
};

// Built at the first call, so it is ready even if that call comes from a static initializer.
const BuiltIn &builtIn() {
    static const BuiltIn instance;
    return instance;
}

} // namespace

const ASNObjectIDTable *ASNInitialObjectIDs() {
    return &builtIn().table;
}

const ASNObjectIDTable *DefaultObjectIDs = ASNInitialObjectIDs();

// Compares the contents with the tables in chain order, and the first match wins. If nothing
// matches, value is left at 0.
int ASNOBJECT_IDENTIFIERToOIDValue(const ASNElement *element, std::uint32_t *value) {
    if (!element || !value || ASNRealType(element) != ASN_OBJECT_IDENTIFIER)
        return ASN_ERR_ARGUMENT;
    *value = 0;
    for (const ASNObjectIDTable *table = DefaultObjectIDs; table; table = table->next)
        for (const ASNObjectID *entry = table->entries; entry->value; ++entry)
            if (entry->length == element->contents.length &&
                std::memcmp(entry->der, element->contents.data, entry->length) == 0) {
                *value = entry->value;
                return 0;
            }
    return ASN_ERR_UNKNOWN_OID;
}

// Lends the element the table's own bytes with owned set to 0: nothing is allocated, and freeing
// the element leaves them alone. They must not be written through the element.
int ASNOIDValueToOBJECT_IDENTIFIER(ASNElement *element, std::uint32_t value) {
    if (!element)
        return ASN_ERR_ARGUMENT;
    for (const ASNObjectIDTable *table = DefaultObjectIDs; table; table = table->next)
        for (const ASNObjectID *entry = table->entries; entry->value; ++entry)
            if (entry->value == value) {
                ASNReplaceContents(element, ASN_OBJECT_IDENTIFIER,
                                   ASNBuffer{entry->length, const_cast<unsigned char *>(entry->der), 0});
                return 0;
            }
    return ASN_ERR_UNKNOWN_OID;
}
