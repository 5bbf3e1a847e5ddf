// Reading sections and entries of the setup information file.
#include "installer/InfFile.h"

#include "installer/SetupException.h"
#include "installer/SetupText.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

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
            throw SetupException(INF_LINE_TOO_LONG,
                                 platform::toUtf16(std::string(header) + " " + line.substr(0, 40) + "..."));
        onEntry(line);
    }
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
