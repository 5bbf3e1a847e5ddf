// The natives of the engine's JNISubmit: a form's instance submitted through the post queue, with
// the server's answer kept for the engine to load once, and a form saved under a name the user
// gives, with its page kept beside it.
#include "jni/engine/BrowserController.h"
#include "jni/engine/JNIConnector.h"
#include "jni/engine/JNIConverter.h"
#include "jni/engine/NativeBoundary.h"
#include "jni/engine/SubmitQueue.h"
#include "jni/engine/XMLDocumentConverter.h"
#include "store/base/Clock.h"
#include "store/base/UniqueName.h"
#include "store/cache/NamedStream.h"
#include "store/log/Log.h"
#include "store/net/KovaController.h"

#include "tarvex_velto_connector_JNISubmit.h"

#include <memory>
#include <optional>

namespace sarnet {

namespace {

// Both kinds of entry get this content type: the server's answer in keepAnswer and the form's own
// page in keepPage.
constexpr const char16_t *PAGE_TYPE = u"application/vnd.tarvex.xhtml+xforms";
// In seconds, added to the current clock in keepAnswer, so an unfetched answer expires after about
// eleven and a half days (1000000 / 86400).
constexpr uint32_t ANSWER_LIFETIME = 1000000;
constexpr const char16_t *RETRY_QUESTION =
    u"Posting the document failed.  Do you want to save this post to retry later?";
constexpr const char16_t *NO_OFFLINE_POSTS =
    u"The application will not allow this post to be submitted offline.";
constexpr const char16_t *SAVE_QUESTION = u"Would you like to save?";
// Takes the place of SAVE_QUESTION in save once a chosen name turns out to be in use, and stays
// the question for the turns that follow.
constexpr const char16_t *NAME_TAKEN =
    u"There already exists a file saved under this name, choose another one";

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

// Only recasts the pointer, so the text must outlive the call it is passed to. The string literals
// and the local narrow string in keepPage both do.
const lpxtext *T(const char *text) {
    return reinterpret_cast<const lpxtext *>(text);
}

// Keeps a null Java string apart from an empty one. The callers depend on this: a null saved name
// means a new post, while an empty one still counts as a name to look up.
std::optional<std::u16string> textOf(JNIEnv *env, jstring string) {
    if (!string)
        return std::nullopt;
    return jstringToWString(env, string);
}

// The text is derived from the code, so the two cannot disagree as long as status changes go
// through here. The post is passed by reference and changed in place.
void setStatus(store::PostInfo &post, int32_t code) {
    post.setStatusMsg(store::PostInfo::statusText(code));
    post.setStatusCode(code);
}

// Tells the admin program to refresh its lists; it need not be running.
void notifyAdmin(int64_t kind) {
    try {
        store::KovaController().notify(kind);
    } catch (const store::Exception &) {
        // Not running or not answering: it reads the lists afresh when it starts, so nothing is lost.
    }
}

// A Java document converted for as long as the native runs; its root element, or null.
struct ConvertedDocument {
    // A null Java document leaves both members null. Otherwise getConverted appends the converted
    // root to its document, and root is that document's first child, or null when the walk
    // converted nothing. The pointer belongs to the converter, so it must not be used after this
    // object is gone.
    ConvertedDocument(JNIEnv *env, jobject document) {
        if (!document)
            return;
        converter = std::make_unique<XMLDocumentConverter>(env, document);
        converter->releaseClass();
        root = converter->getConverted()->getFirstChild();
    }
    std::unique_ptr<XMLDocumentConverter> converter;
    Node *root = nullptr;
};

// The post's status and text put back when the scope ends, whatever happened meanwhile.
class StatusRestorer {
public:
    // Copies the status and text at construction, so it has to be created before the first
    // setStatus it is meant to undo. It holds only a reference: the post must outlive it.
    explicit StatusRestorer(store::PostInfo &post)
        : post_(post), code_(post.getStatusCode()), message_(post.getStatusMsg()) {}
    // Runs on a normal return and during unwinding alike. The store's exceptions are caught and
    // logged here because one leaving a destructor would end the process.
    ~StatusRestorer() {
        try {
            post_.setStatusMsg(message_);
            post_.setStatusCode(code_);
        } catch (const store::Exception &e) {
            log(store::LogLevel::ERROR,
                u"JNISubmit: the post's status could not be put back: " + e.getMessage());
        }
    }
    StatusRestorer(const StatusRestorer &) = delete;
    StatusRestorer &operator=(const StatusRestorer &) = delete;

private:
    store::PostInfo &post_;
    int32_t code_;
    std::u16string message_;
};

// Copies the server's answer into a read-once cache entry named after the post URL; the entry's
// name. An https answer is kept under plfs, so that fetching it again stays encrypted.
std::u16string keepAnswer(store::PostInfo &post, store::Stream &answer, const std::u16string &postUrl) {
    // Declared before the cache entry and so destroyed after it: the post shows IN_PROGRESS for
    // the whole copy and gets its old status back even when a read or write throws.
    StatusRestorer restore(post);
    setStatus(post, store::PostInfo::IN_PROGRESS);
    // The caller must have made sure that the URL holds a colon, as submit does; without one,
    // substr would throw.
    const size_t colon = postUrl.find(u':');
    const std::u16string scheme = postUrl.compare(0, 6, u"https:") == 0 ? u"plfs" : u"plf";
    store::NamedStream entry(scheme + postUrl.substr(colon));
    entry.setContentType(PAGE_TYPE);
    entry.open();
    // A shorter answer must not keep the tail of an earlier one under the same name.
    entry.truncate();
    answer.open();
    // The copy has to begin at the first byte, wherever earlier reading left the stream.
    answer.rewind();
    char chunk[512];
    for (;;) {
        // read takes the room in the chunk through count and hands back the number of bytes it
        // delivered, so count is reset on each turn. Zero marks the end. An answer of 1100 bytes
        // is copied as 512, 512 and 76.
        uint32_t count = sizeof chunk;
        answer.read(chunk, count);
        if (count == 0)
            break;
        entry.writeFully(chunk, count);
    }
    answer.close();
    const std::u16string name = entry.getEntryName();
    // The expiry is a point in time, not a duration: current seconds plus the lifetime.
    entry.setTtl(store::Clock::current().seconds() + ANSWER_LIFETIME);
    entry.setDocType(2);
    entry.close();
    entry.setRetrieved(true);
    return name;
}

// True means that the post may stay in the queue, false that the user declined; submit cancels the
// post only on false.
bool confirm(int32_t browserId, const std::u16string &question) {
    if (!BrowserController::installed()) {
        // Nobody to ask: the post stays queued, so nothing is lost.
        log(store::LogLevel::ERROR, u"JNISubmit: no browser controller to ask: " + question);
        return true;
    }
    return BrowserController::instance().confirmMessage(browserId, question);
}

// Runs one submission from start to end. The instance is converted, then either put into an
// existing saved post or handed to the queue as a new one. Both paths fill the same result, which
// is then turned into a cache entry name on success, or into a failure code, perhaps after asking
// the user, and packed by the connector. Store exceptions are not caught here but in the native
// that calls it.
jobject submit(JNIEnv *env, JNIConnector &connector, jstring javaPostUrl, jstring javaDocUrl,
               jstring javaSaved, jstring javaApp, jobject instance, bool returnDoc, jint offlineMode) {
    const std::u16string postUrl = textOf(env, javaPostUrl).value_or(u"");
    const std::u16string docUrl = textOf(env, javaDocUrl).value_or(u"");
    const auto saved = textOf(env, javaSaved);
    // Without an application name the post is filed under its URL. Only null triggers this; an
    // empty name is kept as it is.
    const std::u16string app = textOf(env, javaApp).value_or(postUrl);
    // Checked before anything is converted or queued, since keepAnswer builds its entry name from
    // the part that starts at the colon.
    if (postUrl.find(u':') == std::u16string::npos) {
        log(store::LogLevel::ERROR, u"JNISubmit: a post URL without a scheme cannot be sent: " + postUrl);
        return connector.fillPostResult(env, false, nullptr, store::PostResult::TRANSPORT_FAILED, 0);
    }
    ConvertedDocument document(env, instance);
    auto queue = newSubmitManager();
    store::PostResult result;
    if (saved) {
        std::unique_ptr<store::quill::PostInfo> post;
        // Two steps: the property search yields the queue's name for the post, and findQueuedPost
        // then loads it as the kind of record that can store quillxml instance data. A miss in
        // either leaves post null.
        if (auto name = JNIConnector::findPostByProperty(*queue, u"name", *saved))
            post = findQueuedPost(*queue, *name);
        if (!post) {
            log(store::LogLevel::ERROR, u"JNISubmit: no saved post is named " + *saved);
            return connector.fillPostResult(env, false, nullptr, store::PostResult::TRANSPORT_FAILED, 0);
        }
        post->storeInstanceData(document.root);
        // A post made by save was created with an empty post URL, so it has to get its target here
        // before it is sent.
        post->setPostUrl(postUrl);
        queue->submitQueuedPost(*post, result, false);
    } else {
        store::InstanceSubmitManager::InstanceWriter writer;
        // The writer captures a bare node pointer. That holds because document lives until submit
        // returns, after the queue has used the writer. With no instance the writer stays empty.
        if (Node *root = document.root)
            writer = [root](store::PostInfo &post) { store::quill::PostInfo(post).storeInstanceData(root); };
        queue->submitNewPost(app, docUrl, postUrl, returnDoc, writer, result, false);
    }

    const bool success = result.isSuccess();
    std::optional<std::u16string> fileurl;
    int32_t failureCode = 0;
    int32_t httpCode = 0;
    // The pointer from getPostInfo is owned from here on and freed at the end of the function. It
    // can be null, so each later use checks it.
    std::unique_ptr<store::PostInfo> post(result.hasPostInfo() ? result.getPostInfo() : nullptr);
    if (success) {
        if (post && result.getResponseStream())
            fileurl = keepAnswer(*post, *result.getResponseStream(), postUrl);
    } else {
        failureCode = result.getStatus();
        if (failureCode == store::PostResult::TRANSPORT_FAILED) {
            httpCode = result.getCode();
            // The question is asked even when there is no post record; the answer then changes
            // nothing. Agreeing leaves the post's status untouched.
            if (!confirm(connector.getBrowserId(), RETRY_QUESTION) && post)
                setStatus(*post, store::PostInfo::CANCELLED);
        } else if (failureCode == store::PostResult::OFFLINE && post) {
            // With mode 1 the user is told and the post is cancelled, with mode 0 it is cancelled
            // without a message, and with other values it stays queued.
            if (offlineMode == 1 && BrowserController::installed())
                BrowserController::instance().alert(connector.getBrowserId(), NO_OFFLINE_POSTS);
            if (offlineMode == 0 || offlineMode == 1)
                setStatus(*post, store::PostInfo::CANCELLED);
        }
        // Sent after the status changes above, so that lists read in response already show a
        // cancelled post as cancelled.
        notifyAdmin(store::REFRESH_SUBMITTED);
    }
    // A null entry name tells the engine that there is no answer to load, which can also happen on
    // success. The HTTP code is nonzero only after a transport failure.
    return connector.fillPostResult(env, success, fileurl ? &*fileurl : nullptr, failureCode,
                                    static_cast<int16_t>(httpCode));
}

// Keeps the form page of a new saved post, its first instance emptied of its inline data; the
// kept page's cache name.
std::u16string keepPage(Node *page) {
    // Tries the two XForms namespaces in turn and stops at the first that has an instance element.
    // Only that namespace's first instance is emptied; further instances keep their data. This
    // changes the converted copy, not the Java page.
    for (const char16_t *uri : {u"http://www.w3.org/2002/xforms/cr", u"http://www.w3.org/2002/xforms"}) {
        // Type 1 is an element in the DOM; only an element can be searched by tag name, so another
        // kind of root is kept unchanged.
        if (page->getType() != 1)
            break;
        // Narrows each UTF-16 unit to one char, which is lossless only because these URIs are
        // plain ASCII.
        const std::string narrow(uri, uri + std::char_traits<char16_t>::length(uri));
        NodeList *found =
            static_cast<Element *>(page)->getElementsByTagNameNS(T(narrow.c_str()), T("instance"));
        if (!found || found->getLength() == 0)
            continue;
        Node *instance = found->item(0);
        // removeChild is called on the child itself and detaches it, so the next getFirstChild
        // returns its former sibling until none is left.
        while (Node *child = instance->getFirstChild())
            child->removeChild();
        break;
    }
    // The name is unique for each save, so the pages of two saved posts never share an entry.
    store::NamedStream entry(store::makeUniqueName(u"savesource"));
    entry.setContentType(PAGE_TYPE);
    const std::string markup = store::quill::printedMarkup(page);
    entry.open();
    entry.truncate();
    uint32_t length = static_cast<uint32_t>(markup.size());
    entry.writeFully(markup.data(), length);
    entry.close();
    // The largest 32-bit time, so the page does not run out while its post waits to be submitted.
    entry.setTtl(0xffffffffu);
    entry.setDocType(1);
    entry.setRetrieved(true);
    return entry.getEntryName();
}

// Asks for a display name until the user gives a usable one or cancels, then either updates the
// saved post or creates a new one. The returned name is the queue's name for the post, not the
// display name; the engine passes it back as the saved name later. Cancelling returns the name
// that came in, which is null for a form never saved before.
jstring save(JNIEnv *env, jstring javaDocUrl, jstring javaApp, jstring javaSaved, jint browserId,
             jobject instance, jobject pageSource) {
    const std::u16string docUrl = textOf(env, javaDocUrl).value_or(u"");
    const std::u16string app = textOf(env, javaApp).value_or(u"");
    const auto saved = textOf(env, javaSaved);
    ConvertedDocument document(env, instance);
    auto queue = newSubmitManager();
    std::u16string displayName;
    if (saved)
        if (auto post = findQueuedPost(*queue, *saved)) {
            // A post saved without a display name keeps none.
            displayName = post->findDisplayName().value_or(u"");
        }

    // Stores the instance into the saved post being saved again; argument 4 is the answer.
    auto saveAgain = [&](const std::u16string *newName) -> jstring {
        // The post is looked up afresh because the user may have taken a while to answer the
        // prompt. Both callers have checked that saved holds a value before it is dereferenced
        // here.
        auto post = findQueuedPost(*queue, *saved);
        if (!post) {
            log(store::LogLevel::ERROR, u"JNISubmit: no saved post is named " + *saved);
            return javaSaved;
        }
        post->storeInstanceData(document.root);
        if (newName)
            post->setDisplayName(*newName);
        setStatus(*post, store::PostInfo::SAVED);
        return javaSaved;
    };

    BrowserController &controller = BrowserController::instance();
    std::u16string question = SAVE_QUESTION;
    for (;;) {
        // Goes into the prompt holding the current display name and comes back holding the user's
        // text. It is set anew on each turn, so a rejected name is not offered again.
        std::u16string answer = displayName;
        if (!controller.prompt(browserId, question, answer))
            return javaSaved;
        if (answer.empty())
            continue;
        // Must come before the search for a taken name: an unchanged name would be found on this
        // very post and refused.
        if (saved && answer == displayName)
            return saveAgain(nullptr);
        if (JNIConnector::findPostByProperty(*queue, u"displayName", answer)) {
            question = NAME_TAKEN;
            continue;
        }
        if (saved)
            return saveAgain(&answer);

        std::u16string pageUrl = docUrl;
        // The page is kept only for a new post. Without a page, or with one that converts to
        // nothing, the post refers to the document's URL instead.
        if (pageSource) {
            ConvertedDocument page(env, pageSource);
            if (page.root)
                pageUrl = keepPage(page.root);
        }
        store::InstanceSubmitManager::InstanceWriter writer;
        if (Node *root = document.root)
            writer = [root](store::PostInfo &post) { store::quill::PostInfo(post).storeInstanceData(root); };
        store::PostResult result;
        // The post URL is left empty because the form has not been submitted yet; submit sets it
        // when the saved post is sent.
        queue->createNewPost(app, pageUrl, u"", true, writer, result);
        if (!result.hasPostInfo()) {
            log(store::LogLevel::ERROR, u"JNISubmit: the saved post could not be made");
            return javaSaved;
        }
        std::unique_ptr<store::PostInfo> post(result.getPostInfo());
        post->setDisplayName(answer);
        setStatus(*post, store::PostInfo::SAVED);
        jstring name = wstringToJString(env, post->getName());
        notifyAdmin(store::REFRESH_SAVED);
        return name;
    }
}

} // namespace

} // namespace sarnet

using namespace sarnet;

extern "C" {

JNIEXPORT jobject JNICALL Java_tarvex_velto_connector_JNISubmit_nativeSubmit(
    JNIEnv *env, jclass, jstring postUrl, jobject, jstring docUrl, jstring savedName, jstring appName,
    jobject instance, jboolean isReturnDoc, jint offlineMode) {
    // Without a connector a Java exception is left pending, so the native returns at once and
    // makes no further JNI calls.
    JNIConnector *connector = getJNIConnector();
    if (!connector) {
        raiseIOException(env, "No connector to submit through");
        return nullptr;
    }
    try {
        LocalFrame frame(env, 32);
        // The result is the connector's own global object: nothing of the frame is kept.
        return submit(env, *connector, postUrl, docUrl, savedName, appName, instance,
                      isReturnDoc != JNI_FALSE, offlineMode);
    } catch (...) {
        // No native exception reaches the engine: the submission failed.
        logBoundaryFailure(u"JNISubmit.nativeSubmit", u"");
        // Building the failure result can throw as well, for instance if Java fails again; the
        // engine then gets null rather than a C++ exception crossing the JNI boundary.
        try {
            return connector->fillPostResult(env, false, nullptr, store::PostResult::TRANSPORT_FAILED, 0);
        } catch (...) {
            return nullptr;
        }
    }
}

JNIEXPORT jstring JNICALL Java_tarvex_velto_connector_JNISubmit_nativeSave(JNIEnv *env, jclass, jobject,
                                                                           jstring docUrl, jstring appName,
                                                                           jstring savedName, jint browserId,
                                                                           jobject instance,
                                                                           jobject pageSource) {
    if (!getJNIConnector()) {
        raiseIOException(env, "No connector to save through");
        return nullptr;
    }
    try {
        // The result is a local reference, so no LocalFrame is opened around this call: popping
        // one would release the string before the engine receives it.
        return save(env, docUrl, appName, savedName, browserId, instance, pageSource);
    } catch (...) {
        // Nothing was saved: the engine keeps the name it had.
        logBoundaryFailure(u"JNISubmit.nativeSave", u"");
        return savedName;
    }
}

} // extern "C"
