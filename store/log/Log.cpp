// The log's two files. Several processes (client library, admin program) append to the same files,
// so both are opened O_APPEND and every line or element goes out in a single write: no process can
// overwrite or split another's lines.
#include "store/log/Log.h"

#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/base/Exception.h"
#include "store/base/HtmlText.h"
#include "store/base/StringBuilder.h"
#include "store/registry/Registry.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

const char16_t *const header = u"<HTML><BODY><OL>";

std::atomic<Log::Files> processFiles{Log::Files::HTML_AND_XML};

// The local time as asctime gives it, cut to 19 characters: "Mon Dec 14 06:07:38" (no year).
std::u16string timeStamp() {
    const std::time_t now = Clock::current().seconds();
    std::tm local{};
    char text[32] = {};
    if (!localtime_r(&now, &local) || !asctime_r(&local, text))
        return std::u16string(19, u'?');
    return platform::widenLatin1(std::string_view(text, 19));
}

// Characters XML 1.0 does not allow anywhere (controls other than tab and line ends, U+FFFE,
// U+FFFF) become U+FFFD, so that one odd character cannot make the companion file unreadable.
// Unpaired surrogates become U+FFFD in the UTF-8 conversion.
std::u16string xmlCharacters(const std::u16string &text) {
    std::u16string out = text;
    for (char16_t &c : out) {
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            c = 0xFFFD;
    }
    return out;
}

// A CDATA section ends at the first "]]>", so each one in the text closes the section after "]]"
// and opens a new one before ">": the text reads back unchanged.
std::u16string cdataContent(const std::u16string &text) {
    std::u16string out = xmlCharacters(text);
    for (size_t at = out.find(u"]]>"); at != std::u16string::npos; at = out.find(u"]]>", at + 15))
        out.replace(at, 3, u"]]]]><![CDATA[>");
    return out;
}

// Creates the log file with its header when it is missing. The file appears under its name with the
// header already in it (written to a private file first, then linked into place, which fails when
// the name exists), so a second program starting at the same moment can never append a line before
// the header, and the header is written once.
void createWithHeader(const std::u16string &name) {
    const std::string path = platform::toUtf8(name);
    std::string bytes;
    for (char16_t c : std::u16string_view(header)) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::string temp = path + ".new-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
    ::close(fd);
    if (written)
        (void)::link(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
}

} // namespace

Log &Log::instance() {
    static Log log;
    return log;
}

void Log::keepFiles(Files files) {
    processFiles.store(files);
}

Log::Log() : Log(processFiles.load()) {}

Log::Log(Files files) : FileStream(FileStream::Mode::Append), files_(files) {
    openFiles();
}

void Log::reopen() {
    std::lock_guard<std::mutex> hold(lock_);
    close();
    xmlStream_.close();
    openFiles();
}

void Log::openFiles() {
    try {
        std::u16string filename;
        {
            Registry settings(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT) + u"\\Log", true);
            settings.getStringValue(u"filename", filename);
            level_ = static_cast<uint32_t>(settings.readLong(u"level"));
        }
        setName(filename);
        if (!filename.empty())
            createWithHeader(filename);
        open();
        seekToEnd();

        if (files_ == Files::HTML_ONLY)
            return;
        xmlStream_.setName(filename + u".xml");
        xmlStream_.open();
        xmlStream_.seekToEnd();
    } catch (const Exception &) {
        // The log stays as far as it got; a log must never stop the program that uses it.
    } catch (const std::exception &) {
        // As above, for a failure outside the store's family.
    }
}

void Log::write(LogLevel level, const std::u16string &text) {
    if (!isEnabled(level))
        return;
    // The log is read in a browser and its texts come from outside (URLs, server messages): markup
    // in them must show as text, not run.
    try {
        const std::u16string line =
            (StringBuilder(u"<LI>", false)
             << timeStamp() << u"," << static_cast<uint32_t>(level) << u"," << escapeHtml(text) << u" \n")
                .str();
        // The files are looked at under the lock that reopening them takes.
        std::lock_guard<std::mutex> hold(lock_);
        if (!isOpen())
            return;
        writeString(line);
        // Each line reaches the disk before the call returns, so the log survives a crash.
        commit();
    } catch (const Exception &) {
        // A line that cannot be written is lost; the caller never sees a log failure.
    } catch (const std::exception &) {
        // As above, for a failure outside the store's family.
    }
}

void Log::log(LogLevel level, const std::u16string &message, const std::u16string &category,
              const std::u16string &module) {
    if (!isEnabled(level))
        return;
    write(level, category + u":" + module + u":" + message);
}

void Log::writeXml(LogLevel level, const std::u16string &message, const std::u16string &category,
                   const std::u16string &module) {
    try {
        const std::u16string element =
            (StringBuilder(u"<message time=\"", false)
             << timeStamp() << u"\" level=\"" << static_cast<uint32_t>(level) << u"\" category=\""
             << escapeHtml(xmlCharacters(category)) << u"\" module=\"" << escapeHtml(xmlCharacters(module))
             << u"\"><![CDATA[" << cdataContent(message) << u"]]></message>\r")
                .str();
        const std::string bytes = platform::toUtf8(element);
        uint32_t count = static_cast<uint32_t>(bytes.size());
        std::lock_guard<std::mutex> hold(lock_);
        if (!xmlStream_.isOpen())
            return;
        xmlStream_.writeFully(bytes.data(), count);
    } catch (const Exception &) {
        // A message that cannot be written is lost; a log never stops the program that uses it.
    } catch (const std::exception &) {
        // As above, for a failure outside the store's family.
    }
}

} // namespace store
