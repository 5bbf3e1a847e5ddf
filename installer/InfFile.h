// The setup information file: a text file of sections, each a header line such as "[ADD.VELTO]"
// followed by entries up to the next line that starts with "[". Comment, indented and empty lines
// are never entries.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace installer {

class InfFile {
public:
    // Longest entry, in bytes of the file's text without its line end.
    static constexpr size_t MAX_ENTRY = 255;

    // Opens the file at a Windows path for reading; false when it cannot be opened.
    bool open(const std::u16string &path);
    void close();
    bool isOpen() const { return in_.is_open(); }
    // The path as given to open.
    const std::u16string &path() const { return path_; }

    // Rewinds and reads up to the first line that starts with header (A-Z case ignored); false
    // when there is none. The file is then positioned after that line.
    bool findSection(std::string_view header);
    // Reads the whole file once and refuses it (SetupException) when an entry line is longer than
    // MAX_ENTRY (INF_LINE_TOO_LONG) or an entry's path leaves the folder it is relative to
    // (INF_ENTRY_OUTSIDE): a ".." part, a leading "\" or "/", or a drive. The message names the
    // file's line number and the entry. Run before any step uses the file.
    void check();
    // Calls onEntry with each entry of the section, its line end removed. Entries longer than
    // MAX_ENTRY are refused as a whole (SetupException INF_LINE_TOO_LONG) rather than read as
    // several. A section that is not in the file has no entries.
    void forEachEntry(std::string_view header, const std::function<void(const std::string &)> &onEntry);

private:
    bool nextLine(std::string &line);
    // "<file> line <n>: <entry>", for messages.
    std::u16string where(const std::string &line) const;

    std::ifstream in_;
    std::u16string path_;
    size_t lineNumber_ = 0; // of the line read last
};

// The two fields of an entry "first=second": the first ends at the first "=" ("=" at the very
// start is skipped), the second follows it up to the next separator ("=" and, when
// semicolonSeparates, ";"), separators before it skipped. Blanks belong to the fields. An entry
// without a second field is refused (SetupException INF_ENTRY_INCOMPLETE).
struct InfEntry {
    std::u16string first;
    std::u16string second;
};
InfEntry splitEntry(const std::string &entry, bool semicolonSeparates);
// Whether a relative Windows path given by an entry stays in the folder it is relative to.
bool staysInside(std::u16string_view path);

} // namespace installer
