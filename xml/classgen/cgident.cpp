// Identifier rules of the class generator: names become ASCII identifiers (other characters as '_'
// or as the hexadecimal code of the character), keywords and reserved forms are mended, and clashes
// get a number.
#include "cgident.h"
#include "cgnames.h"
#include "xml/parser/base/lpxctx.h"

#include "quillnls.h"

#include <iterator>
#include <stdexcept>
#include <unordered_set>

namespace quillgen {
namespace {

// C++ keywords and alternative tokens, the context-sensitive words, macros the library's headers
// define, and the names the generated code itself uses in the classes' scope.
constexpr std::string_view kReserved[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default",
    "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq", "final", "override", "import", "module",
    // Macros and globals of the C headers the generated code includes.
    "NULL", "EOF", "BUFSIZ", "FILENAME_MAX", "FOPEN_MAX", "TMP_MAX", "L_tmpnam", "SEEK_SET", "SEEK_CUR",
    "SEEK_END", "stdin", "stdout", "stderr", "errno", "assert", "offsetof", "FILE", "sprintf", "std",
    // The library's types and the members and parameters of the generated classes.
    "Node", "Element", "Attr", "Text", "Document", "DocumentType", "CharacterData", "Comment", "CDATASection",
    "EntityReference", "DocumentFragment", "ProcessingInstruction", "Entity", "Notation", "NodeList",
    "NamedNodeMap", "DOMImplementation", "XMLParser", "DOMString", "boolean", "sb1", "sb2", "sb4", "sb8",
    "ub1", "ub2", "ub4", "ub8", "lpxtext", "xmlnode", "xmlctx", "lpxlist", "addNode", "addData", "initialize",
    "doc", "data", "attrval", "main",
    // What a generated class inherits from Element and Node: a nested class of the same name would
    // hide it from the generated code and from the program that uses the classes.
    "of", "record", "getContext", "getName", "getQualifiedName", "getPrefix", "getLocal", "getNamespace",
    "getValue", "setValue", "getType", "print",
    // The plain C interface at global scope, where the classes of a DTD stand.
    "appendChild", "appendData", "associateDomDocument", "cloneNode", "createAttribute", "createAttributeNS",
    "createCDATASection", "createComment", "createDocument", "createDocumentFragment", "createDocumentNS",
    "createDocumentType", "createElement", "createElementNS", "createEntityReference",
    "createProcessingInstruction", "createTextNode", "deleteData", "freeElements", "getAttrLocal",
    "getAttrName", "getAttrNamespace", "getAttrPrefix", "getAttrQualifiedName", "getAttrSpecified",
    "getAttrValue", "getAttribute", "getAttributeIndex", "getAttributeNode", "getAttributes", "getCharData",
    "getCharLength", "getChildNode", "getChildNodes", "getContentModel", "getDocOrder", "getDocType",
    "getDocTypeEntities", "getDocTypeName", "getDocTypeNotations", "getDocument", "getDocumentElement",
    "getElementByID", "getElementsByTagName", "getElementsByTagNameNS", "getEncoding", "getEntityNotation",
    "getEntityPubID", "getEntitySysID", "getFirstChild", "getImplementation", "getLastChild", "getNamedItem",
    "getNextSibling", "getNodeLocal", "getNodeMapLength", "getNodeName", "getNodeNamespace", "getNodePrefix",
    "getNodeQualifiedName", "getNodeType", "getNodeValue", "getNotationPubID", "getNotationSysID",
    "getOwnerDocument", "getPIData", "getPITarget", "getParentNode", "getPreviousSibling", "getTagName",
    "hasAttributes", "hasChildNodes", "hasFeature", "importNode", "insertBefore", "insertData",
    "isSingleChar", "isStandalone", "isUnicode", "nodeValid", "normalize", "numAttributes", "numChildNodes",
    "prefixToURI", "printBuffer", "printSize", "printStream", "removeAttribute", "removeAttributeNode",
    "removeChild", "removeNamedItem", "replaceChild", "replaceData", "saveString", "saveString2",
    "setAttrValue", "setAttribute", "setAttributeNode", "setCharData", "setDocOrder", "setNamedItem",
    "setNodeValue", "setPIData", "splitText", "substringData", "xmlLocation", "xmlaccess", "xmlclean",
    "xmlinit", "xmlinitenc", "xmlparse", "xmlparsebuf", "xmlparsedtd", "xmlparsefile", "xmlparsestream",
    "xmlterm", "xmlwhere",
    // What <stdio.h> and <stdint.h> declare at global scope (with the POSIX and GNU additions the
    // compiler's default mode brings).
    "fpos_t", "size_t", "ssize_t", "off_t", "va_list", "ptrdiff_t", "wchar_t", "max_align_t", "clearerr",
    "ctermid", "dprintf", "fclose", "fdopen", "feof", "ferror", "fflush", "fgetc", "fgetpos", "fgets",
    "fileno", "flockfile", "fmemopen", "fopen", "fprintf", "fputc", "fputs", "fread", "freopen", "fscanf",
    "fseek", "fseeko", "fsetpos", "ftell", "ftello", "ftrylockfile", "funlockfile", "fwrite", "getc",
    "getc_unlocked", "getchar", "getchar_unlocked", "getdelim", "getline", "gets", "open_memstream", "pclose",
    "perror", "popen", "printf", "putc", "putc_unlocked", "putchar", "putchar_unlocked", "puts", "remove",
    "rename", "renameat", "rewind", "scanf", "setbuf", "setvbuf", "snprintf", "sscanf", "tempnam", "tmpfile",
    "tmpnam", "ungetc", "vdprintf", "vfprintf", "vfscanf", "vprintf", "vscanf", "vsnprintf", "vsprintf",
    "vsscanf", "asprintf", "vasprintf", "fcloseall", "fopencookie", "setbuffer", "setlinebuf", "int8_t",
    "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "int_least8_t",
    "int_least16_t", "int_least32_t", "int_least64_t", "uint_least8_t", "uint_least16_t", "uint_least32_t",
    "uint_least64_t", "int_fast8_t", "int_fast16_t", "int_fast32_t", "int_fast64_t", "uint_fast8_t",
    "uint_fast16_t", "uint_fast32_t", "uint_fast64_t", "intptr_t", "uintptr_t", "intmax_t", "uintmax_t"};

// The file names the generated files must not take: those of the headers the generated code and
// the library's headers include in angle brackets, which a folder of generated files on the include
// path would otherwise stand in for.
constexpr std::string_view kHeaderStems[] = {
    "assert",      "complex",   "ctype",    "errno",     "fenv",     "float",    "inttypes",
    "iso646",      "limits",    "locale",   "math",      "setjmp",   "signal",   "stdalign",
    "stdarg",      "stdatomic", "stdbool",  "stddef",    "stdint",   "stdio",    "stdlib",
    "stdnoreturn", "string",    "tgmath",   "threads",   "time",     "uchar",    "wchar",
    "wctype",      "alloca",    "endian",   "features",  "libintl",  "pthread",  "sched",
    "strings",     "unistd",    "quillxml", "quillcore", "quillnls", "quillunls"};

bool reservedWord(std::string_view text, IdentifierMap::Scope scope) {
    static const std::unordered_set<std::string_view> words(std::begin(kReserved), std::end(kReserved));
    return words.count(text) != 0 || macroName(text) ||
           (scope == IdentifierMap::Scope::Global && globalName(text));
}

bool letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The process-wide 7-bit ASCII handle the names are converted with: made once for all callers and
// threads, whatever context comes first; a failure throws and the next call tries again.
const lxhnd *asciiHandle() {
    static const lxhnd handle = [] {
        lxhnd h{};
        if (!lxhLaToId(".US7ASCII", 0, &h, 0, nullptr))
            throw std::runtime_error("no 7-bit ASCII character set");
        return h;
    }();
    return &handle;
}

void appendHex(std::string &out, uint32_t code) {
    static const char kDigits[] = "0123456789ABCDEF";
    char hex[8];
    int n = 0;
    for (; code; code >>= 4)
        hex[n++] = kDigits[code & 0xF];
    while (n > 0)
        out.push_back(hex[--n]);
}

// Keywords and the forms the language keeps for itself: a name never starts with a digit or an
// underscore (an x goes first), each underscore that follows another gets an x before it ("__"
// becomes "_x_"), and a keyword gets a trailing underscore.
std::string mendReserved(const std::string &id, IdentifierMap::Scope scope) {
    std::string out;
    out.reserve(id.size() + 4);
    if (id.empty() || digit(static_cast<unsigned char>(id[0])) || id[0] == '_')
        out.push_back('x');
    for (char c : id) {
        if (c == '_' && !out.empty() && out.back() == '_')
            out.push_back('x');
        out.push_back(c);
    }
    if (reservedWord(out, scope) || libraryPrefixed(out, scope == IdentifierMap::Scope::Global)) {
        // A name that ends in an underscore would end in two, which the language keeps for itself.
        if (out.back() == '_')
            out.push_back('x');
        out.push_back('_');
    }
    return out;
}

} // namespace

bool IdentifierMap::headerStem(std::string_view text) {
    for (std::string_view h : kHeaderStems)
        if (h == text)
            return true;
    return false;
}

std::string IdentifierMap::fileBase(std::string base) {
    if (headerStem(base))
        base += '_';
    return base;
}

bool IdentifierMap::usable(std::string_view text, Scope scope) {
    if (text.empty() || !(letter(text[0]) || text[0] == '_'))
        return false;
    for (unsigned char c : text)
        if (!letter(c) && !digit(c) && c != '_')
            return false;
    return text[0] != '_' && text.find("__") == std::string_view::npos && !reservedWord(text, scope) &&
           !libraryPrefixed(text, scope == IdentifierMap::Scope::Global);
}

std::string IdentifierMap::convert(xmlctx *ctx, std::string_view name, Scope scope) {
    if (usable(name, scope))
        return std::string(name);
    std::string ascii(name.size() + 1, '\0');
    size_t n = lxgcnv(ascii.data(), asciiHandle(), ascii.size(), name.data(), ctx->data_cs, name.size(),
                      ctx->nls_ctx);
    ascii.resize(n);
    // Every byte of the ASCII text stands for one character of the name: walk both together.
    std::string src(name);
    lxmcur cursor{};
    bool walk = lxmcpen(src.data(), static_cast<ssize_t>(src.size()), &cursor, ctx->data_cs, ctx->nls_ctx);
    std::string id;
    for (unsigned char c : ascii) {
        uint32_t code = walk ? lxmc2wx(&cursor, ctx->nls_ctx) : c;
        if (c == '?')
            appendHex(id, code);
        else if (letter(c) || digit(c) || c == '_')
            id += static_cast<char>(c);
        else
            id += '_';
        if (walk)
            lxmfwdx(&cursor, ctx->nls_ctx);
    }
    return mendReserved(id, scope);
}

const std::string *IdentifierMap::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second].identifier;
}

std::string IdentifierMap::add(std::string_view name) {
    if (const std::string *known = find(name))
        return *known;
    std::string id = convert(ctx_, name, scope_);
    if (taken_.count(id)) {
        // Clashes are numbered from 0 up, as far as it takes; the numbers a stem has used are not
        // tried again.
        std::string stem = id.back() == '_' ? id : id + '_';
        size_t &k = numbered_[stem];
        for (;; ++k) {
            std::string next = stem + std::to_string(k);
            if (!taken_.count(next) && !reservedWord(next, scope_)) {
                id = std::move(next);
                break;
            }
        }
    }
    taken_.insert(id);
    if (id != name)
        ++changed_;
    index_.emplace(std::string(name), entries_.size());
    entries_.push_back({std::move(id), std::string(name)});
    return entries_.back().identifier;
}

} // namespace quillgen
