// Polls the push server for its document and carries out the alerts in it, reading the document
// with quillxml: a server's request to synchronise one instance at once (asking the user first when
// the settings say so), or a message to show.
#pragma once

#include "admin/quill/ServerDocument.h"
#include "admin/sync/PushSource.h"

#include <string>

namespace admin::quill {

class PushPoller : public PushSource {
public:
    PushPoller() = default;

    // The document at address; nullptr on any failure. It lives until handleAlert's end.
    Document *loadDocument(const std::u16string &address) { return document_.load(address); }
    // Carries out the alerts of the last document, then frees it with its context. Never throws.
    void handleMessages() override { handleAlert(); }
    void handleAlert();
    void promptServerSync(Element *alert);

    static Element *findElement(Node *node, std::u16string_view name) {
        return ServerDocument::findElement(node, name);
    }
    static std::optional<std::u16string> getFirstText(Node *node) {
        return ServerDocument::getFirstText(node);
    }
    static Element *getFirstElement(Node *node) { return ServerDocument::getFirstElement(node); }

protected:
    bool fetchDocument(const std::u16string &address) override { return loadDocument(address) != nullptr; }

private:
    ServerDocument document_;
};

} // namespace admin::quill
