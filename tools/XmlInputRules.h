// What the XML tools (lpxtool, lsxtool, quillgen) read beyond the documents named on their command
// line. The rules are installed as the access methods of the tool's parser contexts, for files and for
// the network, and every context the libraries clone from them (stylesheet modules, documents that
// document() reads, schema documents) inherits them:
// - a document named on the command line is read as it is named (a path, a URL, /dev/stdin, a named
//   pipe: whatever the user names), whether the tool parses it or has a library read it (a schema);
// - everything else (external entities, external DTD subsets, modules, document(), schemaLocation
//   hints) is read from regular local files only: never a named pipe, a device, a socket, a folder
//   or a file of /proc or /sys, which would hold the tool up or are no documents;
// - the network (http, ftp) only with --allow-network;
// - with --no-external no external entity and no external DTD subset at all (a module, a document
//   of document() or a schema document is no external entity: each keeps its own rules).
// A refusal is reported as LPX-00298 with the address, the rule and the option that widens it.
#pragma once

#include "quillxml/lpx.h"

namespace xmltools {

struct InputRules {
    bool noExternal = false; // --no-external
    bool network = false;    // --allow-network
};

// The rules of the run (one set per process: the tool's own).
void setInputRules(const InputRules &rules);
const InputRules &inputRules();

// Installs the rules on ctx. own: the tool parses a document of its command line in ctx, which is
// read as named; a context made only to be cloned (a schema processor's) is not its own.
void applyInputRules(xmlctx *ctx, bool own);

// A document of the command line that a library reads for the tool in a context of its own (a
// schema the schema processor loads): while it lives, the first document a context opens (not an
// entity or a DTD subset) is read as named; what that document leads to is held to the rules.
class NamedDocument {
public:
    explicit NamedDocument(const char *name);
    ~NamedDocument();
    NamedDocument(const NamedDocument &) = delete;
    NamedDocument &operator=(const NamedDocument &) = delete;
    // Whether it is a URL of the network, which the tool lets the library read as named, with or
    // without --allow-network.
    bool network() const { return network_; }

private:
    bool network_ = false;
};

// The parse flags that go with the rules: with --allow-network, the external entities and DTD
// subset of a document read over the network may be read too.
uint32_t inputFlags();

} // namespace xmltools
