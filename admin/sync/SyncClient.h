// Synchronises one instance document of a deployed application with its server, reading the
// documents with Xerces-C: when the instance is due (or forced) one GET of its synchronisation
// address; the answer's replace commands are applied to the local copy, which is saved through the
// store, and only then does the instance's anchor move on. An answer that cannot be applied whole (data
// that is not a root element, an entity whose content is unknown, an anchor too long to keep or to
// send) is refused whole and logged.
#pragma once

#include "admin/sync/InstanceSync.h"
#include "admin/sync/ServerDocument.h"
#include "admin/sync/SyncSchedule.h"

#include <optional>
#include <string>

namespace store {
class InstanceInfo;
}

namespace admin {

// The Xerces-C documents as the synchronisation changes and writes them.
struct XercesSyncDocuments {
    using Parser = ServerDocumentParser;
    using Document = xercesc::DOMDocument;
    using Node = xercesc::DOMNode;
    using Element = xercesc::DOMElement;

    static constexpr const char16_t *IMPORT_REFUSED =
        u"a replace refers to an entity whose content is unknown";
    // Entity references are expanded in the copy: the local copy does not declare the answer's entities.
    static Node *importCopy(Document *document, Element *content) {
        return ServerDocumentParser::importExpanded(document, content);
    }
    static void discard(Node *node) { node->release(); }
    static void replace(Node *old, Node *copy) { old->getParentNode()->replaceChild(copy, old)->release(); }
    static bool save(const std::u16string &path, Document *document);
    static void dump(const std::u16string &path, Document *document);
};

class SyncClient {
public:
    static constexpr const char16_t *KEY = SyncSchedule::KEY;
    static constexpr const char16_t *DUMP_FILE = SyncSchedule::DUMP_FILE;

    // record is kept by the caller while the client lives.
    explicit SyncClient(store::InstanceInfo &record) : sync_(record) {}

    // Synchronises the instance when it is due. Never throws; every failure is logged and leaves the
    // anchor where it was.
    void run() { sync_.run(); }
    // Due or forced, the answer fetched and parsed, the local copy parsed: true, and syncLastTime
    // moves to the time of the attempt. syncForce is cleared by every attempt.
    bool fetch() { return sync_.fetch(); }
    // The answer to a GET of the address; nullptr on any failure.
    xercesc::DOMDocument *loadDocument() { return sync_.loadResponse(); }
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
    const std::u16string &getUrl() const { return sync_.url(); }

private:
    InstanceSync<XercesSyncDocuments> sync_;
};

} // namespace admin
