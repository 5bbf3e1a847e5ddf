// The deploy list: downloads of the documents applications need offline.
#include "store/deploy/DeployList.h"

#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/StoreFile.h"
#include "store/deploy/DocumentStream.h"
#include "store/deploy/PageServices.h"
#include "store/log/Log.h"
#include "store/pages/LocalPages.h"
#include "store/xmlio/SecureXml.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace xercesc;

namespace store {

namespace {

void log(LogLevel level, const std::u16string &text) {
    Log::instance().write(level, text);
}

// Walks stop after this many passes even if every pass finds new entries (pages that keep linking
// new resources); each pass downloads what the previous one queued.
constexpr int MAX_PASSES = 8;

// A redirected document: browsing follows the redirect to the new address, but a deployment must
// keep the document under the address the pages link, or it never deploys and is fetched at every
// run. The final document is fetched and copied into the entry's own cache record.
void keepRedirectedDocument(DocumentStream &stream, const std::u16string &finalUrl) {
    DocumentStream final(finalUrl);
    final.setForceRefresh(true);
    final.open();
    const std::u16string contentType = final.getContentType();
    stream.replaceDocument(
        [&](FileStream &copy) {
            char buffer[4096];
            while (true) {
                uint32_t count = sizeof buffer;
                final.read(buffer, count);
                if (count == 0)
                    break;
                copy.writeFully(buffer, count);
            }
        },
        [&](bool) {
            stream.setContentType(contentType);
            stream.setRetrieved(true);
            // Deployed documents are kept for good, recorded in the same step as the copy.
            stream.setDocType(FileMapping::PERMANENT);
            stream.setTtl(FileMapping::NEVER_EXPIRES);
        });
    final.close();
    stream.openReplacedCopy();
}

// A running process as a claim names it: its id and its start time, so that a later process that
// happens to get the same id is not taken for it. Empty when the process is not running.
std::u16string processIdentity(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return {};
    // "pid (name) state ppid ...": the name may hold anything, so fields are counted after its ")";
    // the start time is the 22nd field.
    size_t at = text.rfind(')');
    if (at == std::string::npos)
        return {};
    std::string field;
    for (int index = 2; index < 22; ++index) {
        at = text.find_first_not_of(' ', at + 1);
        if (at == std::string::npos)
            return {};
        const size_t end = text.find(' ', at);
        field = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() - 1 : end;
        // A process that has ended but that its parent has not waited for yet (a zombie) is not
        // running: it will never let go of what it holds.
        if (index == 2 && (field == "Z" || field == "X"))
            return {};
    }
    return platform::widenLatin1(std::to_string(pid) + ":" + field);
}

const std::u16string &ownIdentity() {
    static const std::u16string identity = processIdentity(getpid());
    return identity;
}

// Whether the exception being handled (called inside a catch block) is a failure of this machine's
// store rather than of the network, the server or the document: a file of the store that could not
// be made, written or read (a full disk), or the registry.
bool isLocalFailure() {
    try {
        throw;
    } catch (const FileStreamException &) {
        return true;
    } catch (const RegistryException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether the process a claim names is still running.
bool isRunning(const std::u16string &owner) {
    const size_t colon = owner.find(u':');
    if (colon == std::u16string::npos || colon == 0)
        return false;
    pid_t pid = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (owner[i] < u'0' || owner[i] > u'9' || pid > INT_MAX / 10)
            return false;
        pid = pid * 10 + (owner[i] - u'0');
    }
    return processIdentity(pid) == owner;
}

// The bytes the store holds for an application: its forms, instances and resources, each document
// counted once.
int32_t applicationSize(AppInfo &app) {
    std::set<std::u16string> documents;
    for (int index = 0; index < 3; ++index) {
        std::unique_ptr<RegList> list(app.getList(index));
        for (list->reset(); list->hasNext();) {
            try {
                std::unique_ptr<RegObj> record(list->next());
                documents.insert(static_cast<SourceInfo &>(*record).getSource());
            } catch (const Exception &) {
                // A record that cannot be read names no document to count.
            }
        }
    }
    int64_t total = 0;
    FileMappingList cache;
    for (const std::u16string &document : documents) {
        RegObj *found = nullptr;
        if (!cache.find(document, found))
            continue;
        std::unique_ptr<RegObj> record(found);
        struct stat st {};
        try {
            if (::stat(platform::toUtf8(static_cast<FileMapping &>(*record).getSource()).c_str(), &st) == 0)
                total += st.st_size;
        } catch (const Exception &) {
            // A record that cannot be read adds nothing to the size.
        }
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// The index of sources: one key per source's hash under DeployIndex, with one value per entry of
// that source (named by the entry); a hash shared by two sources is told apart by reading them.
std::u16string indexPath(const std::u16string &source) {
    uint64_t hash = 14695981039346656037ull;
    for (char16_t c : source) {
        hash = (hash ^ (c & 0xff)) * 1099511628211ull;
        hash = (hash ^ (c >> 8)) * 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::u16string name(16, u'0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        name[i] = static_cast<char16_t>(digits[hash & 15]);
    return std::u16string(REGISTRY_ROOT) + u"\\DeployIndex\\" + name;
}

void indexEntry(const std::u16string &source, const std::u16string &entry, bool add) {
    if (source.empty())
        return;
    try {
        Registry index(platform::HKEY_LOCAL_MACHINE, indexPath(source), add);
        if (add) {
            index.setStringValue(entry, u"");
            return;
        }
        index.deleteValue(entry);
        // The last entry of a source takes its key with it.
        std::u16string name;
        uint32_t count = 0;
        try {
            index.enumValue(0, name, nullptr, count);
        } catch (const RegistryException &) {
            const std::u16string path = indexPath(source);
            Registry(platform::HKEY_LOCAL_MACHINE, path.substr(0, path.rfind(u'\\')), false)
                .deleteKey(path.substr(path.rfind(u'\\') + 1));
        }
    } catch (const RegistryException &) {
        if (add)
            throw;
        // not indexed (an entry of an older program)
    }
}

} // namespace

void DeployInfo::setSource(const std::u16string &source) {
    RegistryTransaction transaction;
    // An entry without a source yet has no index line to move.
    const std::u16string old = findSource().value_or(u"");
    setStringValue(u"source", source);
    if (old != source) {
        indexEntry(old, keyName(), false);
        indexEntry(source, keyName(), true);
    }
    transaction.commit();
}

void DeployInfo::remove() {
    RegistryTransaction transaction;
    // No source recorded: the entry has no index line to take out.
    const std::u16string source = findSource().value_or(u"");
    const std::u16string name = keyName();
    RegObj::remove();
    indexEntry(source, name, false);
    transaction.commit();
}

DeployInfo::DeployInfo(const std::u16string &parentPath, const std::u16string &name, bool create)
    : RegObj(parentPath, name, create) {
    if (isCreated()) {
        setStatus(PENDING);
        setRetryCount(0);
    }
}

std::u16string DeployInfo::getProperty(int index, std::u16string &name) {
    switch (index) {
    case 0:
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

bool DeployInfo::claim() {
    RegistryTransaction transaction;
    if (getStatus() == DEPLOYED)
        return false;
    // Never claimed: no owner recorded.
    const std::u16string owner = findStringValue(u"owner").value_or(u"");
    if (!owner.empty()) {
        // Held by a running program (this one included: another of its threads).
        if (owner == ownIdentity() || isRunning(owner))
            return false;
        log(LogLevel::DEBUG1, u"deploy:  an attempt on resource " + getSource() + u" ended with its program");
        incrementRetryCount();
        setStatus(FETCH_FAILED);
    }
    setStringValue(u"owner", ownIdentity());
    transaction.commit();
    return true;
}

void DeployInfo::releaseClaim() {
    try {
        key.deleteValue(u"owner");
    } catch (const RegistryException &) {
        // not held, or the entry is gone
    }
}

bool DeployInfo::lastTriedHere() const {
    return findStringValue(u"lastTry") == ownIdentity();
}

bool DeployInfo::isHeldElsewhere() const {
    // Never claimed, or let go: no owner recorded.
    const std::u16string owner = findStringValue(u"owner").value_or(u"");
    return !owner.empty() && owner != ownIdentity() && isRunning(owner);
}

void DeployInfo::finishAttempt(int32_t status, const std::u16string &failure, const std::u16string &why) {
    const std::u16string reason = why.empty() ? std::u16string() : u": " + why;
    if (status == FETCH_FAILED)
        log(LogLevel::ERROR, u"deploy:  Error receiving resource " + failure + reason);
    else if (status == PROCESS_FAILED)
        log(LogLevel::ERROR, u"deploy:  Error processing resource " + failure + reason);
    RegistryTransaction transaction;
    if (status != DEPLOYED) {
        setStringValue(u"failure", why);
        setStringValue(u"lastTry", ownIdentity());
    }
    setStatus(status);
    releaseClaim();
    transaction.commit();
}

void DeployInfo::download(PageLinkRewriter &rewriter, int32_t &size, XercesDOMParser &parser,
                          DefaultHandler &handler) {
    size = 0;
    std::u16string source;
    try {
        source = getSource();
        const std::u16string appName = getAppName();
        log(LogLevel::DEBUG3, u"deploy:  Processing resource " + source);
        const int32_t status = getStatus();
        if (status == DEPLOYED) {
            releaseClaim();
            return;
        }
        const bool retry = status == FETCH_FAILED || status == PROCESS_FAILED;
        if (retry && getRetryCount() >= RETRY_LIMIT) {
            log(LogLevel::DEBUG1, u"deploy:  giving up on resource " + source);
            releaseClaim();
            return;
        }

        std::u16string contentType;
        try {
            DocumentStream stream(source);
            stream.setForceRefresh(true);
            stream.setKeepForGood(true);
            try {
                stream.open();
            } catch (const DocumentStreamException &e) {
                if (e.getCode() != DocumentStreamException::REDIRECTED)
                    throw;
                keepRedirectedDocument(stream, e.getMessage());
            }
            setSource(stream.getEntryName());
            // Also a copy served from the cache is kept for good from now on.
            stream.setDocType(FileMapping::PERMANENT);
            stream.setTtl(FileMapping::NEVER_EXPIRES);
            contentType = stream.getContentType();
            size = static_cast<int32_t>(stream.size());
            stream.close();
        } catch (const DocumentStreamException &e) {
            // Attempts that could not reach the network (offline) do not count against the limit.
            if (retry && e.getCode() != DocumentStreamException::OFFLINE)
                incrementRetryCount();
            finishAttempt(FETCH_FAILED, source, e.getMessage());
            return;
        } catch (const Exception &e) {
            // The local store (a full disk, a file that cannot be made, the registry) failed, not the
            // network or the server: the attempt does not count against the limit, and the next run
            // tries again, once the store takes the document.
            if (retry && !isLocalFailure())
                incrementRetryCount();
            finishAttempt(FETCH_FAILED, source, e.getMessage());
            return;
        } catch (...) {
            if (retry)
                incrementRetryCount();
            finishAttempt(FETCH_FAILED, source);
            return;
        }

        if (isFormMimeType(contentType)) {
            std::u16string why;
            bool failed = true;
            bool lasting = true;
            try {
                rewriter.rewriteDocumentAs(source, appName, parser, handler);
                failed = false;
            } catch (const Exception &e) {
                why = e.getMessage();
                // The store (a full disk, the registry), not the page: the next run may well succeed.
                lasting = !isLocalFailure();
            } catch (...) {
                why = u"the page could not be rewritten";
            }
            if (failed) {
                // A page received whole that cannot be rewritten fails the same way at every
                // attempt: it is given up at once rather than fetched again at each deployment.
                if (lasting)
                    setRetryCount(RETRY_LIMIT);
                finishAttempt(PROCESS_FAILED, source, why);
                return;
            }
        }
        finishAttempt(DEPLOYED);
    } catch (const Exception &e) {
        log(LogLevel::ERROR, u"deploy:  Error processing resource " + source + u" " + e.getMessage());
        releaseClaim();
    } catch (...) {
        log(LogLevel::ERROR, u"deploy:  Error processing resource " + source);
        releaseClaim();
    }
}

DeployList::DeployList() : SequenceList(std::u16string(REGISTRY_ROOT), u"DeployList") {}

DeployInfo *DeployList::addSource(const std::u16string &url, const std::u16string &appName) {
    RegistryTransaction transaction;
    std::unique_ptr<RegObj> record(add(u"d"));
    auto *entry = dynamic_cast<DeployInfo *>(record.get());
    if (!entry)
        throw RegListException(RegListException::OTHER_KIND,
                               u"The deploy list made an entry of another kind.");
    entry->setSource(url);
    entry->setAppName(appName);
    transaction.commit();
    record.release();
    return entry;
}

bool DeployList::findBySource(const std::u16string &url, DeployInfo *&found) {
    found = nullptr;
    Registry index;
    try {
        index.open(platform::HKEY_LOCAL_MACHINE, indexPath(url), false);
    } catch (const RegistryException &) {
        return false; // no entry has this source
    }
    std::u16string name;
    for (uint32_t position = 0;; ++position) {
        uint32_t count = 0;
        try {
            index.enumValue(position, name, nullptr, count);
        } catch (const RegistryException &) {
            return false;
        }
        RegObj *record = nullptr;
        if (!find(name, record))
            continue; // removed by another program meanwhile
        std::unique_ptr<RegObj> owned(record);
        auto *entry = dynamic_cast<DeployInfo *>(record);
        try {
            if (entry && entry->getSource() == url) {
                owned.release();
                found = entry;
                return true;
            }
        } catch (const RegistryException &) {
            // An entry that cannot be read is not the one asked for.
        }
    }
}

std::unique_ptr<DeployInfo> DeployList::nextEntry() {
    while (RegObj *found = nextIfAny()) {
        std::unique_ptr<RegObj> record(found);
        if (auto *entry = dynamic_cast<DeployInfo *>(record.get())) {
            record.release();
            return std::unique_ptr<DeployInfo>(entry);
        }
    }
    return nullptr;
}

std::vector<DeployList::Entry> DeployList::snapshot() {
    std::vector<Entry> entries;
    RegistryReadScope state;
    reset();
    while (std::unique_ptr<DeployInfo> entry = nextEntry()) {
        try {
            entries.push_back(
                {entry->keyName(), entry->getSource(), entry->getAppName(), entry->getStatus()});
        } catch (const Exception &) {
            // An entry being written or removed by another program: not one to act on now.
        }
    }
    return entries;
}

void DeployList::purgeDeployed() {
    log(LogLevel::DEBUG4, u"purging successfully deployed objs");
    for (const Entry &entry : snapshot()) {
        if (entry.status != DeployInfo::DEPLOYED)
            continue;
        try {
            removeItem(entry.name);
        } catch (const Exception &) {
            // Removed by another program meanwhile, or it stays for the next purge.
        }
    }
}

void DeployList::processDownloads(const std::u16string &appName, PageServices &services) {
    try {
        initializeXml();
        // What killed programs left in the store goes before this run adds to it.
        sweepStore();
        auto rewriter = services.makeLinkRewriter();
        auto handler = services.makeEntityHandler(*rewriter);
        XercesDOMParser parser;
        secureParser(parser);

        // The applications whose completion this run decides: the one asked for, and every one
        // whose entries it worked on (another program may have left their last entry to it).
        std::set<std::u16string> touched{appName};
        // Rewriting a form page queues the resources it links; they are fetched by the next pass,
        // which runs while the last one found entries pending or downloaded any (a failed page tried
        // again queues its links as it is rewritten).
        bool foundPending = true;
        for (int pass = 0; foundPending && pass < MAX_PASSES; ++pass) {
            foundPending = false;
            for (const Entry &seen : snapshot()) {
                if (seen.status == DeployInfo::DEPLOYED)
                    continue;
                if (seen.status == DeployInfo::PENDING)
                    foundPending = true;
                else if (pass > 0)
                    continue; // failed entries get one attempt per run
                RegObj *found = nullptr;
                if (!find(seen.name, found))
                    continue; // deployed and purged by another program since
                std::unique_ptr<RegObj> record(found);
                auto *entry = dynamic_cast<DeployInfo *>(record.get());
                try {
                    // Held by another program, or deployed by one since: left to it.
                    if (!entry || !entry->claim())
                        continue;
                } catch (const Exception &) {
                    continue; // an entry being written or removed by another program
                }
                touched.insert(seen.appName);
                foundPending = true;
                parser.resetDocumentPool();
                int32_t size = 0;
                entry->download(*rewriter, size, parser, *handler);
            }
        }
        for (const std::u16string &app : touched)
            completeIfDeployed(app);
        purgeDeployed();
    } catch (const Exception &e) {
        log(LogLevel::ERROR, u"deploy:  downloads ended by an error: " + e.getMessage());
    } catch (...) {
        log(LogLevel::ERROR, u"deploy:  downloads ended by an error");
    }
}

std::vector<DeployList::Entry> DeployList::heldElsewhere(const std::u16string &appName) {
    std::vector<Entry> held;
    for (const Entry &seen : snapshot()) {
        if (seen.appName != appName || seen.status == DeployInfo::DEPLOYED)
            continue;
        RegObj *found = nullptr;
        if (!find(seen.name, found))
            continue; // deployed and purged by another program since
        std::unique_ptr<RegObj> record(found);
        auto *entry = dynamic_cast<DeployInfo *>(record.get());
        if (entry && entry->isHeldElsewhere())
            held.push_back(seen);
    }
    return held;
}

std::vector<DeployList::Entry>
DeployList::awaitOtherPrograms(const std::u16string &appName, PageServices &services,
                               std::chrono::milliseconds bound,
                               const std::function<void(const std::vector<Entry> &)> &waiting) {
    // How often the holders are looked at: a claim is let go, and a program ends, without a signal
    // to this one, and a look reads the list once.
    constexpr std::chrono::milliseconds LOOK_EVERY{100};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<Entry> held = heldElsewhere(appName);
    bool announced = false;
    for (auto now = std::chrono::steady_clock::now(); !held.empty() && now < deadline;
         now = std::chrono::steady_clock::now()) {
        if (!announced) {
            log(LogLevel::DEBUG1, u"deploy:  waiting for other programs downloading " + appName);
            if (waiting)
                waiting(held);
            announced = true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(LOOK_EVERY, deadline - now));
        held = heldElsewhere(appName);
        // All let go (done, failed, or their program ended): what is left is done here, and the
        // application marked complete when it is whole. Another program may have claimed more since.
        if (held.empty()) {
            processDownloads(appName, services);
            held = heldElsewhere(appName);
        }
    }
    return held;
}

void DeployList::completeIfDeployed(const std::u16string &appName) {
    if (appName.empty())
        return;
    for (const Entry &entry : snapshot())
        if (entry.appName == appName && entry.status != DeployInfo::DEPLOYED) {
            log(LogLevel::DEBUG1, u"deploy:  app download incomplete");
            return;
        }
    AppList apps;
    RegObj *found = nullptr;
    if (!apps.find(appName, found))
        return;
    std::unique_ptr<RegObj> app(found);
    if (auto *info = dynamic_cast<AppInfo *>(app.get())) {
        log(LogLevel::DEBUG3, u"deploy:  app download complete");
        const int32_t size = applicationSize(*info);
        RegistryTransaction transaction;
        info->setDownloadComplete(true);
        info->setSize(size);
        transaction.commit();
    }
}

bool DeployList::isBackgroundDownload() {
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    try {
        const bool on = root.readLong(u"xadBackgroundDownload") != 0;
        log(LogLevel::DEBUG4, on ? u"deploy:  background flag on" : u"deploy:  background flag off");
        return on;
    } catch (const RegistryException &e) {
        if (e.getCode() != RegistryException::GET_FAILED)
            throw;
        log(LogLevel::DEBUG2, u"deploy:  background flag not set");
        return false;
    }
}

} // namespace store
