// The names a generated class cannot take because of what the generated files include
// (<quillxml.hpp>, and through it <charconv>, <stdint.h>, <stdio.h> and the library's own headers),
// as this platform's compiler and C library declare them.
#include "cgnames.h"

#include <iterator>
#include <unordered_set>

namespace quillgen {
namespace {

// Macros: the preprocessor would replace the name wherever it stands, in every scope.
constexpr std::string_view kMacros[] = {
    // <stdint.h>, <stdio.h>, <stddef.h>, <endian.h>, <errno.h> (through <charconv>), <sys/select.h>.
    "BIG_ENDIAN", "BUFSIZ", "BYTE_ORDER", "E2BIG", "EACCES", "EADDRINUSE", "EADDRNOTAVAIL", "EADV",
    "EAFNOSUPPORT", "EAGAIN", "EALREADY", "EBADE", "EBADF", "EBADFD", "EBADMSG", "EBADR", "EBADRQC",
    "EBADSLT", "EBFONT", "EBUSY", "ECANCELED", "ECHILD", "ECHRNG", "ECOMM", "ECONNABORTED", "ECONNREFUSED",
    "ECONNRESET", "EDEADLK", "EDEADLOCK", "EDESTADDRREQ", "EDOM", "EDOTDOT", "EDQUOT", "EEXIST", "EFAULT",
    "EFBIG", "EHOSTDOWN", "EHOSTUNREACH", "EHWPOISON", "EIDRM", "EILSEQ", "EINPROGRESS", "EINTR", "EINVAL",
    "EIO", "EISCONN", "EISDIR", "EISNAM", "EKEYEXPIRED", "EKEYREJECTED", "EKEYREVOKED", "EL2HLT", "EL2NSYNC",
    "EL3HLT", "EL3RST", "ELIBACC", "ELIBBAD", "ELIBEXEC", "ELIBMAX", "ELIBSCN", "ELNRNG", "ELOOP",
    "EMEDIUMTYPE", "EMFILE", "EMLINK", "EMSGSIZE", "EMULTIHOP", "ENAMETOOLONG", "ENAVAIL", "ENETDOWN",
    "ENETRESET", "ENETUNREACH", "ENFILE", "ENOANO", "ENOBUFS", "ENOCSI", "ENODATA", "ENODEV", "ENOENT",
    "ENOEXEC", "ENOKEY", "ENOLCK", "ENOLINK", "ENOMEDIUM", "ENOMEM", "ENOMSG", "ENONET", "ENOPKG",
    "ENOPROTOOPT", "ENOSPC", "ENOSR", "ENOSTR", "ENOSYS", "ENOTBLK", "ENOTCONN", "ENOTDIR", "ENOTEMPTY",
    "ENOTNAM", "ENOTRECOVERABLE", "ENOTSOCK", "ENOTSUP", "ENOTTY", "ENOTUNIQ", "ENXIO", "EOF", "EOPNOTSUPP",
    "EOVERFLOW", "EOWNERDEAD", "EPERM", "EPFNOSUPPORT", "EPIPE", "EPROTO", "EPROTONOSUPPORT", "EPROTOTYPE",
    "ERANGE", "EREMCHG", "EREMOTE", "EREMOTEIO", "ERESTART", "ERFKILL", "EROFS", "ESHUTDOWN",
    "ESOCKTNOSUPPORT", "ESPIPE", "ESRCH", "ESRMNT", "ESTALE", "ESTRPIPE", "ETIME", "ETIMEDOUT",
    "ETOOMANYREFS", "ETXTBSY", "EUCLEAN", "EUNATCH", "EUSERS", "EWOULDBLOCK", "EXDEV", "EXFULL", "FD_CLR",
    "FD_ISSET", "FD_SET", "FD_SETSIZE", "FD_ZERO", "FILENAME_MAX", "FOPEN_MAX", "INT16_C", "INT16_MAX",
    "INT16_MIN", "INT16_WIDTH", "INT32_C", "INT32_MAX", "INT32_MIN", "INT32_WIDTH", "INT64_C", "INT64_MAX",
    "INT64_MIN", "INT64_WIDTH", "INT8_C", "INT8_MAX", "INT8_MIN", "INT8_WIDTH", "INTMAX_C", "INTMAX_MAX",
    "INTMAX_MIN", "INTMAX_WIDTH", "INTPTR_MAX", "INTPTR_MIN", "INTPTR_WIDTH", "INT_FAST16_MAX",
    "INT_FAST16_MIN", "INT_FAST16_WIDTH", "INT_FAST32_MAX", "INT_FAST32_MIN", "INT_FAST32_WIDTH",
    "INT_FAST64_MAX", "INT_FAST64_MIN", "INT_FAST64_WIDTH", "INT_FAST8_MAX", "INT_FAST8_MIN",
    "INT_FAST8_WIDTH", "INT_LEAST16_MAX", "INT_LEAST16_MIN", "INT_LEAST16_WIDTH", "INT_LEAST32_MAX",
    "INT_LEAST32_MIN", "INT_LEAST32_WIDTH", "INT_LEAST64_MAX", "INT_LEAST64_MIN", "INT_LEAST64_WIDTH",
    "INT_LEAST8_MAX", "INT_LEAST8_MIN", "INT_LEAST8_WIDTH", "LITTLE_ENDIAN", "L_ctermid", "L_cuserid",
    "L_tmpnam", "NFDBITS", "NULL", "PDP_ENDIAN", "PTRDIFF_MAX", "PTRDIFF_MIN", "PTRDIFF_WIDTH", "P_tmpdir",
    "RENAME_EXCHANGE", "RENAME_NOREPLACE", "RENAME_WHITEOUT", "SEEK_CUR", "SEEK_DATA", "SEEK_END",
    "SEEK_HOLE", "SEEK_SET", "SIG_ATOMIC_MAX", "SIG_ATOMIC_MIN", "SIG_ATOMIC_WIDTH", "SIZE_MAX", "SIZE_WIDTH",
    "TMP_MAX", "UINT16_C", "UINT16_MAX", "UINT16_WIDTH", "UINT32_C", "UINT32_MAX", "UINT32_WIDTH", "UINT64_C",
    "UINT64_MAX", "UINT64_WIDTH", "UINT8_C", "UINT8_MAX", "UINT8_WIDTH", "UINTMAX_C", "UINTMAX_MAX",
    "UINTMAX_WIDTH", "UINTPTR_MAX", "UINTPTR_WIDTH", "UINT_FAST16_MAX", "UINT_FAST16_WIDTH",
    "UINT_FAST32_MAX", "UINT_FAST32_WIDTH", "UINT_FAST64_MAX", "UINT_FAST64_WIDTH", "UINT_FAST8_MAX",
    "UINT_FAST8_WIDTH", "UINT_LEAST16_MAX", "UINT_LEAST16_WIDTH", "UINT_LEAST32_MAX", "UINT_LEAST32_WIDTH",
    "UINT_LEAST64_MAX", "UINT_LEAST64_WIDTH", "UINT_LEAST8_MAX", "UINT_LEAST8_WIDTH", "WCHAR_MAX",
    "WCHAR_MIN", "WCHAR_WIDTH", "WINT_MAX", "WINT_MIN", "WINT_WIDTH", "be16toh", "be32toh", "be64toh",
    "errno", "htobe16", "htobe32", "htobe64", "htole16", "htole32", "htole64", "le16toh", "le32toh",
    "le64toh", "offsetof", "stderr", "stdin", "stdout",
    // The library's own.
    "LEH_MAGIC", "LMS_PENDING", "LPU_BUFSIZE", "LPU_FILE", "LPU_FTP", "LPU_HTTP", "LPU_HTTPS", "LPU_NONE",
    "LPU_OTHER", "LPXELEM_ANY", "LPXELEM_CHILDREN", "LPXELEM_EMPTY", "LPXELEM_MIXED",
    "LPXEN_DECLARED_OUTSIDE", "LPXEN_EXTERNAL", "LPXEN_GENERAL", "LPXEN_INTERNAL", "LPXEN_PARAMETER",
    "LPXEN_PARSED", "LPXEN_PREDEFINED", "LPXEN_READ", "LPXEN_UNPARSED", "LPXERR_ACCESS_MISSING",
    "LPXERR_ACCESS_RANGE", "LPXERR_BAD_CHARREF_DIGIT", "LPXERR_BAD_CHARSET", "LPXERR_BAD_CHILD",
    "LPXERR_BAD_LANGUAGE", "LPXERR_BAD_NAME", "LPXERR_BOM_CONFLICT", "LPXERR_CDATA_END_IN_TEXT",
    "LPXERR_DUP_ATTR", "LPXERR_EMPTY_INPUT", "LPXERR_EMPTY_PREFIX_URI", "LPXERR_ENC_AFTER_PARSE",
    "LPXERR_ENC_CONFLICT", "LPXERR_END_OF_INPUT", "LPXERR_END_TAG", "LPXERR_ENTITY_LIMIT", "LPXERR_EXPECTED",
    "LPXERR_EXTERNAL_IN_ATTR", "LPXERR_EXTERNAL_REFUSED", "LPXERR_FILE_OPEN", "LPXERR_FILE_READ",
    "LPXERR_HTTP_SHORT_BODY", "LPXERR_INTERNAL", "LPXERR_LEH_INIT", "LPXERR_LOC_DOC", "LPXERR_LOC_GE",
    "LPXERR_LOC_PE", "LPXERR_MEMCB", "LPXERR_MODEL_TOO_BIG", "LPXERR_MSGSIZE", "LPXERR_NAME_START",
    "LPXERR_NAME_START_PRINTABLE", "LPXERR_NLS_INIT", "LPXERR_NOT_CHAR", "LPXERR_NOT_CHAR_BYTE",
    "LPXERR_NOT_CHAR_PRINTABLE", "LPXERR_NOT_CONVERTED", "LPXERR_NO_ACCESS", "LPXERR_NO_ENCODING_DECL",
    "LPXERR_NO_MEMORY", "LPXERR_NULL_ARG", "LPXERR_OK", "LPXERR_PE_NESTING", "LPXERR_RECURSIVE_ENTITY",
    "LPXERR_SAX", "LPXERR_SUBSET_REFUSED", "LPXERR_SUBSET_UNREAD", "LPXERR_TEXT_TOO_LONG", "LPXERR_TOO_DEEP",
    "LPXERR_TOO_LONG", "LPXERR_UCS4", "LPXERR_UNDECLARED_ENTITY", "LPXERR_UNDECLARED_PREFIX",
    "LPXERR_UNPARSED_ENTITY", "LPXERR_UNTERMINATED", "LPXERR_URL_PARSE", "LPXERR_URL_RESOLVE",
    "LPXERR_XML_PREFIX", "LPXERR_XSL_NODE_LINE", "LPXERR_XSL_SOURCE_HEAD", "LPXERR_XSL_STYLE_HEAD",
    "LPXLIST_COUNT_MASK", "LPXLIST_FLAGS", "LPXLIST_MADE", "LPXLIST_NODE_OWNER", "LPXM_PUSHED_DEFAULT",
    "LPXM_PUSHED_PREFIXES", "LPXNODE_DECLARES_NS", "LPXNODE_GENERAL_ENTITY", "LPXNODE_IN_BLOCK",
    "LPXNODE_OWN_NAME", "LPXNODE_OWN_QNAME", "LPXNODE_OWN_VALUE", "LPXNODE_PARAM_ENTITY", "LPXNODE_PRESERVE",
    "LPXNODE_SPECIFIED", "LPXNODE_WHITESPACE", "LPXNT_CHILDREN", "LPXNT_ORDER", "LPXNT_PARENT", "LPXNT_VALUE",
    "LPX_ACCESS_METHODS", "LPX_DATA_MULTIBYTE", "LPX_DATA_SINGLE_BYTE", "LPX_DATA_UTF16",
    "LPX_DEFAULT_MAX_DEPTH", "LPX_DEFAULT_MAX_TEXT", "LPX_EXPORT", "LPX_NORETURN",
    "LPX_PARSE_DROP_ELEMENT_SPACE", "LPX_PARSE_DROP_SPACE", "LPX_PARSE_DTD_ONLY", "LPX_PARSE_EXTERNAL",
    "LPX_PARSE_FIXED_ENCODING", "LPX_PARSE_NO_EXTERNAL", "LPX_PARSE_READ_SUBSET", "LPX_PARSE_STOP_ON_WARNING",
    "LPX_PARSE_VALIDATE", "LPX_PARSE_WARN_REDEFINED", "LPX_PRINT_EXACT", "LPX_RAISE", "LPX_SOURCE_BUFFER",
    "LPX_SOURCE_FILE", "LPX_SOURCE_STREAM", "LPX_SOURCE_URI", "LSK_RESERVE_BYTES", "LSK_STACK_BYTES",
    "LXG_NO_MAPPING", "LXG_OK", "LXG_TOO_SMALL", "LXHC_ALPHA", "LXHC_DIGIT", "LXHC_LOWER", "LXHC_UPPER",
    "LXHF_ASCII", "LXHF_EBCDIC", "LXHF_SINGLE", "LXHF_STATEFUL", "LXHF_UTF16", "LXHF_UTF8", "LXH_CHARSET",
    "LXH_INFO_GROUPING", "LXH_LANGUAGE", "LXH_UTF16_ID", "LXM_UNBOUNDED", "LXU_CC", "LXU_CF",
    "LXU_CLASS_ALNUM", "LXU_CLASS_DIGIT", "LXU_CLASS_LETTER", "LXU_CLASS_LOWER", "LXU_CLASS_NAMECHAR",
    "LXU_CLASS_NAMESTART", "LXU_CLASS_XDIGIT", "LXU_CMP_BINARY", "LXU_CMP_NOCASE", "LXU_CN", "LXU_CO",
    "LXU_CS", "LXU_LL", "LXU_LM", "LXU_LO", "LXU_LOWER", "LXU_LT", "LXU_LU", "LXU_MC", "LXU_ME", "LXU_MN",
    "LXU_ND", "LXU_NL", "LXU_NO", "LXU_PC", "LXU_PD", "LXU_PE", "LXU_PO", "LXU_PS", "LXU_SC", "LXU_SK",
    "LXU_SM", "LXU_SO", "LXU_UPPER", "LXU_ZL", "LXU_ZP", "LXU_ZS", "QUILL_EXPORT", "QUILL_NORETURN",
    "SLF_APPEND", "SLF_READ", "SLF_STDERR", "SLF_STDIN", "SLF_STDOUT", "SLF_WRITE"};

// Names at global scope, where the classes of a DTD stand and from where they are named inside
// one another: a class there would clash with them, and the members a generated class inherits
// from the library's node record would hide a class of that name inside every other class.
constexpr std::string_view kGlobalNames[] = {
    // Types, functions and variables of the C library.
    "blkcnt64_t", "blkcnt_t", "blksize_t", "caddr_t", "clearerr_unlocked", "clock_t", "clockid_t",
    "cookie_close_function_t", "cookie_io_functions_t", "cookie_read_function_t", "cookie_seek_function_t",
    "cookie_write_function_t", "cuserid", "daddr_t", "dev_t", "error_t", "fd_mask", "fd_set", "feof_unlocked",
    "ferror_unlocked", "fflush_unlocked", "fgetc_unlocked", "fgetpos64", "fgets_unlocked", "fileno_unlocked",
    "fopen64", "fpos64_t", "fputc_unlocked", "fputs_unlocked", "fread_unlocked", "freopen64", "fsblkcnt64_t",
    "fsblkcnt_t", "fseeko64", "fsetpos64", "fsfilcnt64_t", "fsfilcnt_t", "fsid_t", "ftello64",
    "fwrite_unlocked", "getw", "gid_t", "id_t", "ino64_t", "ino_t", "key_t", "loff_t", "mode_t", "nlink_t",
    "nullptr_t", "obstack_printf", "obstack_vprintf", "off64_t", "pid_t", "program_invocation_name",
    "program_invocation_short_name", "pselect", "pthread_attr_t", "pthread_barrier_t",
    "pthread_barrierattr_t", "pthread_cond_t", "pthread_condattr_t", "pthread_key_t", "pthread_mutex_t",
    "pthread_mutexattr_t", "pthread_once_t", "pthread_rwlock_t", "pthread_rwlockattr_t", "pthread_spinlock_t",
    "pthread_t", "putw", "quad_t", "register_t", "renameat2", "select", "sigset_t", "suseconds_t", "time_t",
    "timer_t", "timespec", "timeval", "tmpfile64", "tmpnam_r", "u_char", "u_int", "u_int16_t", "u_int32_t",
    "u_int64_t", "u_int8_t", "u_long", "u_quad_t", "u_short", "uid_t", "uint", "ulong", "useconds_t",
    "ushort",
    // The library's functions, types and constants.
    "LPXARG_DSTR", "LPXARG_INT", "LPXARG_STR", "LPXARG_UINT", "LPXCH_0", "LPXCH_9", "LPXCH_A", "LPXCH_AMP",
    "LPXCH_APOS", "LPXCH_BAR", "LPXCH_COLON", "LPXCH_COMMA", "LPXCH_CR", "LPXCH_DOT", "LPXCH_EQ",
    "LPXCH_EXCL", "LPXCH_F", "LPXCH_GT", "LPXCH_HASH", "LPXCH_LBRACKET", "LPXCH_LF", "LPXCH_LPAREN",
    "LPXCH_LT", "LPXCH_MINUS", "LPXCH_PERCENT", "LPXCH_PLUS", "LPXCH_QUESTION", "LPXCH_QUOT",
    "LPXCH_RBRACKET", "LPXCH_RPAREN", "LPXCH_SEMI", "LPXCH_SLASH", "LPXCH_SPACE", "LPXCH_STAR", "LPXCH_TAB",
    "LPXCH_TILDE", "LPXCH_UNDERSCORE", "LPXCH_a", "LPXCH_f", "LPXCH_x", "LPXKW_AMP", "LPXKW_AMP_TEXT",
    "LPXKW_APOS", "LPXKW_APOS_TEXT", "LPXKW_BLANK", "LPXKW_CDATA", "LPXKW_COLON", "LPXKW_COMMENT",
    "LPXKW_CORE", "LPXKW_DEFAULT", "LPXKW_DOCUMENT", "LPXKW_DTD", "LPXKW_E_AMP", "LPXKW_E_CR", "LPXKW_E_GT",
    "LPXKW_E_LF", "LPXKW_E_LT", "LPXKW_E_QUOT", "LPXKW_E_TAB", "LPXKW_GT", "LPXKW_GT_TEXT", "LPXKW_HASH",
    "LPXKW_IN_ANY", "LPXKW_IN_ATTLIST", "LPXKW_IN_CDATA", "LPXKW_IN_CDATA_OPEN", "LPXKW_IN_DOCTYPE",
    "LPXKW_IN_ELEMENT", "LPXKW_IN_EMPTY", "LPXKW_IN_ENCODING", "LPXKW_IN_ENTITIES", "LPXKW_IN_ENTITY",
    "LPXKW_IN_FIXED", "LPXKW_IN_ID", "LPXKW_IN_IDREF", "LPXKW_IN_IDREFS", "LPXKW_IN_IGNORE",
    "LPXKW_IN_IMPLIED", "LPXKW_IN_INCLUDE", "LPXKW_IN_NDATA", "LPXKW_IN_NMTOKEN", "LPXKW_IN_NMTOKENS",
    "LPXKW_IN_NO", "LPXKW_IN_NOTATION", "LPXKW_IN_PCDATA", "LPXKW_IN_PIEND", "LPXKW_IN_PUBLIC",
    "LPXKW_IN_REQUIRED", "LPXKW_IN_STANDALONE", "LPXKW_IN_SYSTEM", "LPXKW_IN_V10", "LPXKW_IN_V20",
    "LPXKW_IN_VERSION", "LPXKW_IN_XMLDECL", "LPXKW_IN_YES", "LPXKW_LT", "LPXKW_LT_TEXT", "LPXKW_PRESERVE",
    "LPXKW_P_AMP", "LPXKW_P_ANY", "LPXKW_P_APOS", "LPXKW_P_ATTLIST", "LPXKW_P_BAR", "LPXKW_P_BLANK",
    "LPXKW_P_BLANK_APOS", "LPXKW_P_BLANK_QUOTE", "LPXKW_P_CDATA", "LPXKW_P_CDATA_END_NL",
    "LPXKW_P_CDATA_OPEN", "LPXKW_P_COMMA", "LPXKW_P_COMMENT", "LPXKW_P_COMMENT_END_NL", "LPXKW_P_DOCTYPE",
    "LPXKW_P_ELEMENTDECL", "LPXKW_P_EMPTY", "LPXKW_P_EMPTY_NL", "LPXKW_P_ENCODING", "LPXKW_P_ENDTAG",
    "LPXKW_P_ENTITIES", "LPXKW_P_ENTITY", "LPXKW_P_ENTITYDECL", "LPXKW_P_EQ_QUOTE", "LPXKW_P_FIXED",
    "LPXKW_P_GT", "LPXKW_P_GT_NL", "LPXKW_P_ID", "LPXKW_P_IDREF", "LPXKW_P_IDREFS", "LPXKW_P_IMPLIED",
    "LPXKW_P_INDENT", "LPXKW_P_LPAREN", "LPXKW_P_LT", "LPXKW_P_NDATA", "LPXKW_P_NL", "LPXKW_P_NMTOKEN",
    "LPXKW_P_NMTOKENS", "LPXKW_P_NOTATION", "LPXKW_P_NOTATIONDECL", "LPXKW_P_PCDATA", "LPXKW_P_PERCENT",
    "LPXKW_P_PI", "LPXKW_P_PI_END_NL", "LPXKW_P_PLUS", "LPXKW_P_PUBLIC", "LPXKW_P_QUOTE",
    "LPXKW_P_QUOTE_BLANK", "LPXKW_P_QUOTE_NL", "LPXKW_P_REQUIRED", "LPXKW_P_RPAREN", "LPXKW_P_SEMI_NL",
    "LPXKW_P_SUBSET_END", "LPXKW_P_SUBSET_OPEN", "LPXKW_P_SYSTEM", "LPXKW_P_UNKNOWN", "LPXKW_P_XMLDECL",
    "LPXKW_P_XMLDECL_END", "LPXKW_QUESTION", "LPXKW_QUOT", "LPXKW_QUOT_TEXT", "LPXKW_STAR", "LPXKW_TEXT",
    "LPXKW_V10", "LPXKW_V20", "LPXKW_XML", "LPXKW_XMLNS", "LPXKW_XMLNS_URI", "LPXKW_XMLSPACE",
    "LPXKW_X_CDATA_END", "LPXKW_X_CDATA_SPLIT", "LPXKW_X_COMMENT_END", "LPXKW_X_EMPTY", "LPX_ATTRDECL_NODE",
    "LPX_ATTRIBUTE_NODE", "LPX_CDATA_NODE", "LPX_COMMENT_NODE", "LPX_CPCHOICE_NODE", "LPX_CPELEM_NODE",
    "LPX_CPEND_NODE", "LPX_CPOPT_NODE", "LPX_CPPCDATA_NODE", "LPX_CPPLUS_NODE", "LPX_CPSEQ_NODE",
    "LPX_CPSTAR_NODE", "LPX_DOCTYPE_NODE", "LPX_DOCUMENT_NODE", "LPX_ELEMDECL_NODE", "LPX_ELEMENT_NODE",
    "LPX_ENTITY_NODE", "LPX_ENTREF_NODE", "LPX_FRAGMENT_NODE", "LPX_NODE_TYPES", "LPX_NOTATION_NODE",
    "LPX_PI_NODE", "LPX_TEXT_NODE", "LehInitialize", "LehTerminate", "LpxAccess", "LpxAppendChild",
    "LpxAppendData", "LpxAssociateDomDoc", "LpxBufferParse", "LpxCharsetName", "LpxChildMatrix", "LpxClean",
    "LpxCloneContext", "LpxCloneNode", "LpxCreateAttribute", "LpxCreateAttributeNS", "LpxCreateCDATASection",
    "LpxCreateComment", "LpxCreateDocument", "LpxCreateDocumentFragment", "LpxCreateDocumentNS",
    "LpxCreateDocumentType", "LpxCreateElement", "LpxCreateElementNS", "LpxCreateEntityReference",
    "LpxCreateProcessingInstruction", "LpxCreateTextNode", "LpxDTDParse", "LpxDeleteData", "LpxEncodeString",
    "LpxEncodingInit", "LpxEncodingSet", "LpxEncodingSettle", "LpxErrFmtV", "LpxErrInputInfo", "LpxErrLoc",
    "LpxErrMsg", "LpxErrMsgV", "LpxErrNodeLine", "LpxErrNodeLineText", "LpxErrOut", "LpxErrRaiseHere",
    "LpxErrRaiseV", "LpxErrThrow", "LpxErrWhere", "LpxFileParse", "LpxFindCharset", "LpxFreeElements",
    "LpxGetAttrName", "LpxGetAttrSpecified", "LpxGetAttrValue", "LpxGetAttribute", "LpxGetAttributeNS",
    "LpxGetAttributeNode", "LpxGetAttributeNodeNS", "LpxGetAttributes", "LpxGetCharData", "LpxGetCharLength",
    "LpxGetChildNode", "LpxGetChildNodes", "LpxGetContentModel", "LpxGetDocOrder", "LpxGetDocType",
    "LpxGetDocTypeEntities", "LpxGetDocTypeName", "LpxGetDocTypeNotations", "LpxGetDocument",
    "LpxGetDocumentElement", "LpxGetElementByID", "LpxGetElementsByTagName", "LpxGetElementsByTagNameNS",
    "LpxGetEncoding", "LpxGetEntityNotation", "LpxGetEntityPubID", "LpxGetEntitySysID", "LpxGetFirstChild",
    "LpxGetImplementation", "LpxGetLastChild", "LpxGetNamedItem", "LpxGetNamedItemNS", "LpxGetNextSibling",
    "LpxGetNodeLocal", "LpxGetNodeName", "LpxGetNodeNamespace", "LpxGetNodePrefix", "LpxGetNodeQualifiedName",
    "LpxGetNodeType", "LpxGetNodeValue", "LpxGetNotationPubID", "LpxGetNotationSysID", "LpxGetOwnerDocument",
    "LpxGetPIData", "LpxGetPITarget", "LpxGetParentNode", "LpxGetPreviousSibling", "LpxGetSettings",
    "LpxGetTagName", "LpxHasAttribute", "LpxHasAttributeNS", "LpxHasAttributes", "LpxHasChildNodes",
    "LpxHasFeature", "LpxImportNode", "LpxInitEncoded", "LpxInitialize", "LpxInsertBefore", "LpxInsertData",
    "LpxIsSingleChar", "LpxIsStandalone", "LpxIsUnicode", "LpxLocation", "LpxNodeMapLength",
    "LpxNodeTypeFlags", "LpxNodeValid", "LpxNormalize", "LpxNumAttributes", "LpxNumChildNodes", "LpxParse",
    "LpxParseExternalDecl", "LpxPrefixToURI", "LpxPrintBuffer", "LpxPrintSize", "LpxPrintStream",
    "LpxReadFile", "LpxRemoveAttribute", "LpxRemoveAttributeIndex", "LpxRemoveAttributeNode",
    "LpxRemoveChild", "LpxRemoveNamedItem", "LpxRemoveNamedItemNS", "LpxReplaceChild", "LpxReplaceData",
    "LpxRunGuarded", "LpxSaveString", "LpxSaveString2", "LpxSetAttrValue", "LpxSetAttribute",
    "LpxSetAttributeNS", "LpxSetAttributeNode", "LpxSetAttributeNodeNS", "LpxSetBufferSize", "LpxSetCharData",
    "LpxSetCtxOptimizedForXSL", "LpxSetDataCharset", "LpxSetDocOrder", "LpxSetInputCharset", "LpxSetLehCtx",
    "LpxSetMaxDepth", "LpxSetMaxTextSize", "LpxSetNamedItem", "LpxSetNamedItemNS", "LpxSetNodeValue",
    "LpxSetPIData", "LpxSplitText", "LpxStreamParse", "LpxSubstringData", "LpxTerminate", "LpxURIParse",
    "LpxVersion", "LpxmA2L", "LpxmA2UL", "LpxmAddAttrDecl", "LpxmAddAttribute", "LpxmAddElement",
    "LpxmAddEntity", "LpxmAddNotation", "LpxmAttrFind", "LpxmCreateElement", "LpxmDTDEnd", "LpxmDTDInit",
    "LpxmDefAttr", "LpxmDupAttr", "LpxmDupElemAttr", "LpxmGERefToText", "LpxmGetElements",
    "LpxmGetElementsNS", "LpxmListAppend", "LpxmListAppendObject", "LpxmListCopy", "LpxmListCount",
    "LpxmListDelete", "LpxmListFree", "LpxmListFreePtr", "LpxmListJoin", "LpxmListMake", "LpxmListObject",
    "LpxmListPrepend", "LpxmListReplace", "LpxmListSplice", "LpxmListUnion", "LpxmListUnionObject",
    "LpxmNodeDelete", "LpxmNodeDeleteIndex", "LpxmPERefToText", "LpxmPopScopes", "LpxmPredefinedEntities",
    "LpxmSetDTD", "LpxmSplitQName", "LpxmStrChr2", "LpxmU2TF", "LpxmValidateDocument", "LpxvAttrDefault",
    "LpxvAttrID", "LpxvAttrValue", "LpxvAttrs", "LpxvElemValid", "LpxvInitDFA", "LpxvIsNCName", "LpxvIsName",
    "LpxvIsNmtoken", "LpxvIsQName", "LpxvNoDuplicate", "LpxvNotations", "LpxvStandalone", "LpxvStart",
    "LpxvStep", "SlfFclose", "SlfFflush", "SlfFopen", "SlfFptc", "SlfFread", "SlfFsize", "SlfFwrite",
    "lehctx", "lehframe", "lehpdt", "lehpinf", "lehptrf", "lmsagbf", "lmsaicmt", "lmsaidef", "lmsatrm",
    "lmsent", "lmshnd", "lpucompose", "lpuencode", "lpuparse", "lpuparts", "lpuresolve", "lpxaccess",
    "lpxarg", "lpxchunkfn", "lpxclosefn", "lpxcp", "lpxdattrdecl", "lpxdcont", "lpxdeatype", "lpxdnode",
    "lpxdntype", "lpxdstream", "lpxdtd", "lpxeattr", "lpxelem", "lpxen", "lpxinloc", "lpxlink", "lpxnote",
    "lpxobjfree", "lpxold", "lpxopenfn", "lpxpfns", "lpxreadfn", "lpxsettings", "lpxstate", "lpxtrans",
    "lskbottom", "lskcall", "lskdeep", "lskleft", "lsrbsx", "lsrcmp", "lsrsrx", "lstclo", "lstprintf",
    "lxgcnv", "lxgcvp", "lxgcvp_init", "lxgcvp_term", "lxgcvps", "lxglo", "lxgratio", "lxgt2u", "lxgu2t",
    "lxhLaToId", "lxhci2h", "lxhcsn", "lxhid2name", "lxhlinfo", "lxhmcnv", "lxhname", "lxhnamemap", "lxhnd",
    "lxhnmod", "lxinitc", "lxinitown", "lxldini", "lxlenv", "lxlinit", "lxlroot", "lxlterm", "lxmalnx",
    "lxmalpx", "lxmc2wx", "lxmcpen", "lxmctex", "lxmcur", "lxmfwdx", "lxmopen", "lxoCnvCh2Wide", "lxoCpChar",
    "lxoSchPat", "lxoWriWChar", "lxsCntChar", "lxu4CnvCase", "lxu4Property", "lxu4TstClass",
    "lxu4TstClsIsCompatibleChar", "lxu4TstClsXMLPubidChar0", "lxuAddToStr", "lxuCmpBinStr", "lxuCpCplrStr",
    "lxuCpStr", "lxuFreCtx", "lxuGetCtx", "lxuInitCtx", "lxuSchPattern", "lxuStrLen", "lxuchar", "lxuctx",
    "lxuhooks", "lxwCvCplrChar", "lxwalpx", "lxwdigx", "lxwlowx", "quillcore", "quillxml", "slfstatus",
    "slpupath", "slzgetevar", "slzstate", "ss_mem_alc", "ss_mem_fre", "ss_mem_rlc", "xmlmemcb", "xmlmsgcb",
    "xmlsaxcb",
    // The node record's members.
    "attrs", "ctx", "decl", "doc_order", "flags", "line", "link_obj", "loc", "local", "name", "next",
    "ns_decls", "parent", "prefix", "prev", "type", "uri", "value"};

// N is deduced from the table itself: the array is taken by reference, so it keeps its length, and
// std::begin and std::end can span it without a separate count. The function is instantiated once
// for each length, not once for each table. Tables passed here must therefore differ in length, as
// kMacros and kGlobalNames do; two of equal length would share the set below, filled from
// whichever was asked about first.
template <size_t N> bool among(const std::string_view (&names)[N], std::string_view text) {
    // The set is built on the first lookup in a table, so a table that is not asked about costs
    // nothing. The language guards this initialization, so threads converting names at the same
    // time wait for one build and afterwards only read. If the build throws for want of memory,
    // the set counts as not made and the next call tries again. The stored views point at string
    // literals, which live as long as the program, so no text is copied. A name listed twice in a
    // table is kept once and does no harm.
    static const std::unordered_set<std::string_view> set(std::begin(names), std::end(names));
    // The whole text must match, byte for byte and with the same case: EOF is found among the
    // macros, while eof and EOFS are not. The text need not end in a null byte, since the view
    // carries its own length. An empty text gives false, as neither table has an empty entry.
    return set.count(text) != 0;
}

} // namespace

// Takes no scope, because the preprocessor knows none: reservedWord asks this for nested classes
// and attributes as well as for names at global scope. An element called EPERM is absent from
// kReserved but found here, so usable refuses it and mendReserved turns it into EPERM_. A macro
// that a new include brings in has to be added to kMacros, unless libraryPrefixed already covers
// its prefix.
bool macroName(std::string_view text) {
    // Some entries, such as NULL, EOF and stdin, stand in kReserved too. The overlap is harmless,
    // since reservedWord joins its lookups with "or" and stops at the first hit.
    return among(kMacros, text);
}

// The function does not look at the scope itself, so the caller must ask only for identifiers that
// stand at global scope; reservedWord does this by testing for Scope::Global first. The name type
// shows the difference: in the inner scope it passes unchanged, at global scope it is found here
// and becomes type_. Asking in the inner scope as well would rename attributes such as name or
// value for no need and enlarge the remapping table that changed() announces.
bool globalName(std::string_view text) {
    // IdentifierMap::add comes back here through reservedWord for each number it tries at global
    // scope, so a number is passed over when stem and number together spell an entry. With the
    // stem LPXCH_, the first candidate LPXCH_0 is in the table and the loop goes on to LPXCH_1,
    // which is not. In the inner scope LPXCH_0 would be accepted, provided it is not taken yet.
    return among(kGlobalNames, text);
}

// Catches whole families of names by how they begin, so a constant such as LPXERR_NEW is refused
// although no table lists it. The answer stays true after mending: LPXfoo becomes LPXfoo_, which
// still begins with LPX. Callers must therefore use it once, to decide whether to add the
// underscore, and must not repeat until it turns false. That is why the numbering loop in
// IdentifierMap::add tests its candidates with reservedWord alone: LPXfoo_0, LPXfoo_1 and so on
// would all be refused here, and the loop would not end.
bool libraryPrefixed(std::string_view text, bool global) {
    // substr cuts at the end of the text, so a text shorter than the prefix is compared as it is
    // and simply differs: LP does not match LPX, and an empty text matches nothing. Position 0 is
    // valid even for an empty view, so nothing is thrown. A text equal to the prefix counts as
    // beginning with it, so LPX alone is refused too.
    auto begins = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    // These prefixes hold in both scopes, because the library's macros begin with them and a macro
    // is replaced inside a class as well. The underscore in LPU_, LEH_ and LMS_ is part of the
    // match and keeps the rule narrow: LPU_ITEM is caught, while LPUnit passes and keeps its name.
    // Other macro families, such as LXU_, LXH_ and SLF_, are not covered here, so each of their
    // names needs its own entry in kMacros.
    for (std::string_view prefix : {"LPX", "LSX", "LPU_", "LEH_", "LMS_"})
        if (begins(prefix))
            return true;
    // The mixed-case and lower-case prefixes belong to functions and types at global scope, which
    // a nested class or an attribute may hide without clashing. So lpxitem stays as it is in the
    // inner scope and becomes lpxitem_ at global scope. Single names that the generated code needs
    // in its classes, such as lpxtext and lpxlist, stand in kReserved and are refused in both
    // scopes regardless of this test. The comparison heeds case, so the upper-case list above does
    // not cover these forms and both lists are needed.
    if (global)
        for (std::string_view prefix : {"Lpx", "Lsx", "lpx", "lsx"})
            if (begins(prefix))
                return true;
    // False says only that no prefix matched, not that the name is free: LXU_LL passes here and is
    // still a macro. A caller has to ask reservedWord as well, as usable and mendReserved both do.
    return false;
}

} // namespace quillgen
