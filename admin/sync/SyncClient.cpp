// The synchronisation of one instance on Xerces-C: how its local copy is saved and dumped.
#include "admin/sync/SyncClient.h"

#include "store/log/Log.h"
#include "store/xmlio/PrettyXml.h"

namespace admin {

bool XercesSyncDocuments::save(const std::u16string &path, Document *document) {
    return store::replaceXmlFile(path, document, false, 0644);
}

void XercesSyncDocuments::dump(const std::u16string &path, Document *document) {
    SyncClient::writeDocument(path, document);
}

void SyncClient::writeDocument(const std::u16string &path, xercesc::DOMDocument *document) {
    try {
        if (document)
            store::replaceXmlFile(path, document, true, 0600);
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"SyncClient: " + path + u" could not be written");
    }
}

} // namespace admin
