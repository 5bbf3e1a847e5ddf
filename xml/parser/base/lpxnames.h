// Hash sets and maps keyed by strings of the data encoding. The checks over one element's
// attributes and namespace declarations walk lists while these are short and switch to a table
// above a few names, so that an element with very many of them costs linear time.
#pragma once

#include "xml/parser/base/lpxint.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

namespace quillxml {

// Below this many names a list walk is cheaper than building a table.
constexpr uint32_t kLinearNames = 16;

// Hashes and compares zero-terminated strings of the data encoding (units of a wide context,
// bytes otherwise); null is a string of its own.
struct DataKey {
    const xmlctx *ctx = nullptr;

    size_t operator()(const lpxtext *s) const {
        size_t h = 1469598103934665603ull;
        if (!s)
            return 0;
        if (ctx->wide) {
            for (auto *u = reinterpret_cast<const lxuchar *>(s); *u; ++u)
                h = (h ^ *u) * 1099511628211ull;
        } else {
            for (const lpxtext *b = s; *b; ++b)
                h = (h ^ *b) * 1099511628211ull;
        }
        return h;
    }
    bool operator()(const lpxtext *a, const lpxtext *b) const { return dataEqual(ctx, a, b); }
};

using NameSet = std::unordered_set<const lpxtext *, DataKey, DataKey>;
template <class V> using NameMap = std::unordered_map<const lpxtext *, V, DataKey, DataKey>;

inline NameSet nameSet(const xmlctx *ctx) {
    return NameSet(0, DataKey{ctx}, DataKey{ctx});
}
template <class V> NameMap<V> nameMap(const xmlctx *ctx) {
    return NameMap<V>(0, DataKey{ctx}, DataKey{ctx});
}

// A pair of strings (a namespace URI and a local name) as one key.
struct DataPair {
    const lpxtext *first, *second;
};
struct DataPairKey {
    DataKey key;
    size_t operator()(const DataPair &p) const { return key(p.first) * 31 + key(p.second); }
    bool operator()(const DataPair &a, const DataPair &b) const {
        return key(a.first, b.first) && key(a.second, b.second);
    }
};
using PairSet = std::unordered_set<DataPair, DataPairKey, DataPairKey>;

inline PairSet pairSet(const xmlctx *ctx) {
    return PairSet(0, DataPairKey{DataKey{ctx}}, DataPairKey{DataKey{ctx}});
}

// Appends to attrs a node for each declared default (or #FIXED value) of element_decl that attrs
// does not give. Each node comes from make(arg, declaration); given, when set, holds the names in
// attrs.
lpxlist *addDefaults(xmlctx *ctx, lpxelem *element_decl, lpxlist *attrs, const NameSet *given,
                     xmlnode *(*make)(void *arg, const lpxeattr *decl), void *arg);

} // namespace quillxml
