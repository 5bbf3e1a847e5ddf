// Synchronises one instance document of a deployed application with its server, reading the
// documents with quillxml: when the instance is due (or forced) one GET of its synchronisation
// address; the answer's replace commands are applied to the local copy, which is saved through the
// store, and only then does the instance's anchor move on. An answer that cannot be applied whole is
// refused whole and logged: the copy stays as it was and the next answer is read afresh.
#pragma once

#include "admin/quill/ServerDocument.h"
#include "admin/sync/InstanceSync.h"
#include "admin/sync/SyncSchedule.h"

#include <optional>
#include <string>

namespace store {
class InstanceInfo;
}

namespace admin::quill {

// The quillxml documents as the synchronisation changes and writes them. Copies that are never
// linked go with the local copy's context.
struct QuillSyncDocuments {
    using Parser = ServerDocument;
    using Document = ::Document;
    using Node = ::Node;
    using Element = ::Element;

    static constexpr const char16_t *IMPORT_REFUSED = u"a replace could not be copied into the local copy";
    static Node *importCopy(Document *document, Element *content) { return document->importNode(content, 1); }
    static void discard(Node *) {}
    static void replace(Node *old, Node *copy) { old->replaceChild(copy); }
    static bool save(const std::u16string &path, Document *document);
    static void dump(const std::u16string &path, Document *document);
};

class SyncClient {
public:
    // record is kept by the caller while the client lives.
    explicit SyncClient(store::InstanceInfo &record) : sync_(record) {}

    // Synchronises the instance when it is due. Never throws; every failure is logged and leaves
    // the anchor where it was. Both documents are freed, with their contexts, when it returns.
    void run() { sync_.run(); }
    // Due or forced, the answer fetched and parsed, the local copy parsed: true, and syncLastTime
    // moves to the time of the attempt. syncForce is cleared by every attempt.
    bool fetch() { return sync_.fetch(); }
    // The answer to a GET of the address; nullptr on any failure.
    Document *loadSyncDocument() { return sync_.loadResponse(); }
    // Writes the document printed as markup into a new file (mode 0600) that then replaces path
    // without following a link there. Never throws.
    static void dumpNode(const std::u16string &path, const ServerDocument &document) {
        QuillSyncDocuments::dump(path, document.document());
    }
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
    const std::u16string &getUrl() const { return sync_.url(); }

private:
    InstanceSync<QuillSyncDocuments> sync_;
};

} // namespace admin::quill
