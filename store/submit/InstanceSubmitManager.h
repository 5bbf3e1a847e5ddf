// The submit queue: a submission becomes a queued post, recorded before anything is sent so that
// nothing is lost offline or on failure; posts are sent at once when online or later in a batch, and
// a returned page is kept, rewritten for offline use, as the post's document.
#pragma once

#include "store/base/Exception.h"
#include "store/deploy/PageServices.h"
#include "store/net/Transport.h"
#include "store/posts/PostInfo.h"
#include "store/posts/PostInfoList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

namespace store {

class NamedStream;

// The outcome of one submission.
class PostResult {
public:
    // status values
    static constexpr int32_t SENT = 0;
    static constexpr int32_t OFFLINE = 1;
    static constexpr int32_t NOT_ATTEMPTED = 2;
    static constexpr int32_t DATA_UNREADABLE = 3;
    static constexpr int32_t NO_POST = 4;
    static constexpr int32_t TRANSPORT_FAILED = 5;
    static constexpr int32_t REGISTRY_FAILED = 6;

    PostResult() = default;
    PostResult(const PostResult &) = delete;
    PostResult &operator=(const PostResult &) = delete;

    // Success true, status 0, code 0, no post copy and no response; the message stays.
    void clear();
    // A new copy of the post (the caller deletes it); without one throws a PostResultException.
    PostInfo *getPostInfo() const;
    void setPostInfo(const PostInfo &post) { post_ = std::make_unique<PostInfo>(post); }
    bool hasPostInfo() const { return post_ != nullptr; }

    void setSuccess(bool success) { success_ = success; }
    bool isSuccess() const { return success_; }
    void setStatus(int32_t status) { status_ = status; }
    int32_t getStatus() const { return status_; }
    void setMessage(const std::u16string &message) { message_ = message; }
    const std::u16string &getMessage() const { return message_; }
    void setCode(int32_t code) { code_ = code; }
    int32_t getCode() const { return code_; }
    // The server's answer after a successful send; owned by the result.
    void setResponseStream(std::unique_ptr<Stream> stream) { response_ = std::move(stream); }
    Stream *getResponseStream() const { return response_.get(); }
    // The answer's Content-Type, empty when the server sent none.
    void setContentType(const std::u16string &type) { contentType_ = type; }
    const std::u16string &getContentType() const { return contentType_; }

private:
    bool success_ = true;
    std::unique_ptr<PostInfo> post_;
    int32_t status_ = 0;
    std::u16string message_;
    int32_t code_ = 0;
    std::unique_ptr<Stream> response_;
    std::u16string contentType_;
};

class InstanceSubmitManager : public PostInfoList {
public:
    // A post without statusCode is still being written; one that stays so this long (by the time
    // in its name) was left by a program that ended mid-write, and the batch send removes it.
    static constexpr uint32_t INCOMPLETE_POST_AGE = 300;
    // A post in flight whose sending process is not recorded counts as left behind this long after
    // it was marked.
    static constexpr uint32_t UNOWNED_IN_FLIGHT_AGE = 600;
    // Every send of a post carries this header with a key of its own (sendKey), the same for each
    // send of the same data: a mid-tier that received a post already can tell a repeat from a new one.
    static constexpr const char *POST_KEY_HEADER = "Idempotency-Key";

    // Writes a new post's instance document into the post (the builds that keep instance documents
    // in another library store them their own way).
    using InstanceWriter = std::function<void(PostInfo &post)>;

    // services (kept by the caller) rewrite returned pages.
    explicit InstanceSubmitManager(PageServices &services);
    ~InstanceSubmitManager() override;

    // Records the post (state 6 once complete) and sends it at once when online.
    void submitNewPost(const std::u16string &appName, const std::u16string &docUrl,
                       const std::u16string &postUrl, bool returnDoc, xercesc::XercesDOMParser *parser,
                       PostResult &result);
    // Records the post in state 8 without sending it.
    void createNewPost(const std::u16string &appName, const std::u16string &docUrl,
                       const std::u16string &postUrl, bool returnDoc, xercesc::XercesDOMParser *parser,
                       PostResult &result);
    // The same with the instance written by writer; an empty writer is an empty instance (status 4).
    // A returned page is spidered only with spider.
    void submitNewPost(const std::u16string &appName, const std::u16string &docUrl,
                       const std::u16string &postUrl, bool returnDoc, const InstanceWriter &writer,
                       PostResult &result, bool spider);
    void createNewPost(const std::u16string &appName, const std::u16string &docUrl,
                       const std::u16string &postUrl, bool returnDoc, const InstanceWriter &writer,
                       PostResult &result);
    // Sends one post; every failure becomes a state of the post and a status of the result. A post
    // left in flight by a program that ended (isAbandoned) is first checked: when the server's answer
    // was stored, only its outcome is written and nothing is sent; otherwise it is sent again under
    // the same key.
    void submitQueuedPost(PostInfo &post, PostResult &result, bool spider);
    // Whether the post is in flight (state 6) for a process that no longer runs (or, with no process
    // recorded, marked at least UNOWNED_IN_FLIGHT_AGE ago).
    static bool isAbandoned(PostInfo &post);
    // Sends every post waiting in the queue (states 3, 4, 5, and abandoned ones); one result per
    // post, owned by the caller.
    void submitAllQueuedPosts(std::vector<std::unique_ptr<PostResult>> &results);
    // The post of that name (the caller deletes it); a missing one throws an
    // InstanceSubmitManagerException.
    PostInfo *getQueuedPostInfo(const std::u16string &name);
    // Removes the post with its documents; a failure throws an InstanceSubmitManagerException.
    void removeQueuedPost(PostInfo &post);
    bool isOnline();
    void setProgressCallback(TransportCallback callback, void *userData) {
        callback_ = callback;
        userData_ = userData;
    }
    // Removes posts that have stayed incomplete (no statusCode) for at least minAge seconds.
    void removeIncompletePosts(uint32_t minAge);

    // The offline-post spidering of a returned page; never throws for parse failures.
    void spiderOfflinePost(NamedStream &answer, PostInfo &post);
    // Caches the first XForms instance with a src the page references and records it with the post.
    void spiderInstances(PostInfo &post, xercesc::DOMDocument *document, bool &found, bool &cached);
    void initParser();

private:
    bool makePost(const char16_t *operation, const std::u16string &appName, const std::u16string &docUrl,
                  const std::u16string &postUrl, bool returnDoc, const InstanceWriter &writer, int32_t state,
                  PostResult &result, std::unique_ptr<PostInfo> &post);

    PageServices &services_;
    TransportCallback callback_ = nullptr;
    void *userData_ = nullptr;
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
    std::unique_ptr<PageLinkRewriter> rewriter_;
    std::unique_ptr<xercesc::DefaultHandler> handler_;
    std::unique_ptr<PageScanner> scanner_;
};

} // namespace store
