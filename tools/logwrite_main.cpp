// logwrite TAG COUNT: appends COUNT lines "TAG n" (level 1) to the process log and as many message
// elements to its companion file, through the log the registry key Log configures. Lets tests and
// people check that several programs share one log without losing lines.
#include "platform/Text.h"
#include "store/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: logwrite TAG COUNT\n");
        return 2;
    }
    const std::u16string tag = platform::toUtf16(argv[1]);
    const long count = std::strtol(argv[2], nullptr, 10);
    store::Log &log = store::Log::instance();
    for (long i = 0; i < count; ++i) {
        const std::u16string text = tag + u" " + platform::toUtf16(std::to_string(i));
        log.write(store::LogLevel::FATAL, text);
        log.writeXml(store::LogLevel::FATAL, text, u"test", u"logwrite");
    }
    return 0;
}
