// The submit queue and the offline-post spidering of returned pages.
//
// Write order, so that a program killed at any instant leaves every post either incomplete (no
// statusCode: never sent, removed later) or complete with its document, and never sends one twice:
// a new post's data is stored before its statusCode is written; a send first marks the post 6 (in
// flight), which no batch sends again, and after the server's answer the post's source moves to the
// answer before the old document is removed.
#include "store/submit/InstanceSubmitManager.h"

#include "store/base/Clock.h"
#include "store/base/ProcessOwner.h"
#include "store/base/UniqueName.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"
#include "store/net/xurl.h"
#include "store/xmlio/SecureXml.h"
#include "store/xmlio/StreamInputSource.h"

#include "platform/Text.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <random>

using namespace xercesc;

namespace store {

namespace {

const std::u16string CLASS = u"InstanceSubmitManager";
const char16_t *const XFORMS_NAMESPACE = u"http://www.w3.org/2002/xforms";
const char16_t *const TRANSPORT_FAILURE = u"Failure occurs when transporting a queued post info.";
const char16_t *const REGISTRY_FAILURE =
    u"Failure occurs when retrieving registry information for a queued post info.";

void log(LogLevel level, const std::u16string &text) {
    Log::instance().write(level, text);
}

void spiderLog(const std::u16string &text) {
    Log::instance().log(LogLevel::ERROR, text, CLASS, u"offline-post spidering");
}

std::u16string text(const XMLCh *value) {
    return value ? std::u16string(value) : std::u16string();
}

std::u16string decimal(uint64_t n) {
    return platform::toUtf16(std::to_string(n));
}

std::u16string lower(std::u16string s) {
    for (auto &c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// State and text together; the code is written last, it is what readers go by. A post put in flight
// names its sending process and the document it sends first, for the check of a later process.
void setState(PostInfo &post, int32_t state, bool withText = true) {
    if (state == PostInfo::IN_PROGRESS) {
        post.setStringValue(u"sendOwner", currentProcessToken());
        post.setStringValue(u"sendSource", post.findSource().value_or(u""));
    }
    if (withText)
        post.setStatusMsg(PostInfo::statusText(state));
    post.setPostTime();
    post.setStatusCode(state);
}

// A text the post may not hold (written by an earlier version, or not yet): empty then.
std::u16string readString(PostInfo &post, const char16_t *name) {
    return post.findStringValue(name).value_or(u"");
}

// A fresh key for the sends of one version of a post's data: 128 random bits in hexadecimal.
std::u16string newSendKey() {
    static const char hex[] = "0123456789abcdef";
    std::random_device random;
    std::string key;
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = random();
        for (int j = 0; j < 8; ++j, bits >>= 4)
            key += hex[bits & 15];
    }
    return platform::toUtf16(key);
}

// Seconds in a unique name "p<seconds>_<ticks>_<counter>", or nothing when it has none.
bool nameSeconds(const std::u16string &name, uint32_t &seconds) {
    uint64_t value = 0;
    size_t i = 1;
    for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i)
        value = value * 10 + (name[i] - u'0');
    if (i == 1 || i >= name.size() || name[i] != u'_' || value > UINT32_MAX)
        return false;
    seconds = static_cast<uint32_t>(value);
    return true;
}

} // namespace

// ---- PostResult ----

void PostResult::clear() {
    success_ = true;
    status_ = SENT;
    code_ = 0;
    post_.reset();
    response_.reset();
    contentType_.clear();
}

PostInfo *PostResult::getPostInfo() const {
    if (!post_)
        throw PostResultException(PostResultException::NO_POST,
                                  u"Error in obtaining PostInfo for a submitted post.");
    return new PostInfo(*post_);
}

// ---- InstanceSubmitManager ----

InstanceSubmitManager::InstanceSubmitManager(PageServices &services) : services_(services) {}

InstanceSubmitManager::~InstanceSubmitManager() = default;

bool InstanceSubmitManager::isOnline() {
    return NetworkStatus().isOnline();
}

bool InstanceSubmitManager::makePost(const char16_t *operation, const std::u16string &appName,
                                     const std::u16string &docUrl, const std::u16string &postUrl,
                                     bool returnDoc, const InstanceWriter &writer, int32_t state,
                                     PostResult &result, std::unique_ptr<PostInfo> &post) {
    const std::u16string where = CLASS + u"::" + operation + u"\n";
    if (!writer) {
        log(LogLevel::ERROR, where);
        log(LogLevel::ERROR, u"\tEmpty instance data root node is passed.\n");
        result.clear();
        result.setStatus(PostResult::NO_POST);
        result.setSuccess(false);
        return false;
    }
    log(LogLevel::DEBUG3, where + u": Creating new PostInfo for current post.\n");
    try {
        std::unique_ptr<RegObj> record(add(ENTRY_PREFIX));
        post.reset(dynamic_cast<PostInfo *>(record.get()));
        if (!post)
            throw RegListException(RegListException::OTHER_KIND,
                                   u"The post queue made a record of another kind.");
        record.release();
        post->setAppName(appName);
        post->setDocUrl(docUrl);
        post->setPostUrl(postUrl);
        post->setIsReturnDoc(returnDoc);
        writer(*post);
        // The post is complete from here on.
        setState(*post, state, state != PostInfo::SAVED);
        return true;
    } catch (const Exception &e) {
        log(LogLevel::ERROR, where);
        log(LogLevel::ERROR, u"\tFail to construct current PostInfo object due to registry access error.\n");
        log(LogLevel::ERROR, e.getMessage());
        // What was made of the post goes, so no incomplete post stays in the queue.
        if (post) {
            try {
                removeItem(post->keyName());
            } catch (const Exception &) {
                // The failure is logged above; removeIncompletePosts takes the rest at the next start.
            }
        }
        post.reset();
        result.clear();
        result.setStatus(PostResult::NO_POST);
        result.setSuccess(false);
        return false;
    }
}

namespace {

// The writer of a Xerces-C parser's document; none without a document.
InstanceSubmitManager::InstanceWriter parserWriter(XercesDOMParser *parser) {
    if (!parser || !parser->getDocument())
        return {};
    return [parser](PostInfo &post) { post.saveInstanceData(parser); };
}

} // namespace

void InstanceSubmitManager::submitNewPost(const std::u16string &appName, const std::u16string &docUrl,
                                          const std::u16string &postUrl, bool returnDoc,
                                          XercesDOMParser *parser, PostResult &result) {
    submitNewPost(appName, docUrl, postUrl, returnDoc, parserWriter(parser), result, true);
}

void InstanceSubmitManager::createNewPost(const std::u16string &appName, const std::u16string &docUrl,
                                          const std::u16string &postUrl, bool returnDoc,
                                          XercesDOMParser *parser, PostResult &result) {
    createNewPost(appName, docUrl, postUrl, returnDoc, parserWriter(parser), result);
}

void InstanceSubmitManager::submitNewPost(const std::u16string &appName, const std::u16string &docUrl,
                                          const std::u16string &postUrl, bool returnDoc,
                                          const InstanceWriter &writer, PostResult &result, bool spider) {
    std::unique_ptr<PostInfo> post;
    if (!makePost(u"submitNewPost", appName, docUrl, postUrl, returnDoc, writer, PostInfo::IN_PROGRESS,
                  result, post))
        return;
    submitQueuedPost(*post, result, spider);
    try {
        if (post->getStatusCode() == PostInfo::SENT_LATER) {
            // A new post sent at once counts as sent online.
            setState(*post, PostInfo::SENT_ONLINE);
            result.setPostInfo(*post);
        }
    } catch (const Exception &e) {
        log(LogLevel::ERROR, CLASS + u"::submitNewPost\n" + e.getMessage());
    }
}

void InstanceSubmitManager::createNewPost(const std::u16string &appName, const std::u16string &docUrl,
                                          const std::u16string &postUrl, bool returnDoc,
                                          const InstanceWriter &writer, PostResult &result) {
    std::unique_ptr<PostInfo> post;
    if (!makePost(u"createNewPost", appName, docUrl, postUrl, returnDoc, writer, PostInfo::SAVED, result,
                  post))
        return;
    result.clear();
    result.setPostInfo(*post);
}

void InstanceSubmitManager::submitQueuedPost(PostInfo &post, PostResult &result, bool spider) {
    result.clear();
    std::unique_ptr<NamedStream> answer;
    // A failed send leaves the post retryable in its failure state and drops the half-written answer.
    auto recordFailure = [&](auto state, auto status, const char16_t *message, const std::u16string &why) {
        try {
            setState(post, state);
        } catch (const Exception &) {
            // The failure itself is logged and reported below; the state is only a hint for retries.
        }
        result.setSuccess(false);
        result.setStatus(status);
        result.setMessage(message);
        result.setPostInfo(post);
        if (answer) {
            answer->close();
            answer->remove();
        }
        log(LogLevel::ERROR, CLASS + u"::submitQueuedPost\n");
        log(LogLevel::ERROR, std::u16string(u"\t") + message + u"\n");
        log(LogLevel::ERROR, why);
    };
    try {
        if (!isOnline()) {
            log(LogLevel::DEBUG3,
                CLASS + u"::submitQueuedPost\tSkip submitting queued post info due to offline mode.");
            setState(post, PostInfo::KEPT_OFFLINE);
            result.setStatus(PostResult::OFFLINE);
            result.setSuccess(false);
            result.setPostInfo(post);
            return;
        }
        log(LogLevel::DEBUG3,
            CLASS + u"::submitQueuedPost\tSubmitting queued post info for current online mode.");
        // No status read: the post is then marked in flight like any other.
        const int32_t previous = post.findStatusCode().value_or(0);
        const bool abandoned = previous == PostInfo::IN_PROGRESS && isAbandoned(post);
        if (abandoned) {
            // Left in flight by a program that ended. Its source moves to the server's answer only
            // once the whole answer is stored: then only the outcome was lost.
            // A post marked by an earlier version names no document sent: its data was then stored
            // under the post's own name.
            std::u16string sent = readString(post, u"sendSource");
            if (sent.empty())
                sent = post.getName();
            if (post.getSource() != sent) {
                try {
                    NamedStream(sent).remove();
                } catch (const Exception &) {
                    // Already gone with the ended program's last step.
                }
                setState(post, PostInfo::SENT_LATER);
                result.setSuccess(true);
                result.setStatus(PostResult::SENT);
                result.setPostInfo(post);
                log(LogLevel::DEBUG1,
                    CLASS + u"::submitQueuedPost\tA post left in flight was answered already: " +
                        post.getName());
                return;
            }
            log(LogLevel::DEBUG1,
                CLASS + u"::submitQueuedPost\tA post left in flight is sent again under its key: " +
                    post.getName());
        }
        // In flight: if this program ends before the outcome is written, no batch sends it again
        // while this program runs.
        if (previous != PostInfo::IN_PROGRESS || abandoned)
            setState(post, PostInfo::IN_PROGRESS);
        std::u16string key = readString(post, u"sendKey");
        if (key.empty()) {
            key = newSendKey();
            post.setStringValue(u"sendKey", key);
        }

        // The queue holds plf or http(s) addresses; the network takes the http(s) form.
        xurl postUrl(post.getPostUrl());
        postUrl.replaceScheme(xurl::HTTP);
        std::unique_ptr<Stream> data(post.getStream());
        if (!data) {
            setState(post, PostInfo::READ_FAILED);
            result.setStatus(PostResult::DATA_UNREADABLE);
            result.setSuccess(false);
            result.setPostInfo(post);
            return;
        }
        const std::u16string answerName = makeUniqueName(u"p");
        answer = std::make_unique<NamedStream>(answerName);
        answer->open();
        {
            Transport transport(postUrl);
            transport.setProgressCallback(callback_, userData_);
            transport.addHeader(POST_KEY_HEADER, platform::toUtf8(key));
            try {
                transport.post(*data, u"", *answer);
                result.setContentType(transport.getResponse().contentType);
            } catch (const TransportException &e) {
                // The status of a failed response, for the result's code.
                throw TransportException(transport.getLastStatus(), e.getMessage());
            }
        }
        data.reset();
        answer->setRetrieved(true);
        if (spider && post.isReturnDoc())
            spiderOfflinePost(*answer, post);
        answer->close();

        const std::u16string oldSource = post.getSource();
        post.setSource(answer->getEntryName());
        answer->setTtl(0xffffffffu);
        // Only now that the post names its answer does its instance data go.
        if (oldSource != answer->getEntryName())
            NamedStream(oldSource).remove();
        result.setResponseStream(std::move(answer));

        setState(post, previous == PostInfo::SAVED ? PostInfo::SENT_ONLINE : PostInfo::SENT_LATER);
        result.setSuccess(true);
        result.setStatus(PostResult::SENT);
        result.setPostInfo(post);
        log(LogLevel::DEBUG3,
            CLASS + u"::submitQueuedPost\tFinish submitting queued post info successfully.");
    } catch (const TransportException &e) {
        recordFailure(PostInfo::SEND_FAILED, PostResult::TRANSPORT_FAILED, TRANSPORT_FAILURE, e.getMessage());
        result.setCode(e.getCode());
    } catch (const Exception &e) {
        recordFailure(PostInfo::READ_FAILED, PostResult::REGISTRY_FAILED, REGISTRY_FAILURE, e.getMessage());
    }
}

void InstanceSubmitManager::submitAllQueuedPosts(std::vector<std::unique_ptr<PostResult>> &results) {
    removeIncompletePosts(INCOMPLETE_POST_AGE);
    reset();
    while (hasNext()) {
        std::unique_ptr<RegObj> record(next());
        auto *post = dynamic_cast<PostInfo *>(record.get());
        if (!post)
            continue;
        auto result = std::make_unique<PostResult>();
        const auto status = post->findStatusCode();
        const bool complete = status.has_value(); // without a status, still being written
        const int32_t state = status.value_or(0);
        // Only posts that wait for the network are sent: never those already sent or given up,
        // drafts (8), posts in flight or being edited (6), or posts still being written.
        const bool waiting = complete && (state == PostInfo::KEPT_OFFLINE || state == PostInfo::SEND_FAILED ||
                                          state == PostInfo::READ_FAILED ||
                                          (state == PostInfo::IN_PROGRESS && isAbandoned(*post)));
        if (!waiting) {
            result->clear();
            result->setStatus(PostResult::NOT_ATTEMPTED);
            result->setSuccess(false);
            result->setPostInfo(*post);
        } else {
            submitQueuedPost(*post, *result, true);
        }
        results.push_back(std::move(result));
    }
}

bool InstanceSubmitManager::isAbandoned(PostInfo &post) {
    if (post.findStatusCode() != PostInfo::IN_PROGRESS)
        return false;
    const std::u16string owner = readString(post, u"sendOwner");
    if (!owner.empty())
        return !isProcessAlive(owner);
    // A post in flight without a time cannot be told old: it is left alone.
    const auto postTime = post.findPostTime();
    return postTime && static_cast<uint64_t>(*postTime) + UNOWNED_IN_FLIGHT_AGE <= Clock::current().seconds();
}

PostInfo *InstanceSubmitManager::getQueuedPostInfo(const std::u16string &name) {
    std::u16string detail;
    try {
        RegObj *found = nullptr;
        if (find(name, found)) {
            if (auto *post = dynamic_cast<PostInfo *>(found))
                return post;
            delete found;
        }
    } catch (const Exception &e) {
        detail = e.getMessage();
    }
    log(LogLevel::ERROR, CLASS + u"::getQueuedPostInfo\n");
    log(LogLevel::ERROR, u"\tFail to access a post info with specified name:  " + name + detail);
    log(LogLevel::ERROR, u"InstanceSubmitManagerException is thrown");
    throw InstanceSubmitManagerException(InstanceSubmitManagerException::NO_SUCH_POST,
                                         u"Error in accessing a nonexisting PostInfo from queue.");
}

void InstanceSubmitManager::removeQueuedPost(PostInfo &post) {
    try {
        // Removing the entry removes its documents (post data or answer, and its instance).
        removeItem(post.keyName());
    } catch (const Exception &e) {
        log(LogLevel::ERROR, CLASS + u"::removeQueuedPost\n");
        log(LogLevel::ERROR, u"\tFail to remove a queued post info.\n");
        log(LogLevel::ERROR, e.getMessage());
        log(LogLevel::ERROR, u"InstanceSubmitManagerException is thrown");
        throw InstanceSubmitManagerException(InstanceSubmitManagerException::REMOVE_FAILED,
                                             u"Error in removing a passed PostInfo from queue.");
    }
}

void InstanceSubmitManager::removeIncompletePosts(uint32_t minAge) {
    const uint32_t now = Clock::current().seconds();
    reset();
    while (hasNext()) {
        std::unique_ptr<RegObj> record(next());
        auto *post = dynamic_cast<PostInfo *>(record.get());
        if (!post)
            continue;
        // Only a post without a status is incomplete: the status code is written last.
        if (post->findStatusCode())
            continue;
        uint32_t made = 0;
        if (!nameSeconds(post->keyName(), made) || now < made || now - made < minAge)
            continue;
        log(LogLevel::DEBUG1,
            CLASS + u"::removeIncompletePosts\tRemoving post left incomplete: " + post->keyName());
        try {
            removeItem(post->keyName());
        } catch (const Exception &) {
            // Left for the next start, which tries again.
        }
    }
}

// ---- offline-post spidering ----

void InstanceSubmitManager::initParser() {
    initializeXml();
    parser_ = std::make_unique<XercesDOMParser>();
    parser_->setValidationScheme(XercesDOMParser::Val_Auto);
    parser_->setDoNamespaces(true);
    parser_->setDoSchema(true);
    parser_->setIncludeIgnorableWhitespace(false);
    parser_->setExitOnFirstFatalError(true);
    secureParser(*parser_);
    rewriter_ = services_.makeLinkRewriter();
    handler_ = services_.makeEntityHandler(*rewriter_);
    parser_->setEntityResolver(handler_.get());
    parser_->setErrorHandler(handler_.get());
    scanner_ = services_.makePageScanner();
}

void InstanceSubmitManager::spiderOfflinePost(NamedStream &answer, PostInfo &post) {
    if (!parser_)
        initParser();
    answer.open();
    answer.rewind();
    std::u16string appName, docName;
    if (!scanner_->scanPage(answer, appName, docName) ||
        !services_.findRegisteredForm(appName, docName, u"", false))
        return;

    answer.rewind();
    StreamInputSource source(&answer);
    source.releaseStream();
    parser_->resetDocumentPool();
    bool parsed = false;
    try {
        parser_->parse(source);
        parsed = parser_->getErrorCount() == 0;
    } catch (const SAXParseException &e) {
        spiderLog(u"Received parse warning \"" + text(e.getMessage()) + u"\" at line, column (" +
                  decimal(e.getLineNumber()) + u", " + decimal(e.getColumnNumber()) + u") on resource " +
                  text(e.getSystemId()));
    } catch (...) {
        spiderLog(u"There was an error trying to parse offline post for spidering ");
    }
    // A page that did not parse whole would be stored as a fragment: the answer stays as it came.
    if (!parsed) {
        parser_->resetDocumentPool();
        return;
    }
    DOMDocument *document = parser_->adoptDocument();
    if (!document)
        return;
    try {
        rewriter_->setName(appName);
        rewriter_->resetMode();
        rewriter_->setBaseURL(post.getDocUrl());
        rewriter_->rewriteLinks(document);
        DeployList().processDownloads(appName, services_);
        bool found = false, cached = false;
        spiderInstances(post, document, found, cached);
        services_.serializeDocument(answer, document);
    } catch (const Exception &e) {
        spiderLog(u"There was an error trying to rewrite offline post for spidering " + e.getMessage());
    } catch (...) {
        spiderLog(u"There was an error trying to rewrite offline post for spidering ");
    }
    document->release();
}

void InstanceSubmitManager::spiderInstances(PostInfo &post, DOMDocument *document, bool &found,
                                            bool &cached) {
    cached = false;
    DOMNodeList *instances = document->getElementsByTagNameNS(u"*", u"instance");
    DOMElement *first = nullptr;
    for (XMLSize_t i = 0; instances && i < instances->getLength() && !first; ++i) {
        DOMNode *node = instances->item(i);
        if (lower(text(node->getNamespaceURI())) == XFORMS_NAMESPACE)
            first = static_cast<DOMElement *>(node);
    }
    if (!first) {
        found = false;
        return;
    }
    const std::u16string src = text(first->getAttribute(u"src"));
    if (src.empty())
        return;
    found = true;
    try {
        std::u16string url;
        rewriter_->resolveRemoteURL(src, url);
        DocumentStream stream(url);
        stream.open();
        stream.setTtl(0xffffffffu);
        stream.close();
        cached = true;
        post.setInstanceId(url);
    } catch (...) {
        cached = false; // an instance that cannot be fetched now is fetched when the answer is opened
    }
}

} // namespace store
