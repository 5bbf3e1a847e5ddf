// The process-wide log: an HTML ordered list, one item per line with time stamp and level, in the
// file the registry key Log names, plus a companion file of XML message elements for the engine in
// the programs that run it (the client library on the C++ engine).
#pragma once

#include "store/io/FileStream.h"
#include "store/log/LogLevel.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace store {

class Log : public FileStream {
public:
    // The files a log keeps: the HTML list with the companion file, or the HTML list alone (the
    // Java-engine build of the client library and the admin program on quillxml, which run no
    // engine of their own whose messages would go there).
    enum class Files { HTML_AND_XML, HTML_ONLY };

    // The process's log, created on first use (thread-safe) and kept until the process ends.
    static Log &instance();
    // What the logs made from now on keep, the process's log included: a program chooses before its
    // first line. HTML_AND_XML unless chosen.
    static void keepFiles(Files files);

    // Reads filename and level from the registry key Log (created when missing) and opens the files
    // the process keeps for appending (explicit: those files). Never throws: without the settings, or
    // when a file cannot be opened, the affected writer does nothing.
    Log();
    explicit Log(Files files);

    // Reads the settings again and reopens the files as a new log would: the log follows a change
    // of its filename or level (a test points the process's log at a file of its own). Safe while
    // other threads log: each of their lines goes to the old file or to the new one.
    void reopen();

    using FileStream::write;
    // One line "<LI>stamp,level,text \n" when level does not exceed the configured level.
    void write(LogLevel level, const std::u16string &text);
    // A line whose text is category:module:message.
    void log(LogLevel level, const std::u16string &message, const std::u16string &category,
             const std::u16string &module);
    // One message element in the companion file, whatever the level: callers filter.
    void writeXml(LogLevel level, const std::u16string &message, const std::u16string &category,
                  const std::u16string &module);

    bool isEnabled(LogLevel level) const { return static_cast<uint32_t>(level) <= level_.load(); }
    uint32_t getLevel() const { return level_.load(); }

private:
    void openFiles();

    const Files files_;
    std::atomic<uint32_t> level_{0};
    std::mutex lock_;
    FileStream xmlStream_{FileStream::Mode::Append};
};

} // namespace store
