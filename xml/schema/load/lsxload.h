// Loading schema documents: one document and what it includes and imports, each parsed by its own
// clone of the context's parser context and marked in progress by its normalised location before
// its children are read, so that mutual includes and imports end; and a top-level load that is
// resolved and, when it fails, taken back whole so that the context stays as it was.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string>

// Loads a document and resolves what it loaded: 0, or the first error of the operation. ns, when
// given, is the namespace the components are filed under (bytes of the context's encoding). hint,
// when given, is the instance's schemaLocation attribute that names the document: what keeps it
// from being read is an error there.
uint32_t LsxLoadTop(lsxctx *sctx, const std::string &location, const std::string *ns, xsd **out,
                    const xmlnode *hint = nullptr);
// Where the context stood, so that everything loaded after can be taken back whole.
struct LsxSnapshot {
    struct Sizes {
        xsd *schema;
        size_t types, elements, attributes, groups, attributeGroups, constraints, redefines;
        uint32_t flags;
    };
    std::vector<Sizes> schemas;
    size_t typeStore, elemStore, cnstrStore, loaded;
    std::unordered_map<std::string, lsxnote *> notations;
    xsd *main;
};
LsxSnapshot LsxTakeSnapshot(const lsxctx *sctx);
void LsxRollBack(lsxctx *sctx, const LsxSnapshot &snap);
// Takes a schema out of the context's tables and marks it failed; its records stay until the
// context ends, so that nothing that still points at them dangles.
void LsxDiscard(lsxctx *sctx, xsd *schema);
