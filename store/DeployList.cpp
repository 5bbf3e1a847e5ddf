// The deploy list: downloads of the documents applications need offline.
#include "store/DeployList.h"

#include "store/AppInfo.h"
#include "store/AppList.h"
#include "store/DocumentStream.h"
#include "store/LocalPages.h"
#include "store/Log.h"
#include "store/PageServices.h"
#include "store/SecureXml.h"

#include <memory>

using namespace xercesc;

namespace store {

namespace {

void log(uint32_t level, const std::u16string &text) { Log::instance().write(level, text); }

// Walks stop after this many passes even if every pass finds new entries (pages that keep linking
// new resources); each pass downloads what the previous one queued.
constexpr int MAX_PASSES = 8;

// A redirected document: browsing follows the redirect to the new address, but a deployment must
// keep the document under the address the pages link, or it never deploys and is fetched at every
// run. The final document is fetched and copied into the entry's own cache record.
void keepRedirectedDocument(DocumentStream &stream, const std::u16string &finalUrl) {
    DocumentStream final(finalUrl);
    // The final document is asked for anew, so the copy is not made from an older cached one.
    final.setForceRefresh(true);
    final.open();
    const std::u16string contentType = final.getContentType();
    stream.replaceDocument(
        [&](FileStream &copy) {
            char buffer[4096];
            while (true) {
                // count goes in as the room in the buffer and comes back as the number of bytes
                // read, so it must be set again for each read. Zero marks the end.
                uint32_t count = sizeof buffer;
                final.read(buffer, count);
                if (count == 0)
                    break;
                copy.writeFully(buffer, count);
            }
        },
        [&](bool) {
            // The type is that of the final document, not of the redirect. download reads it back
            // from this stream to decide whether the page's links must be rewritten.
            stream.setContentType(contentType);
            stream.setRetrieved(true);
        });
    final.close();
    // The call names the base class on purpose: it opens the local copy just written, while the
    // stream's own open would go after the redirected address again. The caller needs the stream
    // open for its size and type.
    stream.FileStream::open();
}

} // namespace

DeployInfo::DeployInfo(const std::u16string &parentPath, const std::u16string &name, bool create)
    : RegObj(parentPath, name, create) {
    // Only a newly created entry gets starting values. Opening an existing one must keep its
    // status and retry count, since they carry over from run to run.
    if (isCreated()) {
        setStatus(PENDING);
        setRetryCount(0);
    }
}

std::u16string DeployInfo::getProperty(int index, std::u16string &name) {
    switch (index) {
    case 0:
        // Index 0 belongs to the base class and this class's own properties follow from 1. An
        // index past the last returns an empty string and leaves name untouched.
        return RegObj::getProperty(index, name);
    case 1:
        name = u"appName";
        return getAppName();
    case 2:
        name = u"retryCount";
        return decimal(getRetryCount());
    case 3:
        name = u"source";
        return getSource();
    case 4:
        name = u"status";
        return decimal(getStatus());
    default:
        return {};
    }
}

// Logs the two failure states and stores any state it is given.
void DeployInfo::setStatusAndLog(int32_t status, const std::u16string &text) {
    if (status == FETCH_FAILED)
        log(2, u"deploy:  Error receiving resource " + text);
    else if (status == PROCESS_FAILED)
        log(2, u"deploy:  Error processing resource " + text);
    setStatus(status);
}

// Takes one entry from pending or failed to deployed, or records which step failed: fetching or
// processing. No exception leaves it, so one bad entry does not stop the walk in processDownloads.
// size stays 0 unless the document was fetched.
void DeployInfo::download(PageLinkRewriter &rewriter, int32_t &size, XercesDOMParser &parser,
                          DefaultHandler &handler) {
    size = 0;
    std::u16string source;
    try {
        source = getSource();
        const std::u16string appName = getAppName();
        log(6, u"deploy:  Processing resource " + source);
        const int32_t status = getStatus();
        if (status == DEPLOYED)
            return;
        // Only an entry that had already failed is a retry, so the first failure is not counted.
        // An entry gets its first attempt and then up to RETRY_LIMIT counted ones.
        const bool retry = status == FETCH_FAILED || status == PROCESS_FAILED;
        if (retry && getRetryCount() >= RETRY_LIMIT) {
            log(4, u"deploy:  giving up on resource " + source);
            return;
        }

        std::u16string contentType;
        try {
            DocumentStream stream(source);
            stream.setForceRefresh(true);
            try {
                stream.open();
            } catch (const DocumentStreamException &e) {
                // Code 3 is the redirect, with the new address as its message. Other codes go on
                // to the outer handler as failed fetches.
                if (e.getCode() != 3)
                    throw;
                keepRedirectedDocument(stream, e.getMessage());
            }
            // The record takes the name of the cache entry, while the local source keeps the
            // address read at the start for the log and the rewriting below.
            setSource(stream.getEntryName());
            // The permanent type and the largest possible lifetime keep the document available
            // offline.
            stream.setDocType(FileMapping::PERMANENT);
            stream.setTtl(0xffffffffu);
            contentType = stream.getContentType();
            size = static_cast<int32_t>(stream.size());
            stream.close();
        } catch (const DocumentStreamException &e) {
            // Attempts that could not reach the network (offline) do not count against the limit.
            if (retry && e.getCode() != 2)
                incrementRetryCount();
            setStatusAndLog(FETCH_FAILED, source);
            return;
        } catch (...) {
            if (retry)
                incrementRetryCount();
            setStatusAndLog(FETCH_FAILED, source);
            return;
        }

        // Form pages link further resources, so they must be rewritten before they count as
        // deployed. Other documents are finished once fetched.
        if (isFormMimeType(contentType)) {
            try {
                rewriter.rewriteDocumentAs(source, appName, parser, handler);
            } catch (...) {
                if (retry)
                    incrementRetryCount();
                setStatusAndLog(PROCESS_FAILED, source);
                return;
            }
        }
        // Reached only after the fetch and any rewriting succeeded, so purgeDeployed may drop the
        // entry.
        setStatus(DEPLOYED);
    } catch (const Exception &e) {
        // This catches failures outside the two steps, such as a registry value that cannot be
        // read. The status is not changed here, and source may still be empty.
        log(2, u"deploy:  Error processing resource " + source + u" " + e.getMessage());
    } catch (...) {
        log(2, u"deploy:  Error processing resource " + source);
    }
}

DeployList::DeployList() : SequenceList(std::u16string(REGISTRY_ROOT), u"DeployList") {}

DeployInfo *DeployList::addSource(const std::u16string &url) {
    // The smart pointer holds the new record until its source is stored, so an exception on the
    // way frees it. After the release the caller owns the entry.
    std::unique_ptr<RegObj> record(add(u"d"));
    auto *entry = dynamic_cast<DeployInfo *>(record.get());
    if (!entry)
        throw RegListException(0, u"The deploy list made an entry of another kind.");
    entry->setSource(url);
    record.release();
    return entry;
}

bool DeployList::findBySource(const std::u16string &url, DeployInfo *&found) {
    found = nullptr;
    // The list has a single walking position, so this search restarts it and must not be called
    // from inside another walk over the same list.
    reset();
    while (std::unique_ptr<DeployInfo> entry = nextEntry()) {
        std::u16string source;
        try {
            source = entry->getSource();
        } catch (const RegistryException &) {
            continue; // an entry being written by the other program
        }
        if (source == url) {
            // The caller takes ownership of the match. Addresses are compared exactly, including
            // upper and lower case.
            found = entry.release();
            return true;
        }
    }
    return false;
}

std::unique_ptr<DeployInfo> DeployList::nextEntry() {
    while (hasNext()) {
        std::unique_ptr<RegObj> record(next());
        // Records of another kind are freed and passed over, so a null result means the end of the
        // list and not a foreign record.
        if (auto *entry = dynamic_cast<DeployInfo *>(record.get())) {
            record.release();
            return std::unique_ptr<DeployInfo>(entry);
        }
    }
    return nullptr;
}

void DeployList::purgeDeployed() {
    log(7, u"purging successfully deployed objs");
    reset();
    // Failed and pending entries stay for a later run, and so does an entry whose status cannot be
    // read.
    while (std::unique_ptr<DeployInfo> entry = nextEntry()) {
        try {
            if (entry->getStatus() == DeployInfo::DEPLOYED)
                removeItem(entry->keyName());
        } catch (const RegistryException &) {
        }
    }
}

void DeployList::processDownloads(const std::u16string &appName, PageServices &services) {
    try {
        initializeXml();
        auto rewriter = services.makeLinkRewriter();
        auto handler = services.makeEntityHandler(*rewriter);
        XercesDOMParser parser;
        // The parser is restricted before it sees any downloaded page, and the same one then
        // serves all entries.
        secureParser(parser);

        int32_t total = 0;
        // Rewriting a form page queues the resources it links; they are fetched by the next pass.
        bool foundPending = true;
        for (int pass = 0; foundPending && pass < MAX_PASSES; ++pass) {
            foundPending = false;
            reset();
            while (std::unique_ptr<DeployInfo> entry = nextEntry()) {
                try {
                    // The first pass takes every readable entry, later ones only the pending. If
                    // pass 0 downloads a page that queues two images, a later pass fetches them,
                    // and the loop ends after a pass that meets no pending entry.
                    if (entry->getStatus() == DeployInfo::PENDING)
                        foundPending = true;
                    else if (pass > 0)
                        continue; // failed entries get one attempt per run
                } catch (const RegistryException &) {
                    continue;
                }
                // The parser keeps the documents it has built until told otherwise, so without
                // this memory would grow with each page.
                parser.resetDocumentPool();
                int32_t size = 0;
                entry->download(*rewriter, size, parser, *handler);
                total += size;
            }
        }

        // Downloads cover the entries of all applications, but only entries of the named one can
        // make its result incomplete.
        bool complete = true;
        reset();
        for (std::unique_ptr<DeployInfo> entry; complete && (entry = nextEntry());)
            if (entry->getStatus() != DeployInfo::DEPLOYED && entry->getAppName() == appName)
                complete = false;
        purgeDeployed();

        if (complete) {
            log(6, u"deploy:  app download complete");
            AppList apps;
            RegObj *found = nullptr;
            // The lookup hands over a record that must be freed here, hence the smart pointer.
            if (apps.find(appName, found)) {
                std::unique_ptr<RegObj> app(found);
                if (auto *info = dynamic_cast<AppInfo *>(app.get())) {
                    info->setDownloadComplete(true);
                    info->setSize(total);
                }
            }
        } else {
            log(4, u"deploy:  app download incomplete");
        }
    } catch (const Exception &e) {
        log(2, u"deploy:  downloads ended by an error: " + e.getMessage());
    } catch (...) {
        log(2, u"deploy:  downloads ended by an error");
    }
}

bool DeployList::isBackgroundDownload() {
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    try {
        const bool on = root.readLong(u"xadBackgroundDownload") != 0;
        log(7, on ? u"deploy:  background flag on" : u"deploy:  background flag off");
        return on;
    } catch (const RegistryException &e) {
        // Code 102 means that the value is not set, which counts as off. Other registry errors go
        // to the caller, as does a failure to open the key above.
        if (e.getCode() != 102)
            throw;
        log(5, u"deploy:  background flag not set");
        return false;
    }
}

} // namespace store
