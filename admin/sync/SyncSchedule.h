// What every synchronisation of one instance reads and writes in the instance's record, whichever
// XML library reads the documents: whether it is due (its interval, its force flag), the address
// with the anchor, the time of the last attempt, the next anchor, the diagnostic dump's setting,
// and forcing an instance by its path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace store {
class InstanceInfo;
}

namespace admin {

class SyncSchedule {
public:
    // Settings under this key: disableSync (not 0: no synchronisation), debugDump (not 0: each
    // synchronised local copy is also written to DUMP_FILE in the store folder).
    static constexpr const char16_t *KEY = u"Software\\Tarvex\\Xforms\\Sync";
    static constexpr const char16_t *DUMP_FILE = u"syncdump.xml";

    // record is kept by the caller while the schedule lives.
    explicit SyncSchedule(store::InstanceInfo &record) : record_(record) {}

    // Reads the address (with the stored anchor appended where it asks for one) and clears the
    // force flag; true when the instance is forced or its interval has passed. A last attempt later
    // than now (the clock was set back since) counts as made now: the interval runs from now rather
    // than from a moment the clock may take days or years to reach again. Never throws.
    bool due();
    // Records the time due() was asked at as the last attempt (`syncLastTime`, 64 bits; one an
    // older version stored in 32 is read as well); a failure is logged.
    void recordAttempt();
    // Why an answer's anchor cannot be taken, or nothing when it can: it must fit the instance's
    // record whole and, where the address asks for it, make an address the transport still sends.
    // Asked before any of the answer is applied, so that no data stays applied under an old anchor.
    std::optional<std::u16string> refusedAnchor(const std::u16string &anchor) const;
    // Stores the anchor for the next run; a failure is logged.
    void storeAnchor(const std::u16string &anchor);

    // The address of the last due(), with the anchor appended.
    const std::u16string &url() const { return url_; }

    // Where a synchronised local copy is dumped; empty when the debug setting is off.
    static std::u16string dumpPath();
    // Whether the settings turn synchronisation off.
    static bool disabled();
    // The anchor as it goes into the address: characters outside the URL-safe set percent-encoded.
    static std::u16string encodeAnchor(const std::u16string &anchor);
    // Marks the instance named by "application/instance" (exact names; anything after a second "/"
    // is ignored) for a synchronisation at the next run whatever its interval; false when there is
    // no such instance.
    static bool forceSync(std::u16string path);

private:
    store::InstanceInfo &record_;
    std::u16string ref_; // the address without the anchor
    std::u16string url_;
    uint64_t now_ = 0;
};

} // namespace admin
