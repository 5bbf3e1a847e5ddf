// Character-set and language handles: the service's table of set names and numbers, lookup of
// other sets through iconv, and the one language with its settings.
#include "lxcodec.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillnls {
namespace {

struct SetDef {
    const char *name; // the service's name
    const char *iana; // its IANA name where the two differ
    const char *conv; // the name iconv knows
    uint32_t csid;    // fixed number
    uint8_t via;
    uint8_t lead;
    const char *aliases; // other names, "|"-separated
};

// The numbers are this service's own and never change: callers compare them to tell sets apart.
const SetDef kSets[] = {
    {"US7ASCII", "US-ASCII", "ANSI_X3.4-1968", 1, kViaAscii, 0,
     "ASCII|ANSI_X3.4-1968|ISO646-US|US|CP367|IBM367"},
    {"UTF8", "UTF-8", "UTF-8", 2, kViaUtf8, 0, ""},
    {"WE8EBCDIC1047", "IBM1047", "IBM1047", 3, kViaIconv, 0, "CP1047"},
    {"UTF16", "UTF-16", "UTF-16", LXH_UTF16_ID, kViaUtf16, 0, ""},
    {"ISO-8859-1", nullptr, "ISO-8859-1", 11, kViaLatin1, 0, "LATIN1|L1|CP819|IBM819"},
    {"ISO-8859-2", nullptr, "ISO-8859-2", 12, kViaIconv, 0, "LATIN2|L2"},
    {"ISO-8859-3", nullptr, "ISO-8859-3", 13, kViaIconv, 0, "LATIN3|L3"},
    {"ISO-8859-4", nullptr, "ISO-8859-4", 14, kViaIconv, 0, "LATIN4|L4"},
    {"ISO-8859-5", nullptr, "ISO-8859-5", 15, kViaIconv, 0, "CYRILLIC"},
    {"ISO-8859-6", nullptr, "ISO-8859-6", 16, kViaIconv, 0, "ARABIC"},
    {"ISO-8859-7", nullptr, "ISO-8859-7", 17, kViaIconv, 0, "GREEK"},
    {"ISO-8859-8", nullptr, "ISO-8859-8", 18, kViaIconv, 0, "HEBREW"},
    {"ISO-8859-9", nullptr, "ISO-8859-9", 19, kViaIconv, 0, "LATIN5|L5"},
    {"ISO-8859-10", nullptr, "ISO-8859-10", 20, kViaIconv, 0, "LATIN6|L6"},
    {"ISO-8859-13", nullptr, "ISO-8859-13", 23, kViaIconv, 0, "LATIN7"},
    {"ISO-8859-14", nullptr, "ISO-8859-14", 24, kViaIconv, 0, "LATIN8"},
    {"ISO-8859-15", nullptr, "ISO-8859-15", 25, kViaIconv, 0, "LATIN9|LATIN-9"},
    {"ISO-8859-16", nullptr, "ISO-8859-16", 26, kViaIconv, 0, "LATIN10"},
    {"WINDOWS-1250", nullptr, "CP1250", 31, kViaIconv, 0, "CP1250"},
    {"WINDOWS-1251", nullptr, "CP1251", 32, kViaIconv, 0, "CP1251"},
    {"WINDOWS-1252", nullptr, "CP1252", 33, kViaIconv, 0, "CP1252"},
    {"WINDOWS-1253", nullptr, "CP1253", 34, kViaIconv, 0, "CP1253"},
    {"WINDOWS-1254", nullptr, "CP1254", 35, kViaIconv, 0, "CP1254"},
    {"WINDOWS-1255", nullptr, "CP1255", 36, kViaIconv, 0, "CP1255"},
    {"WINDOWS-1256", nullptr, "CP1256", 37, kViaIconv, 0, "CP1256"},
    {"WINDOWS-1257", nullptr, "CP1257", 38, kViaIconv, 0, "CP1257"},
    {"WINDOWS-1258", nullptr, "CP1258", 39, kViaIconv, 0, "CP1258"},
    {"KOI8-R", nullptr, "KOI8-R", 41, kViaIconv, 0, ""},
    {"KOI8-U", nullptr, "KOI8-U", 42, kViaIconv, 0, ""},
    {"IBM037", nullptr, "IBM037", 51, kViaIconv, 0, "CP037|EBCDIC-CP-US"},
    {"IBM500", nullptr, "IBM500", 52, kViaIconv, 0, "CP500"},
    {"SHIFT_JIS", nullptr, "SHIFT_JIS", 61, kViaIconv, kLeadSjis, "SJIS|MS_KANJI|CSSHIFTJIS"},
    {"EUC-JP", nullptr, "EUC-JP", 62, kViaIconv, kLeadEucJp, "EUCJP"},
    {"ISO-2022-JP", nullptr, "ISO-2022-JP", 63, kViaIconv, 0, ""},
    {"GB2312", nullptr, "EUC-CN", 64, kViaIconv, kLeadDbcs, "EUC-CN"},
    {"GBK", nullptr, "GBK", 65, kViaIconv, kLeadDbcs, "CP936"},
    {"GB18030", nullptr, "GB18030", 66, kViaIconv, kLeadGb18030, ""},
    {"BIG5", nullptr, "BIG5", 67, kViaIconv, kLeadDbcs, "BIG-5|CP950"},
    {"EUC-KR", nullptr, "EUC-KR", 68, kViaIconv, kLeadDbcs, "EUCKR"},
};

struct LangDef {
    const char *name;
    uint32_t id;
    const char *grouping;
};

const LangDef kLanguages[] = {{"AMERICAN", 1, ","}};

// Names compare without case and without the punctuation that spellings of one name differ in.
std::string normal(const char *name, size_t len) {
    std::string n;
    for (size_t i = 0; i < len && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '-' || c == '_' || c == ' ' || c == '.' || c == ':')
            continue;
        // Set names are ASCII: upper case by hand, whatever locale the program set.
        n += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    return n;
}

// The names of each set of the table (its own, its IANA name and its aliases), normalised once for
// the process: the table is constant, so every lookup compares against the same keys.
const std::vector<std::vector<std::string>> &setKeys() {
    static const std::vector<std::vector<std::string>> keys = [] {
        std::vector<std::vector<std::string>> all;
        for (const SetDef &d : kSets) {
            std::vector<std::string> names{normal(d.name, std::strlen(d.name))};
            if (d.iana)
                names.push_back(normal(d.iana, std::strlen(d.iana)));
            for (const char *a = d.aliases; *a;) {
                size_t len = std::strcspn(a, "|");
                names.push_back(normal(a, len));
                a += len + (a[len] ? 1 : 0);
            }
            all.push_back(std::move(names));
        }
        return all;
    }();
    return keys;
}

// The set's place in the table, or -1.
int findSet(const std::string &key) {
    const auto &keys = setKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        for (const std::string &k : keys[i])
            if (k == key)
                return static_cast<int>(i);
    return -1;
}

// Sets the service knows only through iconv get a number from their name, above every fixed one.
uint32_t numberFor(const std::string &key) {
    uint32_t h = 2166136261u;
    for (unsigned char c : key)
        h = (h ^ c) * 16777619u;
    return 0x10000u + (h & 0x7FFFFFFFu) % 0x7FFF0000u;
}

// The byte tables of a set: the UTF-16 unit and the classes of each byte.
struct Tables {
    lxuchar uni[256];
    uint16_t cls[256];
};

void fillClasses(Tables &t) {
    for (int b = 0; b < 256; ++b) {
        lxuchar u = t.uni[b];
        uint16_t c = 0;
        if (u != 0xFFFD) {
            if (lxu4TstClass(nullptr, u, LXU_CLASS_LETTER))
                c |= LXHC_ALPHA;
            if (lxu4TstClass(nullptr, u, LXU_CLASS_DIGIT))
                c |= LXHC_DIGIT;
            if (lxu4TstClass(nullptr, u, LXU_CLASS_LOWER))
                c |= LXHC_LOWER;
            else if ((c & LXHC_ALPHA) && (lxu4Property(nullptr, u) & 0x3F) == LXU_LU)
                c |= LXHC_UPPER;
        }
        t.cls[b] = c;
    }
}

// The tables handles point to, kept for the process: one copy of each distinct pair, so that a
// handle is a small record and copying one copies no table. Sets iconv knows have a few hundred
// distinct tables at most, so the store stays bounded whatever names documents give.
const Tables *sharedTables(const Tables &t) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<Tables>> all;
    std::lock_guard<std::mutex> hold(lock);
    for (const auto &k : all)
        if (std::memcmp(k.get(), &t, sizeof t) == 0)
            return k.get();
    all.push_back(std::make_unique<Tables>(t));
    return all.back().get();
}

// Describes a set: its table entry (null for a set only iconv knows, by the given name), its
// conversion and the classes of its bytes.
bool describeFresh(lxhnd *h, const SetDef *d, const char *text, size_t len, const std::string &key) {
    *h = lxhnd{};
    h->kind = LXH_CHARSET;
    if (d) {
        std::snprintf(h->name, sizeof h->name, "%s", d->name);
        h->csid = d->csid;
        h->lead = d->lead;
        h->via = d->via;
        std::snprintf(h->conv, sizeof h->conv, "%s", d->conv);
    }
    Tables t{};
    switch (d ? d->via : static_cast<uint8_t>(kViaIconv)) {
    case kViaAscii:
    case kViaLatin1:
        h->flags = LXHF_SINGLE | LXHF_ASCII;
        h->maxbytes = 1;
        h->substitute = '?';
        for (int b = 0; b < 256; ++b)
            t.uni[b] = b < 0x80 || d->via == kViaLatin1 ? static_cast<lxuchar>(b) : 0xFFFD;
        break;
    case kViaUtf8:
        h->flags = LXHF_ASCII | LXHF_UTF8;
        h->maxbytes = 3;
        h->substitute = '?';
        for (int b = 0; b < 256; ++b)
            t.uni[b] = b < 0x80 ? static_cast<lxuchar>(b) : 0xFFFD;
        break;
    case kViaUtf16:
        h->flags = LXHF_UTF16;
        h->maxbytes = 2;
        for (int b = 0; b < 256; ++b)
            t.uni[b] = 0xFFFD;
        break;
    default:
        if (!describeIconvSet(h, d ? d->conv : std::string(text, len).c_str(), t.uni))
            return false;
        if (!d) {
            std::snprintf(h->name, sizeof h->name, "%.*s", static_cast<int>(len), text);
            h->csid = numberFor(key);
        }
    }
    fillClasses(t);
    const Tables *shared = sharedTables(t);
    h->uni = shared->uni;
    h->cls = shared->cls;
    return true;
}

// A set of the table is described once for the process (its description depends on nothing but
// the table and iconv) and copied out afterwards: every parser context looks up two or three sets
// when it is made. The records never change once made, so threads share them without a lock.
struct Described {
    std::once_flag once;
    bool ok = false;
    lxhnd handle{};
};

bool describeSet(lxhnd *h, const char *text, size_t len) {
    std::string key = normal(text, len);
    if (key.empty() || len >= sizeof h->name)
        return false;
    int at = findSet(key);
    if (at < 0)
        return describeFresh(h, nullptr, text, len, key);
    static Described described[std::size(kSets)];
    Described &entry = described[at];
    std::call_once(entry.once, [&] { entry.ok = describeFresh(&entry.handle, &kSets[at], text, len, key); });
    if (!entry.ok)
        return false;
    *h = entry.handle;
    return true;
}

} // namespace
} // namespace quillnls

using namespace quillnls;

extern "C" {

lxhnd *lxhLaToId(const char *text, size_t length, lxhnd *buffer, int, lxglo *) {
    if (!text || !buffer)
        return nullptr;
    if (!length)
        length = std::strlen(text);
    if (text[0] == '.')
        return describeSet(buffer, text + 1, length - 1) ? buffer : nullptr;
    std::string key = normal(text, length);
    for (const LangDef &l : kLanguages) {
        if (key == l.name) {
            *buffer = lxhnd{};
            buffer->kind = LXH_LANGUAGE;
            buffer->lang = l.id;
            std::snprintf(buffer->lang_name, sizeof buffer->lang_name, "%s", l.name);
            return buffer;
        }
    }
    return nullptr;
}

const char *lxhnamemap(const char *name, int direction, lxglo *) {
    if (!name)
        return nullptr;
    std::string key = normal(name, std::strlen(name));
    const auto &keys = setKeys();
    for (size_t i = 0; i < std::size(kSets); ++i) {
        const SetDef &d = kSets[i];
        if (!d.iana)
            continue;
        // The first key of a set is its own name, the second its IANA name.
        if (direction == 0 && keys[i][1] == key)
            return d.name;
        if (direction == 1 && keys[i][0] == key)
            return d.iana;
    }
    return nullptr;
}

uint32_t lxhcsn(const lxhnd *handle, lxglo *) {
    return handle ? handle->csid : 0;
}

const char *lxhid2name(int, uint32_t csid, lxglo *) {
    for (const SetDef &d : kSets)
        if (d.csid == csid)
            return d.name;
    return nullptr;
}

const char *lxhname(const lxhnd *handle, lxglo *) {
    return handle ? handle->name : nullptr;
}

lxhnd *lxhnmod(lxhnd *handle, uint32_t csid, int, int, lxglo *glo) {
    if (!handle || csid != LXH_UTF16_ID)
        return handle;
    const lxhnd *utf16 = lxhci2h(LXH_UTF16_ID, glo);
    *handle = *utf16;
    return handle;
}

const lxhnd *lxhci2h(uint32_t csid, lxglo *) {
    static const lxhnd utf16 = [] {
        lxhnd h{};
        describeSet(&h, "UTF16", 5);
        return h;
    }();
    return csid == LXH_UTF16_ID ? &utf16 : nullptr;
}

size_t lxhlinfo(const lxhnd *language, int item, char *buffer, size_t size, lxglo *) {
    if (!language || language->kind != LXH_LANGUAGE || !buffer || !size)
        return 0;
    buffer[0] = '\0';
    for (const LangDef &l : kLanguages) {
        if (l.id == language->lang && item == LXH_INFO_GROUPING) {
            std::snprintf(buffer, size, "%s", l.grouping);
            return std::strlen(buffer);
        }
    }
    return 0;
}

} // extern "C"
