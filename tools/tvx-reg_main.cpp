// tvx-reg: looks at and changes the system's registry from the command line, for people and for
// tests that cross processes.
#include "platform/Text.h"
#include "platform/WinReg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Picks a handler by the first argument and hands it the remaining ones; the handler's result
// becomes the exit status, with failed() giving 1 and usage() giving 2. Key arguments go through
// parseKey, which yields a predefined root and a path below it for the registry calls. Values
// travel as a type number and raw little-endian bytes: parseData builds them from the command
// line, and readValue fetches them for plain and dumpKey to turn back into text. Handles opened on
// the way are closed before an error is reported.
const char kUsage[] =
    "usage: tvx-reg dump [KEY]\n"
    "       tvx-reg get KEY [NAME]\n"
    "       tvx-reg set [-t TYPE] KEY NAME DATA\n"
    "       tvx-reg delete KEY [NAME]\n"
    "\n"
    "  dump    print KEY (all three roots when omitted) with its values and all keys below it\n"
    "  get     print the data of value NAME of KEY (the default value when NAME is omitted)\n"
    "  set     create or replace value NAME of KEY, creating KEY when missing; NAME \"\" is the\n"
    "          default value. TYPE is sz (the default), expand_sz, dword (decimal or 0x hex),\n"
    "          qword (64 bits, unsigned decimal or 0x hex) or binary (hex digits, two per byte)\n"
    "  delete  delete value NAME of KEY, or KEY itself when NAME is omitted (a key that has\n"
    "          sub-keys is refused)\n"
    "\n"
    "KEY is ROOT\\path\\to\\key with ROOT one of HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU)\n"
    "or HKEY_CLASSES_ROOT (HKCR); quote it in the shell. Names are case-insensitive.\n"
    "The registry file is $TVX_REGISTRY, else $XDG_STATE_HOME/tarvex/registry.db\n"
    "(~/.local/state/tarvex/registry.db).\n"
    "\n"
    "Exit status: 0 done, 1 registry error (key or value missing, ...), 2 bad command line.\n";

// A predefined root with the two spellings parseKey accepts; dump prints the long one whichever
// was typed.
struct Root {
    const char *name;
    const char *shortName;
    HKEY key;
};
// The order here is the order in which dump without a key prints the roots.
const Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
};

// Returns 2, the status for a bad command line, so that a handler can leave with "return
// usage(...)".
int usage(const char *problem) {
    std::fprintf(stderr, "tvx-reg: %s\nRun 'tvx-reg --help' for the commands.\n", problem);
    return 2;
}

// Returns 1, the status for a registry error. The lock reason is looked up for
// ERROR_REGISTRY_IO_FAILED alone; when it is empty, the message ends after the error number.
int failed(const std::string &what, long error) {
    // A file another program holds says which one, when that can be told.
    const std::string locked = error == ERROR_REGISTRY_IO_FAILED ? regLockedReason() : std::string();
    const std::string held = locked.empty() ? "" : ": " + locked;
    std::fprintf(stderr, "tvx-reg: %s: %s (error %ld)%s\n", what.c_str(), regErrorText(error), error,
                 held.c_str());
    return 1;
}

// Compares without regard to case, byte by byte. The casts matter because toupper is undefined for
// negative char values, which UTF-8 bytes can give.
bool sameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Splits "ROOT\path" into the root handle and the path below it.
bool parseKey(const std::string &arg, HKEY &root, std::u16string &path, const Root **which = nullptr) {
    // Only the first backslash splits: "HKLM\a\b" gives the root HKLM and the path "a\b". Without
    // one, cut is npos, so the head is the whole argument and the path stays empty, which means
    // the root itself.
    size_t cut = arg.find('\\');
    std::string_view head = std::string_view(arg).substr(0, cut);
    for (const Root &r : kRoots) {
        if (sameAscii(head, r.name) || sameAscii(head, r.shortName)) {
            root = r.key;
            path = cut == std::string::npos ? u"" : toUtf16(arg.substr(cut + 1));
            if (which)
                *which = &r;
            return true;
        }
    }
    // The outputs are untouched here, so callers must not use root or path after a false result.
    return false;
}

// Quotes text for output: backslash, quote and control characters are escaped.
std::string quoted(std::u16string_view text) {
    // Works on UTF-8 bytes, so the bytes of non-ASCII characters (0x80 and up) pass through
    // unescaped. A byte 0x01 comes out as \x01.
    std::string in = toUtf8(text), out = "\"";
    for (unsigned char c : in) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Decodes stored text by its byte count, so a terminating NUL is not required. The bytes 41 00 42
// 00 give "AB"; an odd last byte is ignored.
std::u16string utf16FromLe(const std::vector<uint8_t> &data) {
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break; // readers stop at a stored NUL
        text.push_back(c);
    }
    return text;
}

// Two digits per byte, so 0a ff becomes "0aff", a form that parseData reads back for the binary
// type.
std::string hex(const std::vector<uint8_t> &data) {
    std::string out;
    char buf[3];
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// Byte i supplies bits 8*i and up; the cast to 64 bits comes before the shift because shifts reach
// 56. Data that is not exactly 8 bytes long gives 0.
uint64_t qword(const std::vector<uint8_t> &d) {
    uint64_t value = 0;
    if (d.size() == 8)
        for (size_t i = 0; i < 8; ++i)
            value |= uint64_t(d[i]) << (8 * i);
    return value;
}

// Assembles the bytes unsigned and converts to signed last, so ff ff ff ff gives -1. Data that is
// not exactly 4 bytes long gives 0.
int32_t dword(const std::vector<uint8_t> &d) {
    return d.size() == 4
               ? int32_t(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24)
               : 0;
}

// Apart from "unknown", these are the names that set accepts after -t; the two lists must stay in
// step.
const char *typeName(uint32_t type) {
    switch (type) {
    case REG_SZ:
        return "sz";
    case REG_EXPAND_SZ:
        return "expand_sz";
    case REG_DWORD:
        return "dword";
    case REG_QWORD:
        return "qword";
    case REG_BINARY:
        return "binary";
    default:
        return "unknown";
    }
}

// The value as get prints it: text, a decimal number (signed for a dword), or hex bytes.
std::string plain(uint32_t type, const std::vector<uint8_t> &data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return toUtf8(utf16FromLe(data));
    if (type == REG_DWORD)
        return std::to_string(dword(data));
    if (type == REG_QWORD)
        return std::to_string(qword(data));
    // Binary data and values of types without a name here both end up as hex.
    return hex(data);
}

// Reads a whole value, however large; retries when another process grows it meanwhile.
long readValue(HKEY key, std::u16string_view name, uint32_t &type, std::vector<uint8_t> &data) {
    // Asks for the size first, then for the data. ERROR_MORE_DATA from the second call means the
    // value outgrew the buffer in between, so the size is asked for again.
    for (;;) {
        uint32_t size = 0;
        if (long rc = regQueryValue(key, name, &type, nullptr, &size))
            return rc;
        data.resize(size);
        long rc = regQueryValue(key, name, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        // The value may also have shrunk since the first call; the size reported with the data is
        // the one that counts.
        data.resize(size);
        return rc;
    }
}

// Prints a key depth first: its path, its values, then each sub-key through recursion. The caller
// keeps ownership of key. The first error stops the whole walk and is passed up, with the lines
// printed so far left in the output.
long dumpKey(HKEY key, const std::string &path) {
    std::printf("%s\n", path.c_str());
    for (uint32_t i = 0;; ++i) {
        std::u16string name;
        uint32_t type = 0, size = 0;
        // The enumeration is used for the name alone; readValue then fetches type and data, since
        // it copes with a size that changes.
        long rc = regEnumValue(key, i, name, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        std::vector<uint8_t> data;
        if (!rc)
            rc = readValue(key, name, type, data);
        if (rc)
            return rc;
        // Text is quoted here, unlike in get, so that line breaks and control characters cannot
        // break the one-line-per-value layout.
        std::string shown = type == REG_SZ || type == REG_EXPAND_SZ  ? quoted(utf16FromLe(data))
                            : type == REG_DWORD || type == REG_QWORD ? plain(type, data)
                                                                     : hex(data);
        // The default value has an empty name and is shown as an unquoted @, which keeps it apart
        // from a value really named "@".
        std::printf("    %s = %s:%s\n", name.empty() ? "@" : quoted(name).c_str(), typeName(type),
                    shown.c_str());
    }
    for (uint32_t i = 0;; ++i) {
        std::u16string name;
        long rc = regEnumKey(key, i, name);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        HKEY child;
        if (!rc)
            rc = regOpenKey(key, name, &child);
        if (rc)
            return rc;
        rc = dumpKey(child, path + "\\" + toUtf8(name));
        // Closed before rc is looked at, so a failure deeper down leaves no handle open. During
        // the recursion, one handle per level stays open.
        regCloseKey(child);
        if (rc)
            return rc;
    }
    return ERROR_SUCCESS;
}

int dump(const std::vector<std::string> &args) {
    if (args.size() > 1)
        return usage("dump takes at most one key");
    // One loop serves both forms. Without a key, each root is dumped with an empty path; with one,
    // parseKey runs on each pass and the roots it does not name are skipped.
    for (const Root &r : kRoots) {
        HKEY root = r.key;
        std::u16string path;
        const Root *which = &r;
        if (!args.empty() && !parseKey(args[0], root, path, &which))
            return usage("unknown root key");
        if (!args.empty() && which != &r)
            continue;
        HKEY key;
        if (long rc = regOpenKey(root, path, &key))
            return failed(args.empty() ? r.name : args[0], rc);
        // Rebuilt from the long root name, so "hklm\Soft" is shown as "HKEY_LOCAL_MACHINE\Soft".
        std::string shown = path.empty() ? r.name : std::string(r.name) + "\\" + toUtf8(path);
        long rc = dumpKey(key, shown);
        regCloseKey(key);
        if (rc)
            return failed(shown, rc);
    }
    return 0;
}

int get(const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2)
        return usage("get takes a key and at most one value name");
    HKEY root, key;
    std::u16string path;
    if (!parseKey(args[0], root, path))
        return usage("unknown root key");
    if (long rc = regOpenKey(root, path, &key))
        return failed(args[0], rc);
    // An omitted name becomes the empty name, which is the registry's default value.
    std::u16string name = args.size() > 1 ? toUtf16(args[1]) : u"";
    uint32_t type;
    std::vector<uint8_t> data;
    long rc = readValue(key, name, type, data);
    regCloseKey(key);
    if (rc)
        return failed(args[0] + " " + (args.size() > 1 ? args[1] : "(default)"), rc);
    std::printf("%s\n", plain(type, data).c_str());
    return 0;
}

// Turns the DATA argument into stored bytes, or returns false when it does not fit the type. Most
// branches append, so data must come in empty; after false it may hold a partial result and is to
// be dropped.
bool parseData(uint32_t type, const std::string &text, std::vector<uint8_t> &data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Stores the low byte first and no terminator: "A" becomes 41 00, and empty text becomes
        // zero bytes.
        for (char16_t c : toUtf16(text)) {
            data.push_back(uint8_t(c & 0xFF));
            data.push_back(uint8_t(c >> 8));
        }
        return true;
    }
    if (type == REG_DWORD) {
        // Signed (-1) and unsigned (4294967295, 0xffffffff) forms both fit 32 bits.
        char *end = nullptr;
        // strtoll reports overflow only through errno and never clears it, so it has to be zero
        // beforehand.
        errno = 0;
        long long v = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end || errno || v < INT32_MIN || v > UINT32_MAX)
            return false;
        // The conversion wraps modulo 2^32, so -1 and 4294967295 both store ff ff ff ff, which get
        // prints as -1.
        uint32_t u = uint32_t(v);
        data = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        return true;
    }
    if (type == REG_QWORD) {
        char *end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        // strtoull accepts a minus sign and wraps the number, so a leading one is refused
        // explicitly.
        if (text.empty() || text[0] == '-' || *end || errno)
            return false;
        for (int i = 0; i < 8; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return true;
    }
    // Two digits make a byte, so an odd count is refused, while empty text gives an empty value.
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        // Both digits are checked first because stoul would accept a sign or a space and throws
        // when it finds no digits.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        data.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Takes its arguments by value because a leading "-t TYPE" is cut off, leaving the same three
// arguments in either form.
int set(std::vector<std::string> args) {
    uint32_t type = REG_SZ;
    if (!args.empty() && args[0] == "-t") {
        if (args.size() < 2)
            return usage("-t needs a type");
        const struct {
            const char *name;
            uint32_t type;
        } types[] = {{"sz", REG_SZ},
                     {"expand_sz", REG_EXPAND_SZ},
                     {"dword", REG_DWORD},
                     {"qword", REG_QWORD},
                     {"binary", REG_BINARY}};
        // Zero marks "not found", which works because none of the types in the table has that
        // number.
        type = 0;
        for (const auto &t : types)
            if (args[1] == t.name)
                type = t.type;
        if (!type)
            return usage("unknown type");
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 3)
        return usage("set takes a key, a value name and the data");
    HKEY root, key;
    std::u16string path;
    if (!parseKey(args[0], root, path))
        return usage("unknown root key");
    std::vector<uint8_t> data;
    // The data is checked before the key is created, so a bad value leaves no new empty key
    // behind.
    if (!parseData(type, args[2], data))
        return usage("data does not fit the type");
    if (long rc = regCreateKey(root, path, false, &key, nullptr))
        return failed(args[0], rc);
    long rc = regSetValue(key, toUtf16(args[1]), type, data.data(), uint32_t(data.size()));
    regCloseKey(key);
    return rc ? failed(args[0] + " " + args[1], rc) : 0;
}

int remove(const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2)
        return usage("delete takes a key and at most one value name");
    HKEY root, key;
    std::u16string path;
    if (!parseKey(args[0], root, path))
        return usage("unknown root key");
    // Counts arguments rather than testing for an empty name, so that delete KEY "" removes the
    // default value and not the key.
    if (args.size() == 2) {
        if (long rc = regOpenKey(root, path, &key))
            return failed(args[0], rc);
        long rc = regDeleteValue(key, toUtf16(args[1]));
        regCloseKey(key);
        return rc ? failed(args[0] + " " + args[1], rc) : 0;
    }
    // Both "HKLM" and "HKLM\" give an empty path and are stopped here, before any registry call.
    if (path.empty())
        return usage("a root key cannot be deleted");
    long rc = regDeleteKey(root, path);
    return rc ? failed(args[0], rc) : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "dump")
        return dump(args);
    if (command == "get")
        return get(args);
    if (command == "set")
        return set(args);
    if (command == "delete")
        return remove(args);
    // Help that was asked for goes to standard output with status 0; a missing command gets the
    // same text on standard error with status 2.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage("unknown command");
}
