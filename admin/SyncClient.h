// Synchronises one instance document of a deployed application with its server: when the instance is
// due (or forced) one GET of its synchronisation address; the answer's replace commands are applied to
// the local copy, which is saved through the store, and only then does the instance's anchor move on.
// An answer that cannot be applied whole (data that is not a root element, an entity whose content is
// unknown) is refused whole and logged: the copy stays as it was and the next answer is read afresh.
#pragma once

#include "admin/ServerDocument.h"
#include "admin/SyncSchedule.h"

#include <cstdint>
#include <optional>
#include <string>

namespace store {
class InstanceInfo;
}

namespace admin {

class SyncClient {
public:
    static constexpr const char16_t *KEY = SyncSchedule::KEY;
    static constexpr const char16_t *DUMP_FILE = SyncSchedule::DUMP_FILE;

    // record is kept by the caller while the client lives.
    explicit SyncClient(store::InstanceInfo &record);

    // Synchronises the instance when it is due. Never throws; every failure is silent and leaves the
    // anchor where it was.
    void run();
    // Due or forced, the answer fetched and parsed, the local copy parsed: true, and syncLastTime
    // moves to the time of the attempt. syncForce is cleared by every attempt.
    bool fetch();
    // The answer to a GET of the address; nullptr on any failure.
    xercesc::DOMDocument *loadDocument();
    // Writes the document, pretty-printed in its own encoding, to a new file created for this dump
    // alone (mode 0600), which then replaces path without following a link there. Never throws.
    static void writeDocument(const std::u16string &path, xercesc::DOMDocument *document);

    static xercesc::DOMElement *findElement(xercesc::DOMNode *node, std::u16string_view name) {
        return ServerDocumentParser::findElement(node, name);
    }
    static std::optional<std::u16string> getFirstText(xercesc::DOMNode *node) {
        return ServerDocumentParser::getFirstText(node);
    }

    static bool forceSync(std::u16string path) { return SyncSchedule::forceSync(std::move(path)); }

    // The address of the last fetch, with the anchor appended.
    const std::u16string &getUrl() const { return schedule_.url(); }

private:
    // Applies the sync element's replace commands to the local copy; why one cannot be applied
    // (nothing is applied then), or nothing. changed tells whether the copy was changed.
    std::optional<std::u16string> applyCommands(xercesc::DOMElement *sync, bool &changed);
    // Writes the local copy into a new store file that then takes the old one's place.
    bool saveLocalDocument();

    SyncSchedule schedule_;
    store::InstanceInfo &record_;
    xercesc::DOMDocument *localDocument_ = nullptr;
    xercesc::DOMDocument *response_ = nullptr;
    std::u16string localPath_;
    ServerDocumentParser responseParser_;
    ServerDocumentParser localParser_;
};

} // namespace admin
