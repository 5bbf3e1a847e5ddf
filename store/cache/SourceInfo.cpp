// Access from a record to its stored document through the cache's file mapping.
#include "store/cache/SourceInfo.h"

#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/registry/Registry.h"

#include <memory>

namespace store {

NamedStream *SourceInfo::storedDocument(bool requireFile) {
    requireOpen();
    try {
        std::u16string url = getSource();
        FileMappingList list;
        RegObj *found = nullptr;
        if (!list.find(url, found))
            return nullptr;
        std::unique_ptr<RegObj> entry(found);
        if (requireFile) {
            FileStream file;
            file.setName(static_cast<FileMapping &>(*entry).getSource());
            if (!file.exists())
                return nullptr;
        }
        return new NamedStream(url);
    } catch (const RegistryException &e) {
        if (e.getCode() == RegistryException::GET_FAILED)
            return nullptr;
        throw;
    }
}

Stream *SourceInfo::getStream() {
    return storedDocument(true);
}

Stream *SourceInfo::createStream() {
    requireOpen();
    // A record without its source names no document to stream.
    const auto source = findSource();
    if (!source)
        return nullptr;
    const std::u16string &url = *source;
    std::unique_ptr<NamedStream> stream;
    {
        // A new cache record starts expired (ttl 0): it gets its lifetime in the change that makes
        // it, or a cache purge in between would take it, and its file, for an expired document.
        RegistryTransaction transaction;
        stream = std::make_unique<NamedStream>(url);
        stream->setTtl(0xffffffffu);
        stream->setRetrieved(true);
        transaction.commit();
    }
    stream->open();
    stream->truncate();
    return stream.release();
}

void SourceInfo::remove() {
    requireOpen();
    // The cache record goes even when its file is already gone, so no orphan record stays behind.
    try {
        std::unique_ptr<NamedStream> document(storedDocument(false));
        if (document)
            document->remove();
    } catch (...) {
        // A file that cannot be removed is left unnamed, and the next program's first fetch sweeps it away.
    }
    RegObj::remove();
}

} // namespace store
