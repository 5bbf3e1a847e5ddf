// The drive map and the configured Windows folders behind WinPath.h.
#include "platform/WinPath.h"

#include "platform/Text.h"

#include <cstdlib>

namespace platform {

namespace {

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Keeps a lone "/" so that the root folder does not turn into an empty string; "/srv//" becomes
// "/srv".
std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A relative or empty XDG_DATA_HOME is passed over in favour of HOME. With neither usable the
// result is empty, which driveFolder reports as an unmapped drive.
std::string defaultDriveC() {
    std::string base;
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        base = x;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return {};
    return withoutTrailingSlashes(base) + "/tarvex/drives/c";
}

// Replacing byte by byte after the conversion is sound because in UTF-8 no byte of a multi-byte
// character equals a backslash.
std::string slashes(std::u16string_view text) {
    std::string out = toUtf8(text);
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace

std::optional<std::string> driveFolder(char16_t letter) {
    if (!isLetter(letter))
        return std::nullopt;
    letter = upper(letter);
    // A map that is set replaces the default altogether: with "D=/data" alone, C: has no folder.
    if (const char *map = std::getenv("TVX_DRIVES"); map && *map) {
        std::string_view rest(map);
        while (!rest.empty()) {
            // The last entry needs no semicolon. The first entry that matches wins, and the
            // letter's case does not matter: "d=/mnt/x/" gives "/mnt/x" for D.
            size_t end = rest.find(';');
            std::string_view entry = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Only absolute folders count: a relative one would move with the current folder.
            if (entry.size() >= 3 && entry[1] == '=' && entry[2] == '/' &&
                upper(char16_t(entry[0])) == letter)
                return withoutTrailingSlashes(std::string(entry.substr(2)));
        }
        return std::nullopt;
    }
    if (letter != u'C')
        return std::nullopt;
    std::string c = defaultDriveC();
    if (c.empty())
        return std::nullopt;
    return c;
}

std::optional<std::string> hostPath(std::u16string_view path) {
    if (path.empty())
        return std::string();
    // Has to come before the test for a host path, or "//server/share" would be taken for one.
    if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/'))
        return std::nullopt; // a network share
    if (path[0] == u'/')
        return toUtf8(path);
    std::u16string_view rest;
    std::optional<std::string> folder;
    // "C:\a\b" with C: on "/srv/c" leaves "\a\b" as the rest and ends as "/srv/c/a/b". "C:" alone
    // gives the folder itself, and "C:a" is treated like "C:\a", since no current folder is kept
    // for each drive.
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == u':') {
        folder = driveFolder(path[0]);
        rest = path.substr(2);
    } else if (path[0] == u'\\') {
        folder = driveFolder(u'C');
        rest = path;
    } else {
        return slashes(path);
    }
    if (!folder)
        return std::nullopt;
    std::string tail = slashes(rest);
    if (tail.empty())
        return folder;
    if (tail[0] != '/')
        tail.insert(tail.begin(), '/');
    // A drive mapped to "/" adds nothing in front, so the result does not begin with two slashes.
    return *folder == "/" ? tail : *folder + tail;
}

std::u16string windowsDirectory() {
    if (const char *w = std::getenv("TVX_WINDIR"); w && *w)
        return toUtf16(w);
    return u"C:\\Windows";
}

std::u16string systemDirectory() {
    return windowsDirectory() + u"\\system32";
}

} // namespace platform
