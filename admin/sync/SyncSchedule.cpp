// The record side of a synchronisation.
#include "admin/sync/SyncSchedule.h"

#include "admin/base/CKovaApp.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/base/Clock.h"
#include "store/log/Log.h"
#include "store/net/Transport.h"
#include "store/registry/InstallPath.h"
#include "store/registry/Registry.h"

#include <memory>

namespace admin {

namespace {

bool isUrlSafe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::u16string SyncSchedule::encodeAnchor(const std::u16string &anchor) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : platform::toUtf8(anchor)) {
        if (isUrlSafe(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return platform::toUtf16(out);
}

namespace {

bool takesAnchor(const std::u16string &ref) {
    return ref.find(u"anchor=") != std::u16string::npos;
}

} // namespace

bool SyncSchedule::due() {
    url_.clear();
    ref_.clear();
    const auto ref = record_.findSyncRef();
    if (!ref)
        return false;
    ref_ = url_ = *ref;
    // No anchor recorded yet: the request goes without one.
    const std::u16string anchor = record_.findStringValue(u"syncAnchor").value_or(u"");
    if (takesAnchor(url_))
        url_ += encodeAnchor(anchor);
    now_ = store::Clock::current().seconds();

    // A syncForce that cannot be read forces nothing; the due check decides.
    const auto force = record_.findLongValue(u"syncForce");
    if (force) {
        try {
            record_.setLongValue(u"syncForce", 0);
        } catch (const store::Exception &) {
            // Not cleared: a forced instance is forced once more at the next round, which does no harm.
        }
    }
    if (force.value_or(0) != 0)
        return true;
    // A missing ttl or last time reads as 0, which makes the instance due. Both are unsigned and
    // added in 64 bits: no interval or time overflows the sum.
    const uint64_t interval = static_cast<uint32_t>(record_.findLongValue(u"syncTtl").value_or(0));
    const uint64_t last = record_.findQwordValue(u"syncLastTime").value_or(0);
    if (last > now_) {
        // The clock was set back (it had been ahead): the last attempt counts as made now, and is
        // recorded so, so that the interval runs from here.
        recordAttempt();
        return interval == 0;
    }
    return interval == 0 || now_ >= last + interval;
}

void SyncSchedule::recordAttempt() {
    try {
        record_.setQwordValue(u"syncLastTime", now_);
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"SyncClient: syncLastTime of " + url_ + u" could not be recorded");
    }
}

std::optional<std::u16string> SyncSchedule::refusedAnchor(const std::u16string &anchor) const {
    if (anchor.size() > store::Registry::MAX_WRITE_CHARS)
        return u"its Next anchor of " + platform::widenLatin1(std::to_string(anchor.size())) +
               u" characters is longer than the " +
               platform::widenLatin1(std::to_string(store::Registry::MAX_WRITE_CHARS)) +
               u" an instance keeps";
    if (!takesAnchor(ref_))
        return std::nullopt;
    if (auto refused = store::Transport::refusedUrl(ref_ + encodeAnchor(anchor)))
        return u"the next address would be refused: " + *refused;
    return std::nullopt;
}

void SyncSchedule::storeAnchor(const std::u16string &anchor) {
    try {
        record_.setStringValue(u"syncAnchor", anchor);
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"SyncClient: the new anchor of " + url_ + u" could not be recorded");
    }
}

bool SyncSchedule::disabled() {
    return CKovaApp::getRegistryDword(KEY, u"disableSync", 0) != 0;
}

std::u16string SyncSchedule::dumpPath() {
    const uint32_t dump = CKovaApp::getRegistryDword(KEY, u"debugDump", 0);
    return dump != 0 ? store::getInstallPath(true) + u"store/" + DUMP_FILE : u"";
}

bool SyncSchedule::forceSync(std::u16string path) {
    const size_t slash = path.find(u'/');
    if (slash == std::u16string::npos)
        return false;
    const std::u16string appName = path.substr(0, slash);
    const size_t end = path.find(u'/', slash + 1);
    const std::u16string instanceName =
        path.substr(slash + 1, end == std::u16string::npos ? end : end - slash - 1);
    if (appName.empty() || instanceName.empty())
        return false;
    try {
        store::AppList apps;
        store::RegObj *found = nullptr;
        if (!apps.find(appName, found))
            return false;
        std::unique_ptr<store::RegObj> app(found);
        std::unique_ptr<store::InstanceList> instances(static_cast<store::AppInfo &>(*app).getInstanceList());
        instances->reset();
        while (instances->hasNext()) {
            std::unique_ptr<store::RegObj> instance(instances->next());
            if (instance->findName().value_or(u"No name") == instanceName) {
                instance->setLongValue(u"syncForce", 1);
                return true;
            }
        }
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"SyncClient: the application list could not be read to force " + path);
    }
    return false;
}

} // namespace admin
