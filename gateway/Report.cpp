// The gateway's lines about itself, on standard error and in the process's log.
#include "gateway/Report.h"

#include "platform/Text.h"
#include "store/log/Log.h"

#include <cstdio>
#include <system_error>

namespace gateway {

// Sends one text to two places: standard error without condition, and the process's log only when
// that log takes errors. The thread report below builds its sentence and hands it on here, so both
// kinds of report share one form.
void report(const std::string &text) {
    std::fprintf(stderr, "plfgate: %s\n", text.c_str());
    store::Log &log = store::Log::instance();
    if (log.isEnabled(store::LogLevel::ERROR))
        log.log(store::LogLevel::ERROR, platform::toUtf16(text), u"plfgate", u"Gateway");
}

// Error 0 is tested first, so the running count then plays no part. Otherwise the count picks the
// wording: with 0 running, requests get 503; with 3, the line says "3 run" and work waits.
void reportThreads(const std::string &what, int error, size_t running) {
    if (error == 0)
        report("threads to " + what + " can be made again");
    else if (running == 0)
        report("no thread to " + what + " could be made (" + std::system_category().message(error) +
               "): the requests that need one get 503 until one can");
    else
        report("no more threads to " + what + " could be made (" + std::system_category().message(error) +
               "; " + std::to_string(running) + " run): the work waits for those");
}

} // namespace gateway
