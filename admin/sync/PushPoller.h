// Polls the push server for its document and carries out the alerts in it: a server's request to
// synchronise one instance at once (asking the user first when the settings say so), or a message
// to show. The push thread polls; this object fetches and handles, reading the document with Xerces.
#pragma once

#include "admin/sync/PushSource.h"
#include "admin/sync/ServerDocument.h"

#include <string>

namespace admin {

class PushPoller : public PushSource {
public:
    PushPoller() = default;

    xercesc::DOMDocument *loadDocument(const std::u16string &address) { return parser_.load(address); }
    void handleMessages() override;
    void handleAlert(xercesc::DOMElement *alert);

protected:
    bool fetchDocument(const std::u16string &address) override;

private:
    ServerDocumentParser parser_;
    xercesc::DOMDocument *document_ = nullptr;
};

} // namespace admin
