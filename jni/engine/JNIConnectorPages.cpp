// The road of a page and of a page event through the Java engine: loading and converting pages,
// rendering them through the browser controller, and turning the engine's answers to events into
// browser instructions.
#include "jni/engine/BrowserController.h"
#include "jni/engine/BrowserInstructionConverter.h"
#include "jni/engine/JNIConnector.h"
#include "jni/engine/JNIConverter.h"
#include "jni/engine/SubmitQueue.h"
#include "jni/engine/XMLDocumentConverter.h"
#include "store/log/Log.h"

namespace sarnet {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

} // namespace

// With rewriteLinks set, the engine is called for its own work and out is not touched, so it may
// be null. Without it, out must point to a stream.
void JNIConnector::parseDocument(const std::u16string &url, const std::u16string &applicationName,
                                 store::Stream *out, bool rewriteLinks) {
    loadAndRender(url, applicationName, nullptr, out, rewriteLinks);
}

// The instance name does not go to Java. It selects a queued post, and the source of that post is
// what the engine receives.
void JNIConnector::parseDocumentInstance(const std::u16string &url, const std::u16string &instanceName,
                                         const std::u16string &applicationName, store::Stream *out) {
    loadAndRender(url, applicationName, &instanceName, out, false);
}

// Returns early when no page is held, so a repeated call does nothing.
void JNIConnector::dropPage() {
    if (!converter_)
        return;
    // browserId_ keeps its old value here, which is why dispatchEventToJava tests the converter as
    // well as the id.
    converter_.reset();
    // The old page's mirrors are gone: its events must not reach them.
    if (BrowserController::installed())
        BrowserController::instance().forgetBrowser(browserId_);
}

// checkJavaException throws for an engine failure and keeps its code. For another throwable it
// logs and returns, so the throw at the end turns that case into PARSE_FAILED.
void JNIConnector::checkPeerCall(JNIEnv *env) {
    // The exception has to be taken before further JNI work, because most JNI functions may not be
    // called while one is pending.
    jthrowable thrown = takePendingException(env);
    if (!thrown)
        return;
    log(store::LogLevel::ERROR, u"jniconn: caught exception from JNIConnector (java)");
    checkJavaException(env, thrown);
    throw JNIException(JNIException::PARSE_FAILED, u"Load and parse XML Document failed");
}

void JNIConnector::loadAndRender(const std::u16string &url, const std::u16string &applicationName,
                                 const std::u16string *instanceName, store::Stream *out, bool rewriteLinks) {
    JNIEnv *env = env_;
    LocalFrame frame(env, 16);
    jstring javaUrl = wstringToJString(env, url);
    jstring javaApp = wstringToJString(env, applicationName);
    // Goes through checkPeerCall, so a null result means that the engine returned no document, not
    // that it threw.
    auto load = [&](jstring address, jstring instance, bool rewrite) {
        jobject document = env->CallObjectMethod(javaConnector_.get(), loadDocument_, address, javaApp,
                                                 instance, rewrite ? JNI_TRUE : JNI_FALSE);
        checkPeerCall(env);
        return document;
    };

    // This branch comes before dropPage: the current page, its browser id and the stream stay as
    // they are, and the document the engine returns is ignored. A failure still throws.
    if (rewriteLinks && !instanceName) {
        log(store::LogLevel::DEBUG5, u"jniconn: Trying rewrite links for url: " + url);
        load(javaUrl, nullptr, true);
        return;
    }

    // The old page goes before the load starts, so a load that fails leaves no page and events of
    // the old one are refused.
    dropPage();
    jobject document = nullptr;
    if (instanceName) {
        log(store::LogLevel::DEBUG5,
            u"jniconn: Trying to render url: " + url + u" - with instanceName " + *instanceName);
        // Stays unset when no post is found. Java then gets a null instance and the page loads as
        // if no name had been given.
        std::optional<std::u16string> source;
        int32_t status = 0;
        bool returnDocument = false;
        try {
            auto queue = newSubmitManager();
            if (auto post = findQueuedPost(*queue, *instanceName)) {
                source = post->getSource();
                status = post->getStatusCode();
                returnDocument = post->isReturnDoc();
            }
        } catch (const store::Exception &e) {
            // The lookup ends where it failed: the page loads with what was read.
            log(store::LogLevel::DEBUG1,
                u"jniconn: reading the post " + *instanceName + u" failed: " + e.getMessage());
        }
        jstring javaSource = source ? wstringToJString(env, *source) : nullptr;
        // Take form.xhtml with a post whose source is answer.xhtml. If the post is SENT_LATER and
        // returns a document, answer.xhtml is loaded as the page. Otherwise form.xhtml is loaded
        // and answer.xhtml is passed as its instance.
        if (status == store::PostInfo::SENT_LATER && returnDocument && javaSource)
            document = load(javaSource, nullptr, rewriteLinks);
        else
            document = load(javaUrl, javaSource, rewriteLinks);
    } else {
        log(store::LogLevel::DEBUG5, u"jniconn: Trying to render url: " + url);
        document = load(javaUrl, nullptr, false);
    }
    if (!document) {
        log(store::LogLevel::ERROR, u"jniconn:  No XML Doc");
        throw JNIException(JNIException::NO_DOCUMENT, u"No XML Document");
    }
    Document *converted = convertDocument(document);
    Node *root = converted ? converted->getFirstChild() : nullptr;
    if (!root) {
        // convertDocument has already installed the converter, so a document without a first child
        // must be dropped again.
        dropPage();
        log(store::LogLevel::ERROR, u"jniconn:  No XML Doc");
        throw JNIException(JNIException::NO_DOCUMENT, u"No XML Document");
    }
    if (!out)
        throw JNIException(JNIException::PARSE_FAILED, u"Load and parse XML Document failed");
    BrowserController &controller = BrowserController::instance();
    // Set ahead of render so that the controller can ask for the nodes of this page by element.
    controller.setRenderCallback(getControllableNodeForElement);
    // Events are accepted for this id until the next render or drop.
    browserId_ = controller.render(root, *out);
}

// The result belongs to converter_ and is gone with the next conversion or drop. The old page is
// released first, and the new converter is stored once it is fully built, so a throwing conversion
// leaves no page.
Document *JNIConnector::convertDocument(jobject javaDocument) {
    converter_.reset();
    log(store::LogLevel::DEBUG5, u"jniconn: about to convert java dom to native");
    auto converter = std::make_unique<XMLDocumentConverter>(env_, javaDocument);
    converter->releaseClass();
    converter_ = std::move(converter);
    log(store::LogLevel::DEBUG5, u"jniconn:  document converted");
    return converter_->getConverted();
}

// Appends to instructions as its last step. When a throwable or a failed conversion ends the call
// earlier, the caller's list is unchanged.
void JNIConnector::handleEvent(int32_t browserId, int32_t eventMask, InstructionList &instructions,
                               ControllableNode &node) {
    log(store::LogLevel::DEBUG5, u"handling event");
    log(store::LogLevel::DEBUG5, stamp_);
    JNIEnv *env = env_;
    LocalFrame frame(env, 16);
    jstring id = wstringToJString(env, node.getUniqueID());
    const std::u16string *current = node.getValue();
    // A node without a value sends a Java null, which differs from an empty string.
    jstring value = current ? wstringToJString(env, *current) : nullptr;
    auto answer = static_cast<jobjectArray>(
        env->CallObjectMethod(javaConnector_.get(), handleEvent_, eventMask, id, value, browserId));
    // An engine failure leaves through checkJavaException as a native exception. Another throwable
    // is logged there and ends the event without instructions.
    if (jthrowable thrown = takePendingException(env)) {
        log(store::LogLevel::ERROR, u"jniconn: caught exception from JNIConnector (java)");
        checkJavaException(env, thrown);
        return;
    }
    if (!answer)
        return;

    std::vector<std::unique_ptr<BrowserInstructionConverter>> converted;
    const jsize length = env->GetArrayLength(answer);
    for (jsize i = 0; i < length; ++i) {
        jobject element = env->GetObjectArrayElement(answer, i);
        if (!element) {
            log(store::LogLevel::DEBUG1, u"bic: the engine sent a null instruction; it is skipped");
            continue;
        }
        // Construction already applies the instruction to the current page, so the array order
        // matters: later elements see what earlier ones changed.
        auto instruction = std::make_unique<BrowserInstructionConverter>(env, element, converter_.get());
        instruction->releaseClass();
        // The array can be longer than the frame has room for, so the reference is freed on each
        // round.
        env->DeleteLocalRef(element);
        converted.push_back(std::move(instruction));
    }

    // A next document replaces the page every other instruction was resolved against: only the
    // last one is converted, once all are read, and no instruction keeps a pointer into the old page.
    BrowserInstructionConverter *next = nullptr;
    // For an answer of D1, A, D2, next is first D1. At D2 the document of D1 is dropped and next
    // becomes D2, so one page is rendered.
    for (auto &instruction : converted)
        if (instruction->hasNextDocument()) {
            if (next) {
                log(store::LogLevel::DEBUG1,
                    u"bic: a later next document replaces an earlier one of the same answer");
                next->dropNextDocument();
            }
            next = instruction.get();
        }
    if (next) {
        next->renderNextDocument();
        // subtreeNode is left alone, because on the next-document instruction it points into the
        // new page.
        for (auto &instruction : converted) {
            instruction->targetNode = nullptr;
            instruction->oldCaseNode = nullptr;
        }
    }
    for (auto &instruction : converted)
        instructions.push_back(std::move(instruction));
}

// Searches the current page alone. An element missing from its map gives null, as does having no
// connector or no page.
ControllableNode *getControllableNodeForElement(Element *element) {
    JNIConnector *connector = getJNIConnector();
    XMLDocumentConverter *page = connector ? connector->getConverter() : nullptr;
    if (!page)
        return nullptr;
    auto found = page->getElementMap().find(element);
    if (found == page->getElementMap().end() || !found->second)
        return nullptr;
    return found->second;
}

void dispatchEventToJava(int32_t browserId, int32_t eventMask, InstructionList &instructions,
                         ControllableNode &node) {
    JNIConnector *connector = getJNIConnector();
    if (!connector)
        return;
    // The id rejects events of an earlier render. The converter test rejects events after a drop,
    // when the id still matches.
    if (browserId != connector->getBrowserId() || !connector->getConverter()) {
        log(store::LogLevel::DEBUG1, u"jniconn: an event for a page that is no longer shown is refused");
        return;
    }
    connector->handleEvent(browserId, eventMask, instructions, node);
}

} // namespace sarnet
