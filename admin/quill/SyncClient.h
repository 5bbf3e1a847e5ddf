// Synchronises one instance document of a deployed application with its server, reading the
// documents with quillxml: when the instance is due (or forced) one GET of its synchronisation
// address; the answer's replace commands are applied to the local copy, which is saved through the
// store, and only then does the instance's anchor move on. An answer that cannot be applied whole is
// refused whole and logged: the copy stays as it was and the next answer is read afresh.
#pragma once

#include "admin/SyncSchedule.h"
#include "admin/quill/ServerDocument.h"

#include <optional>
#include <string>

namespace store {
class InstanceInfo;
}

namespace admin::quill {

class SyncClient {
public:
    // record is kept by the caller while the client lives.
    explicit SyncClient(store::InstanceInfo &record);

    // Synchronises the instance when it is due. Never throws; every failure is logged and leaves
    // the anchor where it was. Both documents are freed, with their contexts, when it returns.
    void run();
    // Due or forced, the answer fetched and parsed, the local copy parsed: true, and syncLastTime
    // moves to the time of the attempt. syncForce is cleared by every attempt.
    bool fetch();
    // The answer to a GET of the address; nullptr on any failure.
    Document *loadSyncDocument() { return response_.load(schedule_.url()); }
    // Writes the document printed as markup into a new file (mode 0600) that then replaces path
    // without following a link there. Never throws.
    static void dumpNode(const std::u16string &path, const ServerDocument &document);
    // The local copy into the dump file of the settings (nothing when the debug setting is off).
    void dumpDocument();

    static Element *findElement(Node *node, std::u16string_view name) {
        return ServerDocument::findElement(node, name);
    }
    static std::optional<std::u16string> getFirstText(Node *node) {
        return ServerDocument::getFirstText(node);
    }
    static Element *getFirstElement(Node *node) { return ServerDocument::getFirstElement(node); }
    // Marks the instance named by "application/instance" for a forced run; false when there is none.
    static bool syncResource(const std::u16string &path) { return SyncSchedule::forceSync(path); }

    // The address of the last fetch, with the anchor appended.
    const std::u16string &getUrl() const { return schedule_.url(); }

private:
    // Applies the sync element's replace commands to the local copy; why one cannot be applied
    // (nothing is applied then), or nothing. changed tells whether the copy was changed.
    std::optional<std::u16string> importResponse(Element *sync, bool &changed);
    // Writes the local copy into a new store file that then takes the old one's place.
    bool saveLocalDocument();

    SyncSchedule schedule_;
    store::InstanceInfo &record_;
    ServerDocument local_;
    ServerDocument response_;
    std::u16string localPath_;
};

} // namespace admin::quill
