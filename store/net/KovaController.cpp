// The admin notification over the platform's window message. A send never blocks the caller for
// long: an admin program that does not answer within the message's time-out counts as gone.
#include "store/net/KovaController.h"

#include "platform/Ipc.h"
#include "store/base/Exception.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"

#include <chrono>
#include <string>

namespace store {

namespace {

void logLine(LogLevel level, const std::u16string &text) {
    Log &log = Log::instance();
    if (log.isEnabled(level))
        log.write(level, text);
}

} // namespace

KovaController::KovaController() : probeFirst_(true) {
    try {
        Registry key(platform::HKEY_LOCAL_MACHINE, KEY);
        // Nothing recorded: no admin program has run.
        pid_ = key.readLong(u"pid", 0);
        window_ = static_cast<uint32_t>(key.readLong(u"windowHandle", 0));
    } catch (const RegistryException &) {
        // A registry that cannot be opened: no admin program to tell.
    }
}

KovaController::KovaController(uint32_t window) : window_(window) {}

int64_t KovaController::send(int64_t wParam, int64_t lParam) {
    if (window_ == 0)
        return -1;
    platform::SendOutcome outcome = platform::SendOutcome::DELIVERED;
    const int64_t result = platform::sendMessageTimeout(window_, MESSAGE, wParam, lParam,
                                                        std::chrono::milliseconds(5000), &outcome);
    if (outcome == platform::SendOutcome::TIMED_OUT)
        logLine(LogLevel::DEBUG1, u"kova:  the admin window did not answer in time");
    else if (outcome == platform::SendOutcome::FAILED)
        logLine(LogLevel::DEBUG1, u"kova:  the admin window could not be reached");
    return result;
}

bool KovaController::ping() {
    return send(ADMIN_PROBE, 0) > 0;
}

void KovaController::pingUnless(bool flag) {
    if (!flag)
        ping();
}

int64_t KovaController::request(int64_t wParam, int64_t lParam, const char16_t *failure) {
    if (probeFirst_)
        send(ADMIN_PROBE, 0);
    const int64_t result = send(wParam, lParam);
    if (result < 0)
        throw KovaControllerException(KovaControllerException::NOT_DELIVERED, failure);
    return result;
}

int64_t KovaController::show(int64_t value) {
    return request(ADMIN_SHOW, value, u"Cannot show list");
}

int64_t KovaController::notify(int64_t kind) {
    return request(ADMIN_REFRESH, kind, u"Cannot notify KOVA");
}

int64_t KovaController::showList() {
    return request(ADMIN_SHOW_LIST, 0, u"Cannot show list");
}

void KovaController::storeWindowHandle(uint32_t window) {
    Registry(platform::HKEY_LOCAL_MACHINE, KEY).setLongValue(u"windowHandle", static_cast<int32_t>(window));
}

void KovaController::storePid(int32_t pid) {
    Registry(platform::HKEY_LOCAL_MACHINE, KEY).setLongValue(u"pid", pid);
}

} // namespace store
