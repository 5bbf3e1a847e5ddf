// The deploy list: every document an application needs offline (its form pages, instances and the
// resources they link) as one registry entry, downloaded into the cache, rewritten when it is a form
// page, marked permanent, and purged once deployed. Failed entries are retried at later runs.
#pragma once

#include "store/registry/RegObj.h"
#include "store/registry/SequenceList.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

namespace store {

class PageLinkRewriter;
class PageServices;

class DeployInfo : public RegObj {
public:
    // status values
    static constexpr int32_t PENDING = 0;
    static constexpr int32_t FETCH_FAILED = 1;
    static constexpr int32_t PROCESS_FAILED = 2;
    static constexpr int32_t DEPLOYED = 3;
    // Attempts that reached the network and failed after which an entry is no longer tried; it
    // stays in the list (failed) so the application shows as incomplete.
    static constexpr int32_t RETRY_LIMIT = 10;

    DeployInfo() = default;
    // A created entry gets status 0 and retryCount 0.
    DeployInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true);
    DeployInfo(const DeployInfo &) = default;

    std::u16string getTypeName() override { return u"deploy"; }
    int getPropertyCount() override { return RegObj::getPropertyCount() + 4; }
    std::u16string getProperty(int index, std::u16string &name) override;
    int getListCount() override { return 0; }
    RegList *getList(int) override { return nullptr; }
    Stream *getStream() override { return nullptr; }
    // Removes the entry and its place in the index of sources.
    void remove() override;

    // Also moves the entry in the deploy list's index of sources.
    void setSource(const std::u16string &source);
    std::u16string getSource() { return getStringValue(u"source"); }
    std::optional<std::u16string> findSource() const { return findStringValue(u"source"); }
    void setAppName(const std::u16string &name) { setStringValue(u"appName", name); }
    std::u16string getAppName() { return getStringValue(u"appName"); }
    void setStatus(int32_t status) { setLongValue(u"status", status); }
    int32_t getStatus() { return getLongValue(u"status"); }
    void setRetryCount(int32_t count) { setLongValue(u"retryCount", count); }
    int32_t getRetryCount() { return getLongValue(u"retryCount"); }
    void incrementRetryCount() { setRetryCount(getRetryCount() + 1); }
    // Why the last attempt failed, as far as it is known; empty when it is not.
    // Entries that never failed, or failed before reasons were kept, have no value.
    std::u16string getFailure() { return findStringValue(u"failure").value_or(u""); }

    // Claims the entry for this program before it is fetched, so that programs sharing the store
    // never work on one entry at once: false when it is deployed already or another running
    // program holds it. An entry whose holder ended without finishing (killed, crashed on the
    // document) counts that attempt as a failed one, so a document that crashes every program that
    // tries it is given up after the retry limit like any failing document.
    bool claim();
    // Gives a claim up without writing a status (download gives it up with its status).
    void releaseClaim();
    // Whether another program that is still running holds the entry: it is downloading it now.
    bool isHeldElsewhere() const;
    // Whether this program made the entry's last failed attempt, so that its failure is this run's
    // own and not one an earlier run left.
    bool lastTriedHere() const;

    // Fetches the document into the cache (force-refresh), marks it permanent, rewrites it when it
    // is a form page and sets status 3; failures become status 1 or 2, with why (`failure`) and
    // this program as the one that tried (`lastTry`). A failure of the local store (a full disk,
    // the registry) never counts against the retry limit: the next run tries again. size becomes
    // the document's size in bytes (0 when nothing arrived). Never throws.
    void download(PageLinkRewriter &rewriter, int32_t &size, xercesc::XercesDOMParser &parser,
                  xercesc::DefaultHandler &handler);

private:
    // Writes the attempt's outcome (and why it failed, when known) and gives the claim up, in one step.
    void finishAttempt(int32_t status, const std::u16string &failure = {}, const std::u16string &why = {});
};

class DeployList : public SequenceList {
public:
    // Opens or creates Software\Tarvex\Xforms\DeployList.
    DeployList();

    std::u16string getListName() override { return u"deploylist"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new DeployInfo(parentPath, name, create);
    }

    // A new entry "d" + unique part with source url for application appName, written in one step,
    // so that a program killed while it adds one never leaves an entry without its application:
    // findBySource would find such an entry for the address, and the address would never be queued
    // for the application again. The caller deletes it.
    DeployInfo *addSource(const std::u16string &url, const std::u16string &appName);
    // The first entry whose source equals url exactly (a new object the caller deletes). Looked up
    // in an index of sources kept beside the list, so the cost does not grow with the list.
    bool findBySource(const std::u16string &url, DeployInfo *&entry);
    // Removes (key only) every entry in state 3.
    void purgeDeployed();
    // Downloads every pending entry of every application that no other program holds, then marks
    // application appName, and every application whose entries this run worked on, complete when
    // none of its entries is left undeployed; the size recorded is that of the application's
    // documents in the store. Never throws.
    void processDownloads(const std::u16string &appName, PageServices &services);
    // The switch xadBackgroundDownload; false when missing.
    bool isBackgroundDownload();

    // The walk's next entry that is a deploy record (others are skipped), or null at the end, also
    // when other programs deployed and purged the entries that were left.
    std::unique_ptr<DeployInfo> nextEntry();

    // One entry as a snapshot of the list saw it.
    struct Entry {
        std::u16string name; // the entry's key
        std::u16string source;
        std::u16string appName;
        int32_t status = DeployInfo::PENDING;
    };
    // Every entry that could be read, from one state of the registry. Programs that share the store
    // remove entries at any moment, and a walk by position steps over the entries that move up into
    // places it has passed; a snapshot misses none.
    std::vector<Entry> snapshot();

    // The entries of application appName that other running programs hold (are downloading now).
    std::vector<Entry> heldElsewhere(const std::u16string &appName);
    // Waits, up to bound, while other running programs hold entries of application appName; whenever
    // they have let go of all of them, runs processDownloads again, so that what they left (an entry
    // whose program ended, documents they queued and did not fetch) is done here and the application
    // is marked complete. waiting, when given, is called once with the entries held when the wait
    // begins (never when nothing is held or the bound is 0). The entries still held when the bound
    // passed; none when no other program holds one. Throws what the registry throws.
    std::vector<Entry>
    awaitOtherPrograms(const std::u16string &appName, PageServices &services, std::chrono::milliseconds bound,
                       const std::function<void(const std::vector<Entry> &)> &waiting = {});

private:
    // Marks the application complete when none of its entries is left undeployed.
    void completeIfDeployed(const std::u16string &appName);
};

} // namespace store
