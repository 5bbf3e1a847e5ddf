// Reading sections and entries of the setup information file.
#include "installer/InfFile.h"

#include "installer/SetupException.h"
#include "installer/SetupText.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

#include <algorithm>
#include <vector>

namespace installer {

bool InfFile::open(const std::u16string &path) {
    close();
    path_ = path;
    std::optional<std::string> host = platform::hostPath(path);
    if (!host)
        return false;
    in_.open(*host, std::ios::in | std::ios::binary);
    return in_.is_open();
}

void InfFile::close() {
    if (in_.is_open())
        in_.close();
    in_.clear();
}

bool InfFile::nextLine(std::string &line) {
    if (!std::getline(in_, line))
        return false;
    ++lineNumber_;
    // The file is text: a carriage return before the line feed is part of the line end.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool InfFile::findSection(std::string_view header) {
    if (!in_.is_open())
        return false;
    in_.clear();
    in_.seekg(0);
    lineNumber_ = 0;
    const std::u16string wanted = platform::toUtf16(header);
    std::string line;
    while (nextLine(line))
        if (startsWithText(platform::toUtf16(line), wanted))
            return true;
    return false;
}

void InfFile::forEachEntry(std::string_view header, const std::function<void(const std::string &)> &onEntry) {
    if (!findSection(header))
        return;
    std::string line;
    while (nextLine(line)) {
        if (!line.empty() && line[0] == '[')
            break;
        if (line.empty() || line[0] == '\t' || line[0] == ' ' || line[0] == ';')
            continue;
        if (line.size() > MAX_ENTRY)
            throw SetupException(INF_LINE_TOO_LONG, where(line.substr(0, 40) + "..."));
        onEntry(line);
    }
}

std::u16string InfFile::where(const std::string &line) const {
    return path_ + u" line " + platform::toUtf16(std::to_string(lineNumber_)) + u": " +
           platform::toUtf16(line);
}

void InfFile::check() {
    if (!in_.is_open())
        return;
    in_.clear();
    in_.seekg(0);
    lineNumber_ = 0;
    bool inSection = false;
    std::string line;
    while (nextLine(line)) {
        if (!line.empty() && line[0] == '[') {
            inSection = true;
            continue;
        }
        if (!inSection || line.empty() || line[0] == '\t' || line[0] == ' ' || line[0] == ';')
            continue;
        if (line.size() > MAX_ENTRY)
            throw SetupException(INF_LINE_TOO_LONG, where(line.substr(0, 40) + "..."));
        // Every entry is a relative path (a directory), or two fields of which each is one (a source
        // and its destination, a target and its shortcut, a variable and its folder).
        std::vector<std::u16string> paths{platform::toUtf16(line)};
        if (line.find('=') != std::string::npos) {
            // Sections split at "=" and ";" or at "=" alone: the fields of both readings are checked,
            // and an entry needs a second field in one of them.
            paths.clear();
            for (const bool semicolonSeparates : {true, false}) {
                try {
                    const InfEntry fields = splitEntry(line, semicolonSeparates);
                    paths.push_back(fields.first);
                    paths.push_back(fields.second);
                } catch (const SetupException &) {
                    // Incomplete in this reading only: the other one may still give the fields.
                }
            }
            if (paths.empty())
                throw SetupException(INF_ENTRY_INCOMPLETE, where(line));
        }
        for (const std::u16string &path : paths)
            if (!staysInside(path))
                throw SetupException(INF_ENTRY_OUTSIDE, where(line));
    }
    in_.clear();
    in_.seekg(0);
}

bool staysInside(std::u16string_view path) {
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/'))
        return false;
    if (path.size() >= 2 && path[1] == u':')
        return false;
    // Windows drops the dots and blanks that end a name, so ". ." and ".. " climb as ".." does.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view part = path.substr(start, end - start);
        const size_t dots = static_cast<size_t>(std::count(part.begin(), part.end(), u'.'));
        if (dots >= 2 && part.find_first_not_of(u". ") == std::u16string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

InfEntry splitEntry(const std::string &entry, bool semicolonSeparates) {
    const std::u16string text = platform::toUtf16(entry);
    const std::u16string_view separators = semicolonSeparates ? u"=;" : u"=";
    size_t start = text.find_first_not_of(u'=');
    size_t equals = start == std::u16string::npos ? start : text.find(u'=', start);
    InfEntry out;
    if (equals != std::u16string::npos) {
        out.first = text.substr(start, equals - start);
        size_t from = text.find_first_not_of(separators, equals + 1);
        if (from != std::u16string::npos)
            out.second = text.substr(from, text.find_first_of(separators, from) - from);
    }
    if (out.second.empty())
        throw SetupException(INF_ENTRY_INCOMPLETE, text);
    return out;
}

} // namespace installer
