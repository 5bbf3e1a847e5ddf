// The push document's alerts, read with Xerces.
#include "admin/sync/PushPoller.h"

#include "store/log/Log.h"

using namespace xercesc;

namespace admin {

bool PushPoller::fetchDocument(const std::u16string &address) {
    document_ = loadDocument(address);
    return document_ != nullptr;
}

void PushPoller::handleMessages() {
    syncRequested_ = false;
    try {
        if (DOMElement *body = ServerDocumentParser::findElement(document_, u"syncbody")) {
            for (DOMNode *child = body->getFirstChild(); child; child = child->getNextSibling())
                if (ServerDocumentParser::isNamed(child, u"alert"))
                    handleAlert(static_cast<DOMElement *>(child));
        }
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"PushPoller: the push document could not be handled");
    }
    // Each poll's document goes once handled, so a long-running program does not collect them.
    document_ = nullptr;
    parser_.release();
}

void PushPoller::handleAlert(DOMElement *alert) {
    carryOut(ServerDocumentParser::getFirstText(ServerDocumentParser::findElement(alert, u"LocURI")));
}

} // namespace admin
