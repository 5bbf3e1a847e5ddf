// Reading a Java browser instruction and applying its kind's step to the converted page.
#include "jni/engine/BrowserInstructionConverter.h"

#include "jni/engine/JNIConnector.h"
#include "jni/engine/XMLDocumentConverter.h"
#include "platform/Text.h"
#include "store/log/Log.h"

namespace sarnet {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

const lpxtext *T(const char *text) {
    return reinterpret_cast<const lpxtext *>(text);
}

} // namespace

// Reading comes before the kind step because kindStep switches on kind, and its helpers use the
// identifier, value and intValue that convert has just filled in. Both run while the object is
// being built, so a constructed instruction is already applied to the page, except for a next
// document, which waits for renderNextDocument.
BrowserInstructionConverter::BrowserInstructionConverter(JNIEnv *env, jobject instruction,
                                                         XMLDocumentConverter *page)
    : JNIConverter(env, instruction), page_(page) {
    convert();
    kindStep();
}

BrowserInstructionConverter::~BrowserInstructionConverter() {
    log(store::LogLevel::DEBUG5, u"bic: Destroying BrowserInstructionConverter");
}

void BrowserInstructionConverter::convert() {
    // The character is cast without a check. One that matches no enumerator ends in the default
    // branch of kindStep, so such an instruction still carries its common fields.
    kind = static_cast<ActionCode>(getCharValue("getAction"));
    intValue = getIntValue("getIntValue");
    // message is a plain string, so a null from Java leaves it empty. The fields below are
    // optional and keep null apart from an empty text.
    if (auto text = takeString(getStringValue("getMessage")))
        message = std::move(*text);
    navigationUrl = takeString(getStringValue("getNavigationUrl"));
    value = takeString(getStringValue("getValue"));
    identifier = takeString(getStringValue("getIdentifier"));
    viewChildrenCount = getIntValue("getViewChildrenNo");
    viewStartChildIndex = getIntValue("getViewStartChildIndex");
}

void BrowserInstructionConverter::kindStep() {
    switch (kind) {
    case ActionCode::UNSET:
    case ActionCode::DISPLAY:
    case ActionCode::HIDE:
    case ActionCode::FOCUS:
    case ActionCode::VALUE_CHANGE:
    case ActionCode::VIEW_CHILDLIST:
        resolveTarget();
        break;
    case ActionCode::REPLACE:
        replaceCase();
        break;
    case ActionCode::INSERT:
        insert();
        break;
    case ActionCode::DELETE:
        remove();
        break;
    case ActionCode::ATTR_CHANGE:
        changeAttributes();
        break;
    case ActionCode::DOCRENDER:
        resolveTarget();
        keepNextDocument();
        break;
    default:
        // Messages and navigation need no page node; an unknown code keeps the common fields.
        break;
    }
}

// Null stands for three cases alike: no page is loaded, the id is unknown, or the id is listed
// without a mirror. The map is searched with a pointer to the string, so id only has to live for
// the call.
ControllableNode *BrowserInstructionConverter::lookup(const std::u16string &id) const {
    if (!page_)
        return nullptr;
    auto found = page_->getUniqueIDMap().find(&id);
    if (found == page_->getUniqueIDMap().end() || !found->second)
        return nullptr;
    return found->second;
}

// Leaves targetNode untouched when the instruction has no identifier, and sets it to null when the
// page has no such control.
void BrowserInstructionConverter::resolveTarget() {
    if (!identifier)
        return;
    targetNode = lookup(*identifier);
    if (!targetNode) {
        log(store::LogLevel::DEBUG1, u"bic: no control of the page has the id " + *identifier);
        return;
    }
    // The value leaves the instruction only when a target took it: with value "42" and a known id,
    // the mirror holds "42" and value is empty afterwards. With an unknown id the method has
    // already returned and value still holds "42".
    if (value) {
        targetNode->setValue(*value);
        value.reset();
    }
}

// The two lookups are independent, so a missing old case does not stop the new one from being
// shown, and the reverse. Hiding comes last: if both ids name the same mirror, it ends up hidden.
void BrowserInstructionConverter::replaceCase() {
    resolveTarget();
    if (auto old = takeString(getStringValue("getOldCaseIdentifier")))
        oldCaseNode = lookup(*old);
    if (targetNode)
        targetNode->setVisible(true);
    if (oldCaseNode)
        oldCaseNode->setVisible(false);
}

// The result is a local reference that the caller must delete.
jobject BrowserInstructionConverter::callObjectGetter(const char *name, const char *signature) {
    jmethodID method = findMethod(name, signature);
    if (!method)
        return nullptr;
    jobject result = getEnv()->CallObjectMethod(getObject(), method);
    // The exception has to be taken before further Java calls are made, since most JNI functions
    // must not be called while one is pending.
    if (jthrowable thrown = takePendingException(getEnv())) {
        getEnv()->DeleteLocalRef(result);
        JNIConnector::checkJavaException(getEnv(), thrown);
        return nullptr;
    }
    return result;
}

// Unlike the other kinds, the target is not looked up by identifier: it is the mirror that
// insertSubtree returns for the new node. Without a page it is null.
void BrowserInstructionConverter::insert() {
    jobject node = callObjectGetter("getActionNode", "()Ltarvex/velto/connector/ControllableNode;");
    if (!node)
        return;
    ControllableNodeConverter *converter = nullptr;
    try {
        converter = page_ ? page_->insertSubtree(node) : nullptr;
    } catch (...) {
        getEnv()->DeleteLocalRef(node);
        throw;
    }
    getEnv()->DeleteLocalRef(node);
    targetNode = converter;
}

// A target found here implies a page, because lookup returns null without one; that is why page_
// is used below without a test. The index is stored in the mirror before removeChild runs.
void BrowserInstructionConverter::remove() {
    resolveTarget();
    if (!targetNode)
        return;
    targetNode->setReproducedChildInsertIndex(intValue);
    auto &converters = page_->getControllableNodeConverterMap();
    auto found = converters.find(static_cast<ControllableNodeConverter *>(targetNode));
    if (found != converters.end() && found->second)
        found->second->removeChild();
}

// Both lists are read before the target is looked up, so the instruction carries them even when no
// element of the page can be changed.
void BrowserInstructionConverter::changeAttributes() {
    changedAttributeNames = std::make_unique<StringList>(getStringArrayValue("getChangedAttributes"));
    changedAttributeValues = std::make_unique<StringList>(getStringArrayValue("getChangedAttributeValues"));
    resolveTarget();
    Element *element = targetNode ? targetNode->getElement() : nullptr;
    if (!element)
        return;
    if (changedAttributeNames->size() != changedAttributeValues->size())
        log(store::LogLevel::DEBUG1,
            u"bic: attribute names and values differ in number; entries are paired by index");
    Document *document = page_->getConverted();
    // With names class, title, lang and values big, null, the loop sets class to big and removes
    // title and lang: a null value and a missing one both mean removal. An empty text is still a
    // value and is set.
    for (size_t i = 0; i < changedAttributeNames->size(); ++i) {
        const auto &name = (*changedAttributeNames)[i];
        if (!name)
            continue;
        // The page's nodes keep pointers to their strings: both live in the page's own memory.
        const lpxtext *narrowName = document->saveString(T(platform::toUtf8(*name).c_str()));
        const std::optional<std::u16string> *text =
            i < changedAttributeValues->size() ? &(*changedAttributeValues)[i] : nullptr;
        if (text && *text) {
            element->setAttribute(narrowName, document->saveString(T(platform::toUtf8(**text).c_str())));
        } else if (Attr *attribute = element->getAttributeNode(narrowName)) {
            element->removeAttributeNode(attribute);
        }
    }
}

// A local reference would end with the native call or frame it belongs to, while the document must
// last until renderNextDocument, so a global one is kept.
void BrowserInstructionConverter::keepNextDocument() {
    jobject document = callObjectGetter("getDocumentNode", "()Lorg/w3c/dom/Document;");
    if (!document)
        return;
    nextDocument_ = GlobalRef(getEnv(), document);
    getEnv()->DeleteLocalRef(document);
}

// The reference is dropped only after the conversion, so it is still held if convertDocument
// throws. A second call after a successful one does nothing.
void BrowserInstructionConverter::renderNextDocument() {
    if (!nextDocument_)
        return;
    JNIConnector *connector = getJNIConnector();
    if (!connector)
        throw JNIException(JNIException::NO_DOCUMENT, u"No XML Document");
    Document *converted = connector->convertDocument(nextDocument_.get());
    subtreeNode = converted ? converted->getFirstChild() : nullptr;
    nextDocument_.reset();
}

} // namespace sarnet
