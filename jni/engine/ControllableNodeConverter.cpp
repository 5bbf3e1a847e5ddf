// The mirror of one Java form control and the conversion of its alternatives.
#include "jni/engine/ControllableNodeConverter.h"

#include "jni/engine/JNIConnector.h"
#include "store/log/Log.h"

namespace sarnet {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

const char *const controlSignature = "()Ltarvex/velto/connector/ControllableNode;";

} // namespace

ControllableNodeConverter::ControllableNodeConverter(JNIEnv *env, jobject node, Document *target,
                                                     jobject javaDocument)
    : NodeConverter(env, node, target, javaDocument, CONTROL_NODE, false) {
    // A virtual call in a constructor does not reach a derived class; naming the class makes plain
    // which convert runs.
    ControllableNodeConverter::convert();
}

// The maps hold bare pointers to converters kept in owned_, and the keys of uniqueIDMap_ even
// point to strings inside them. They are emptied here, before the members themselves are
// destroyed, so no map outlives what it points to.
ControllableNodeConverter::~ControllableNodeConverter() {
    log(store::LogLevel::DEBUG5, u"cnc: Destroying ControllableNodeConverter");
    elementMap_.clear();
    converterMap_.clear();
    uniqueIDMap_.clear();
}

// Returns a local reference, or null when the control has no id. A class without the method is an
// error here and throws, whereas convert tolerates a missing getReproducer, getLabelNode or
// getAlternatives.
jstring ControllableNodeConverter::getUniqueIDOf(jobject control) {
    // Looked up on the other node's own class: a method id belongs to the class it came from.
    JNIEnv *env = getEnv();
    jclass cls = env->GetObjectClass(control);
    jmethodID method = env->GetMethodID(cls, "getUniqueID", JNIConverterConstants::stringSignature);
    env->DeleteLocalRef(cls);
    // A failed GetMethodID leaves a Java exception pending, which has to be cleared before other
    // Java calls can be made.
    if (!method) {
        clearLookupFailure(env);
        throw JNIException(JNIException::CONVERSION_FAILED, u"Cannot locate string method");
    }
    auto id = static_cast<jstring>(env->CallObjectMethod(control, method));
    checkCall();
    return id;
}

void ControllableNodeConverter::convert() {
    JNIEnv *env = getEnv();
    // The base conversion has to run first, because the element of this mirror is the node it
    // leaves in converted_.
    NodeConverter::convert();
    element_ = static_cast<Element *>(converted_);

    visible_ = getBooleanValue("isVisible");
    conditionalHidden_ = getBooleanValue("isConditionalHidden");
    eventSource_ = getBooleanValue("isEventSource");
    conditionalAttrChange_ = getBooleanValue("isConditionalAttrChange");
    replaceable_ = getBooleanValue("isReplaceable");
    rowReproducer_ = getBooleanValue("isRowReproducer");
    reproducedChild_ = getBooleanValue("isReproducedChild");
    cellReproducer_ = getBooleanValue("isCellReproducer");
    group_ = getBooleanValue("isGroup");
    reproducer_ = getBooleanValue("isReproducer");

    labelContent_ = takeString(getStringValue("getLabelContent"));
    value_ = takeString(getStringValue("getValue"));
    // A null id becomes an empty text, so getUniqueID can return a reference in every case.
    uniqueID_ = takeString(getStringValue("getUniqueID")).value_or(u"");

    eventsBitMask_ = getIntValue("getEventsBitMask");
    reproducedChildInsertIndex_ = getIntValue("getReproducedChildInsertIndex");
    xformsType_ = getCharValue("getXFormsType");

    // Only the id of the reproducer is recorded, and the same goes for the label below. This step
    // leaves the pointer reproducerNode_ unset, so getReproducer does not answer from here.
    if (jmethodID method = findMethod("getReproducer", controlSignature)) {
        jobject reproducer = env->CallObjectMethod(getObject(), method);
        checkCall();
        if (reproducer) {
            reproducerId_ = takeString(getUniqueIDOf(reproducer));
            log(store::LogLevel::DEBUG2, u"cnc:  Reproducer object is not null!");
            env->DeleteLocalRef(reproducer);
        }
    } else {
        log(store::LogLevel::DEBUG2, u"cnc:  Could not attempt to retrieve reproducer");
    }

    if (jmethodID method = findMethod("getLabelNode", controlSignature)) {
        jobject label = env->CallObjectMethod(getObject(), method);
        checkCall();
        if (label) {
            labelId_ = takeString(getUniqueIDOf(label));
            env->DeleteLocalRef(label);
        }
    }

    jmethodID alternatives = findMethod("getAlternatives", "()[Ltarvex/velto/connector/ControllableNode;");
    // Read even when the class has no getAlternatives. The number is only stored: the loop below
    // goes by the length of the array.
    alternativeNo_ = getIntValue("getAlternativeNo");
    if (!alternatives)
        return;
    auto array = static_cast<jobjectArray>(env->CallObjectMethod(getObject(), alternatives));
    checkCall();
    if (!array)
        return;
    const jsize length = env->GetArrayLength(array);
    for (jsize i = 0; i < length; ++i) {
        jobject alternative = env->GetObjectArrayElement(array, i);
        // A null array element is skipped without leaving an entry, unlike an alternative that is
        // no control. An array of control A, null and a plain element gives two entries, A and
        // null, so positions in alternatives_ can differ from those in the Java array.
        if (!alternative)
            continue;
        Node *root = walkSubtree(alternative);
        // An alternative whose root is no control stays in the list as a null entry.
        auto found = elementMap_.find(static_cast<Element *>(root));
        alternatives_.push_back(found != elementMap_.end() ? static_cast<ControllableNode *>(found->second)
                                                           : nullptr);
        // Released in each round, since otherwise a long array would pile up local references
        // until the native call returns.
        env->DeleteLocalRef(alternative);
    }
    env->DeleteLocalRef(array);
}

// Converts everything under one alternative and returns its converted root, or null without an
// iterator. The Java references made during the walk end with the frame; the returned node is
// native and is not affected.
Node *ControllableNodeConverter::walkSubtree(jobject node) {
    LocalFrame frame(getEnv(), 16);
    static const WalkLogs logs{store::LogLevel::DEBUG2, u"cnc:  node iterator is null!",
                               u"cnc:  can't find method nextNode()",
                               u"cnc:  can't find method previousNode()!", u"cnc: node iterator exception"};
    jobject iterator = subtreeIterator(node);
    if (!iterator) {
        log(store::LogLevel::DEBUG2, logs.noIterator);
        return nullptr;
    }
    // The callback receives ownership of each converter. Every one is recorded and kept, but only
    // controls enter the three maps, which is how convert later tells whether a root is a control.
    walk(iterator, logs, [this](std::unique_ptr<NodeConverter> converter) {
        if (auto *control = dynamic_cast<ControllableNodeConverter *>(converter.get())) {
            Element *element = control->getElement();
            elementMap_[element] = control;
            converterMap_[control] = element;
            // The key is the address of the mirror's own id string, so it stays valid only as long
            // as that mirror lives. A later control with an equal key replaces the earlier one.
            uniqueIDMap_.insert_or_assign(&control->getUniqueID(), control);
        }
        recordConverter(converter.get());
        // Comes last because the move empties converter. The object itself stays where it is, so
        // the pointers stored above remain valid.
        owned_.push_back(std::move(converter));
    });
    // Linking waits until the walk has delivered all nodes of the subtree.
    return linkConvertedNodes();
}

} // namespace sarnet
