// The process-wide log: an HTML ordered list, one item per line with time stamp and level, in the
// file the registry key Log names, plus a companion file of XML message elements for the engine.
#pragma once

#include "store/FileStream.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace store {

class Log : public FileStream {
public:
    // The process's log, created on first use (thread-safe) and kept until the process ends.
    static Log &instance();

    // Reads filename and level from the registry key Log (created when missing) and opens both
    // files for appending. Never throws: without the settings, or when a file cannot be opened,
    // the affected writer does nothing.
    Log();

    using FileStream::write;
    // One line "<LI>stamp,level,text \n" when level does not exceed the configured level.
    void write(uint32_t level, const std::u16string &text);
    // A line whose text is category:module:message.
    void log(uint32_t level, const std::u16string &message, const std::u16string &category,
             const std::u16string &module);
    // One message element in the companion file, whatever the level: callers filter.
    void writeXml(uint32_t level, const std::u16string &message, const std::u16string &category,
                  const std::u16string &module);

    bool isEnabled(uint32_t level) const { return level <= level_; }
    uint32_t getLevel() const { return level_; }

private:
    void openFiles();

    uint32_t level_ = 0;
    std::mutex lock_;
    FileStream xmlStream_{FileStream::Mode::Append};
};

} // namespace store
