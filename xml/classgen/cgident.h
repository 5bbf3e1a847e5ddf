// The identifier maps of the class generator: element and attribute names of a vocabulary turned
// into C++ identifiers that compile, with the names that had to change listed for the comments.
#pragma once

#include "quillxml/lpx.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillgen {

// Names of one scope (the classes of a vocabulary, the attributes of one class, the nested classes
// of one class) and the identifiers chosen for them, in the order they were entered.
class IdentifierMap {
public:
    struct Entry {
        std::string identifier;
        std::string name; // bytes of the data encoding
    };

    // Where the identifiers stand: in a class or a namespace of the generated code, or at global
    // scope (the classes of a DTD and a schema's namespace), where every name the included headers
    // declare there is taken as well.
    enum class Scope { Inner, Global };

    // ctx gives the data encoding the names are in.
    explicit IdentifierMap(xmlctx *ctx, Scope scope = Scope::Inner) : ctx_(ctx), scope_(scope) {}

    // Keeps an identifier away from every name entered later (an enclosing class's own name).
    void reserve(const std::string &identifier) { taken_.insert(identifier); }
    // Enters a name and returns its identifier (an existing entry's when the name is there).
    std::string add(std::string_view name);
    // The identifier of a name entered before, or null.
    const std::string *find(std::string_view name) const;
    const std::vector<Entry> &entries() const { return entries_; }
    // Names whose identifier differs from them: when above zero a remapping table is due.
    size_t changed() const { return changed_; }

    // The identifier a name converts to before clashes are numbered.
    static std::string convert(xmlctx *ctx, std::string_view name, Scope scope = Scope::Inner);
    // Whether text is usable as it stands: an ASCII letter or underscore, then letters, digits and
    // underscores, and no keyword, macro or name the generated code relies on (nor, at global scope,
    // a name the included headers declare there).
    static bool usable(std::string_view text, Scope scope = Scope::Inner);
    // Whether text names a header that the generated code or the library's headers include in
    // angle brackets (stdio, string ...): generated files of that name would stand in for it.
    static bool headerStem(std::string_view text);
    // The base name of the generated files: base, with '_' added when it is such a header's stem.
    static std::string fileBase(std::string base);

private:
    xmlctx *ctx_;
    Scope scope_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_; // name -> entry
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, size_t> numbered_; // stem -> the next number to try
    size_t changed_ = 0;
};

} // namespace quillgen
