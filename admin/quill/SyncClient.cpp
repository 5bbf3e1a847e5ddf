// The synchronisation of one instance on quillxml: how its local copy is saved and dumped.
#include "admin/quill/SyncClient.h"

#include "store/io/ReplaceFile.h"
#include "store/log/Log.h"
#include "store/quill/PostInfo.h"

namespace admin::quill {

// Both writers print the document to markup in memory and only then call store::replaceFile, so
// one that prints as nothing leaves the existing file alone; save reports the outcome to its
// caller, while dump logs a failure instead.
bool QuillSyncDocuments::save(const std::u16string &path, Document *document) {
    const std::string markup = store::quill::printedNode(document);
    return !markup.empty() && store::replaceFile(path, markup.data(), markup.size(), 0644);
}

void QuillSyncDocuments::dump(const std::u16string &path, Document *document) {
    try {
        const std::string markup = store::quill::printedNode(document);
        if (!markup.empty() && !store::replaceFile(path, markup.data(), markup.size(), 0600))
            store::Log::instance().write(store::LogLevel::DEBUG1,
                                         u"SyncClient: " + path + u" could not be written");
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"SyncClient: " + path + u" could not be written");
    }
}

// A successful fetch sets localDocument() and run nulls it before returning, so there is a copy to
// print only after a fetch made on its own.
void SyncClient::dumpDocument() {
    const std::u16string path = SyncSchedule::dumpPath();
    if (!path.empty())
        QuillSyncDocuments::dump(path, sync_.localDocument());
}

} // namespace admin::quill
