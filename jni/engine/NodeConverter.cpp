// One Java DOM node into one quillxml node, and the link step that rebuilds a walk's tree.
#include "jni/engine/NodeConverter.h"

#include "jni/engine/ControllableNodeConverter.h"
#include "jni/engine/JNIConnector.h"
#include "platform/Text.h"
#include "store/log/Log.h"

#include <string>

namespace sarnet {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

const lpxtext *T(const char *text) {
    return reinterpret_cast<const lpxtext *>(text);
}

// hashCode looked up on java.lang.Object, so that one method id serves nodes of every class.
jmethodID objectHashCode(JNIEnv *env) {
    // The static is filled once, on the first call. A method id stays valid while its class is
    // loaded, and java.lang.Object is never unloaded. CallIntMethod dispatches virtually, so a
    // node class that overrides hashCode still answers with its own value.
    static jmethodID id = [env] {
        jclass object = env->FindClass("java/lang/Object");
        jmethodID method = env->GetMethodID(object, "hashCode", "()I");
        env->DeleteLocalRef(object);
        return method;
    }();
    return id;
}

// Whether object is an instance of the named class; JNI does not check the argument types of a
// call, and a document of another class would reach the engine's iterator as a wrong type.
bool isInstance(JNIEnv *env, jobject object, const char *className) {
    jclass cls = env->FindClass(className);
    // A failed FindClass leaves a Java exception pending, and most JNI functions must not be
    // called in that state, so it is dealt with before returning.
    if (!cls) {
        clearLookupFailure(env);
        return false;
    }
    // The null test is needed because IsInstanceOf answers true for a null reference, which can be
    // cast to any class.
    const bool instance = object && env->IsInstanceOf(object, cls);
    env->DeleteLocalRef(cls);
    return instance;
}

} // namespace

NodeConverter::NodeConverter(JNIEnv *env, jobject node, Document *target, jobject javaDocument, int16_t type,
                             bool convertNow)
    : JNIConverter(env, node), target_(target), javaDocument_(javaDocument), type_(type) {
    // A virtual call from a constructor would not reach a derived override anyway. A subclass with
    // its own convert() has to pass false and convert after this constructor is done.
    if (convertNow)
        NodeConverter::convert();
    // Runs even when nothing was converted, because findParent() needs the hashes and references
    // of each recorded converter.
    computeHashes();
}

// target_ stays null here and must be set before convert() or walk(), which both use it.
NodeConverter::NodeConverter(JNIEnv *env, jobject object, jobject javaDocument)
    : JNIConverter(env, object), javaDocument_(javaDocument), type_(getNodeTypeOf(env, object)) {}

NodeConverter::~NodeConverter() {
    store::Log::instance().write(store::LogLevel::DEBUG5, u"nc: Destroying NodeConverter");
}

int16_t NodeConverter::getNodeTypeOf(JNIEnv *env, jobject node) {
    jclass cls = env->GetObjectClass(node);
    jmethodID method = env->GetMethodID(cls, "getNodeType", "()S");
    env->DeleteLocalRef(cls);
    // GetMethodID returns null with an exception pending. DeleteLocalRef is allowed in that state,
    // so the class reference is already gone on both paths.
    if (!method) {
        clearLookupFailure(env);
        throw JNIException(JNIException::CONVERSION_FAILED, u"Cannot locate short method");
    }
    const jshort type = env->CallShortMethod(node, method);
    if (jthrowable thrown = takePendingException(env))
        JNIConnector::checkJavaException(env, thrown);
    return type;
}

const lpxtext *NodeConverter::save(const char *text) {
    return target_->saveString(T(text));
}

const lpxtext *NodeConverter::readString(const char *method, const char16_t *missingLog) {
    jmethodID id = findMethod(method, JNIConverterConstants::stringSignature);
    if (!id) {
        log(store::LogLevel::DEBUG2, missingLog);
        return nullptr;
    }
    auto string = static_cast<jstring>(getEnv()->CallObjectMethod(getObject(), id));
    checkCall();
    std::optional<std::u16string> text = takeString(string);
    if (!text)
        return nullptr;
    // Real UTF-8 (supplementary characters as four bytes), kept in the target document's memory,
    // since its nodes keep pointers to their strings.
    return save(platform::toUtf8(*text).c_str());
}

void NodeConverter::convert() {
    if (!findMethod("getPrefix", JNIConverterConstants::stringSignature))
        log(store::LogLevel::DEBUG2, u"nodeconv:  can't lookup getPrefix");
    if (!findMethod("getLocalName", JNIConverterConstants::stringSignature))
        log(store::LogLevel::DEBUG2, u"nodeconv:  can't lookup getLocal");
    const lpxtext *name = readString("getNodeName", u"nodeconv:  can't lookup getNodeName");
    const lpxtext *value = readString("getNodeValue", u"nodeconv:  can't lookup getNodeValue");
    (void)readString("getPrefix", u"nodeconv:  can't lookup getNodePrefix");
    (void)readString("getLocalName", u"nodeconv:  can't lookup getNodeLocal");
    const lpxtext *uri = readString("getNamespaceURI", u"nodeconv:  can't lookup getNamespaceURI");
    // An empty namespace string counts as no namespace, just like null.
    const bool namespaced = uri && *uri;
    // DOM gives a null value for elements and several other types, so the create calls below get
    // an empty string instead of null.
    const lpxtext *text = value ? value : save("");

    // The cases are the DOM node type numbers plus CONTROL_NODE. A form control of type 130
    // becomes a plain element, whose getType() is 1, so linkConvertedNodes() accepts attributes on
    // it.
    switch (type_) {
    case 1:
    case CONTROL_NODE:
        // An unprefixed element of a default namespace (XHTML) keeps its namespace as well.
        converted_ = namespaced ? target_->createElementNS(uri, name) : target_->createElement(name);
        break;
    case 2:
        converted_ =
            namespaced ? target_->createAttributeNS(uri, name, text) : target_->createAttribute(name, text);
        break;
    case 3:
        converted_ = target_->createTextNode(text);
        break;
    case 4:
        converted_ = target_->createCDATASection(text);
        break;
    case 5:
        converted_ = target_->createEntityReference(name);
        break;
    // Types without a counterpart become comments, here and for 10 and the default, so the link
    // step still has a node to put in their place.
    case 6:
        converted_ = target_->createComment(save("ENTITY removed by conversion (not supported)"));
        break;
    case 7:
        converted_ = target_->createProcessingInstruction(name, text);
        break;
    case 8:
        converted_ = target_->createComment(text);
        break;
    case 9:
        // No new node is made: children of the Java document find this converter as their parent
        // and are appended to the target document itself.
        converted_ = target_;
        break;
    case 10:
        converted_ = target_->createComment(save("DOCTYPE removed by conversion (not supported)"));
        break;
    default:
        converted_ = target_->createComment(save("Unsupported node removed"));
        log(store::LogLevel::DEBUG5, u"jniconn:  saw some kind of node type " +
                                         platform::toUtf16(std::to_string(type_)) + u" (not handled)");
        break;
    }
}

void NodeConverter::computeHashes() {
    JNIEnv *env = getEnv();
    jobject node = getObject();
    hash_ = env->CallIntMethod(node, objectHashCode(env));
    checkCall();
    // In DOM an attribute's getParentNode returns null, so its owner element is asked for instead.
    jmethodID parentOf = type_ == 2 ? findMethod("getOwnerElement", JNIConverterConstants::elementSignature)
                                    : findMethod("getParentNode", JNIConverterConstants::nodeSignature);
    jobject parent = parentOf ? env->CallObjectMethod(node, parentOf) : nullptr;
    checkCall();
    // Global references are needed because walk() deletes the local one after each node, while
    // findParent() compares identities later.
    javaNode_ = GlobalRef(env, node);
    // Without a parent, parentHash_ stays 0, but 0 is also a valid hash code. An empty javaParent_
    // is what marks a node as having no parent.
    if (parent) {
        parentHash_ = env->CallIntMethod(parent, objectHashCode(env));
        checkCall();
        javaParent_ = GlobalRef(env, parent);
        env->DeleteLocalRef(parent);
    }
}

jobject NodeConverter::callIterator(const char *signature, const jvalue *args, int count) {
    JNIEnv *env = getEnv();
    // args[1] is looked at only when count exceeds 1, since documentIterator() passes an array of
    // one.
    if (!isInstance(env, args[0].l, JNIConverterConstants::documentClass) ||
        (count > 1 && !isInstance(env, args[1].l, JNIConverterConstants::nodeClass)))
        return nullptr;
    jclass connector = env->FindClass(JNIConverterConstants::connectorClass);
    if (!connector) {
        clearLookupFailure(env);
        return nullptr;
    }
    jmethodID method = env->GetStaticMethodID(connector, JNIConverterConstants::getNodeIterator, signature);
    jobject iterator = nullptr;
    if (method)
        iterator = env->CallStaticObjectMethodA(connector, method, args);
    else
        clearLookupFailure(env);
    env->DeleteLocalRef(connector);
    checkCall();
    return iterator;
}

jobject NodeConverter::documentIterator() {
    jvalue args[1];
    args[0].l = getObject();
    return callIterator(JNIConverterConstants::documentIteratorSignature, args, 1);
}

jobject NodeConverter::subtreeIterator(jobject node) {
    jvalue args[2];
    args[0].l = javaDocument_;
    args[1].l = node;
    return callIterator(JNIConverterConstants::subtreeIteratorSignature, args, 2);
}

void NodeConverter::walk(jobject iterator, const WalkLogs &logs,
                         const std::function<void(std::unique_ptr<NodeConverter>)> &made) {
    JNIEnv *env = getEnv();
    if (!iterator) {
        log(logs.level, logs.noIterator);
        return;
    }
    jclass iteratorClass = env->GetObjectClass(iterator);
    jmethodID next = env->GetMethodID(iteratorClass, JNIConverterConstants::nextNode,
                                      JNIConverterConstants::nodeSignature);
    // The failure is cleared before the next lookup, which must not run with an exception pending.
    // Without nextNode the loop is skipped, but the iterator reference is still released.
    if (!next) {
        clearLookupFailure(env);
        if (logs.noNextNode)
            log(logs.level, logs.noNextNode);
    }
    // The id is not kept: a missing previousNode is only logged, and the walk goes on.
    if (!env->GetMethodID(iteratorClass, JNIConverterConstants::previousNode,
                          JNIConverterConstants::nodeSignature)) {
        clearLookupFailure(env);
        log(logs.level, logs.noPreviousNode);
    }
    env->DeleteLocalRef(iteratorClass);
    bool failedBefore = false;
    while (next) {
        jobject javaNode = env->CallObjectMethod(iterator, next);
        if (jthrowable thrown = takePendingException(env)) {
            log(store::LogLevel::ERROR, logs.iteratorException);
            JNIConnector::checkJavaException(env, thrown);
            // Two failures in a row end the loop, so an iterator that keeps throwing cannot spin
            // forever. Fail, node, fail carries on, because a successful call resets the flag.
            if (failedBefore)
                break;
            failedBefore = true;
            continue;
        }
        failedBefore = false;
        if (!javaNode)
            break;
        const int16_t type = getNodeTypeOf(env, javaNode);
        std::unique_ptr<NodeConverter> converter;
        if (type == CONTROL_NODE)
            converter = std::make_unique<ControllableNodeConverter>(env, javaNode, target_, javaDocument_);
        else
            converter = std::make_unique<NodeConverter>(env, javaNode, target_, javaDocument_, type, true);
        converter->releaseClass();
        made(std::move(converter));
        // Releasing each node in turn keeps a large page from filling the local reference table.
        env->DeleteLocalRef(javaNode);
    }
    env->DeleteLocalRef(iterator);
}

// Only raw pointers are stored, so whoever receives the converters from walk() must keep them
// alive until linking is done. The hash must be computed before this call.
void NodeConverter::recordConverter(NodeConverter *converter) {
    byHash_[converter->hash_].push_back(converter);
    walk_.push_back(converter);
}

NodeConverter *NodeConverter::findParent(const NodeConverter &child) const {
    if (!child.javaParent_)
        return nullptr;
    auto bucket = byHash_.find(child.parentHash_);
    if (bucket == byHash_.end())
        return nullptr;
    // If two nodes both hash to 42, they share one bucket and IsSameObject picks the real parent.
    for (NodeConverter *candidate : bucket->second) {
        if (getEnv()->IsSameObject(candidate->javaNode_.get(), child.javaParent_.get()))
            return candidate;
    }
    return nullptr;
}

// Works in walk order, and appendChild adds at the end, so siblings keep the order in which the
// iterator delivered them. Returns null when no node is left without a converted parent.
Node *NodeConverter::linkConvertedNodes() {
    Node *root = nullptr;
    for (NodeConverter *converter : walk_) {
        Node *node = converter->converted_;
        if (!node)
            continue;
        // This is the type of the converted node, not the Java one: a Java doctype (10) arrives
        // here as a comment (8) and is appended like other comments.
        const short kind = node->getType();
        if (kind == 2) {
            NodeConverter *owner = findParent(*converter);
            Node *element = owner ? owner->converted_ : nullptr;
            // The type is checked before the cast to Element. An attribute whose owner was not
            // recorded, or that the element refuses, aborts the whole link step.
            if (!element || element->getType() != 1 ||
                !static_cast<Element *>(element)->setAttributeNode(static_cast<Attr *>(node), nullptr))
                throw JNIException(JNIException::ATTRIBUTE_FAILED, u"Failed to add attribute!");
            continue;
        }
        // A processing instruction has no place in the converted page.
        if (kind == 7 || !converter->javaParent_)
            continue;
        // In a subtree walk the top node has a Java parent outside the walk, so no match is found
        // and it becomes the root. A later node of that kind replaces it.
        NodeConverter *parent = findParent(*converter);
        if (parent && parent->converted_)
            parent->converted_->appendChild(node);
        else
            root = node;
    }
    return root;
}

} // namespace sarnet
