// The push document's alerts, read with quillxml.
#include "admin/quill/PushPoller.h"

#include "store/log/Log.h"

namespace admin::quill {

void PushPoller::handleAlert() {
    syncRequested_ = false;
    try {
        if (Element *body = findElement(document_.document(), u"syncbody")) {
            for (Node *child = body->getFirstChild(); child; child = child->getNextSibling())
                if (ServerDocument::isNamed(child, u"alert"))
                    promptServerSync(static_cast<Element *>(child));
        }
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"PushPoller: the push document could not be handled");
    }
    // Each poll's document goes once handled, so a long-running program does not collect them.
    document_.release();
}

void PushPoller::promptServerSync(Element *alert) {
    carryOut(getFirstText(findElement(alert, u"LocURI")));
}

} // namespace admin::quill
