// The conversion of a whole Java page, its mirror tables, and the grafting of inserted subtrees.
#include "jni/engine/XMLDocumentConverter.h"

#include "platform/Text.h"
#include "store/log/Log.h"

#include <set>
#include <string>

namespace sarnet {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

std::u16string nameOf(const Node *node) {
    const lpxtext *name = node->getName();
    return name ? platform::toUtf16(reinterpret_cast<const char *>(name)) : u"";
}

} // namespace

// The document serves both as the node to convert and as its owner. The null passed to start
// selects a walk over the whole document instead of a subtree.
XMLDocumentConverter::XMLDocumentConverter(JNIEnv *env, jobject javaDocument)
    : NodeConverter(env, javaDocument, javaDocument), javaDocumentRef_(env, javaDocument) {
    start(nullptr);
}

XMLDocumentConverter::XMLDocumentConverter(JNIEnv *env, jobject node, jobject javaDocument)
    : NodeConverter(env, node, javaDocument), javaDocumentRef_(env, javaDocument) {
    start(node);
}

// Sets up the quillxml context and document, then converts at once, so a constructed converter is
// already complete. Failing to get a context or a document throws NO_DOCUMENT.
void XMLDocumentConverter::start(jobject subtreeRoot) {
    // Grafts and alternatives walk the page later, when the caller's reference may be gone.
    javaDocument_ = javaDocumentRef_.get();
    subtreeRoot_ = subtreeRoot;
    if (parser_.xmlinit() != 0 || !parser_.ctx)
        throw JNIException(JNIException::NO_DOCUMENT, u"No XML Document");
    document_ = parser_.createDocument(nullptr, nullptr, nullptr);
    if (!document_) {
        parser_.xmlterm();
        throw JNIException(JNIException::NO_DOCUMENT, u"No XML Document");
    }
    target_ = document_;
    // The DOM's node type for a document.
    type_ = 9;
    try {
        computeHashes();
        // The qualified name states that this class's own walk runs here; an override in a
        // subclass could not be reached from a constructor anyway.
        XMLDocumentConverter::convert();
    } catch (...) {
        // The destructor does not run when a constructor throws, so its work is repeated here in
        // the same order: converters first, then the context that holds their nodes.
        owned_.clear();
        parser_.xmlterm();
        throw;
    }
    // The node reference is the caller's and may be released after construction, so it is not
    // kept.
    subtreeRoot_ = nullptr;
}

XMLDocumentConverter::~XMLDocumentConverter() {
    log(store::LogLevel::DEBUG5, u"xmldc: Destroying XMLDocumentConverter");
    // The tables hold bare pointers into the converters, and the ID table's keys point at strings
    // inside them. They are emptied before the converters are destroyed, and the converters before
    // the context.
    elementMap_.clear();
    converterMap_.clear();
    uniqueIDMap_.clear();
    owned_.clear();
    grafted_.clear();
    // The context goes with the page: every node and string of the converted document with it.
    if (parser_.ctx)
        parser_.xmlterm();
}

// Until the first call the root is linked to its children but not to the document. The check for
// child nodes keeps later calls from appending it again.
Document *XMLDocumentConverter::getConverted() {
    if (root_ && !document_->hasChildNodes())
        document_->appendChild(root_);
    return document_;
}

// First gathers one converter for each node of the walk, then links them. Converters that produced
// no native node are dropped as the callback returns.
void XMLDocumentConverter::convert() {
    log(store::LogLevel::DEBUG4, u"xmldc:  Converting XMLDocument");
    {
        LocalFrame frame(getEnv(), 16);
        static const WalkLogs logs{store::LogLevel::ERROR, u"xmldc:  node iterator is null!", nullptr,
                                   u"xmldc:  can't find method previousNode()!",
                                   u"xmldc: node iterator exception"};
        walk(subtreeRoot_ ? subtreeIterator(subtreeRoot_) : documentIterator(), logs,
             [this](std::unique_ptr<NodeConverter> converter) {
                 if (!converter->getNativeNode()) {
                     log(store::LogLevel::DEBUG4, u"xmldc:  Not converted");
                     return;
                 }
                 // Recorded before the move, since the pointer is empty afterwards. The record
                 // stays valid because owned_ keeps the converter alive.
                 recordConverter(converter.get());
                 owned_.push_back(std::move(converter));
             });
    }
    convertDocument();
}

// Links the tree, fills the three tables, then resolves references by ID. The order matters: a
// label or reproducer may come later in the page than the control naming it, or sit inside an
// alternative, so lookups wait until every mirror is entered.
Node *XMLDocumentConverter::convertDocument() {
    log(store::LogLevel::DEBUG4, u"xmldc:  Converting XMLDocument");
    root_ = linkConvertedNodes();
    if (!root_)
        log(store::LogLevel::ERROR, u"xmldc: reconstructed DOM tree is NULL");
    for (NodeConverter *converter : getWalk()) {
        if (auto *control = dynamic_cast<ControllableNodeConverter *>(converter))
            registerConverter(control);
    }
    // The mirrors of alternatives bring their own alternatives: merge until nothing new comes.
    std::vector<ControllableNodeConverter *> pending;
    // The mirrors are copied out first because registerConverter inserts into converterMap_ while
    // the loop below runs.
    for (const auto &entry : converterMap_)
        pending.push_back(entry.first);
    std::set<ControllableNodeConverter *> merged;
    while (!pending.empty()) {
        ControllableNodeConverter *control = pending.back();
        pending.pop_back();
        // Each mirror is merged once, so alternatives that lead back to one another cannot keep
        // the loop going. If a control has an alternative that has its own label, the control
        // brings in the alternative, whose turn then brings in the label.
        if (!merged.insert(control).second)
            continue;
        registerConverter(control);
        for (const auto &entry : control->getConverterMap())
            pending.push_back(entry.first);
    }
    for (const auto &[control, element] : converterMap_) {
        if (const auto &id = control->getReproducerId()) {
            // The table is searched by the text behind the pointer, not by address, so the address
            // of any equal string will do. A reproducer that is not found is passed over silently,
            // while a missing label is logged.
            auto found = uniqueIDMap_.find(&*id);
            if (found != uniqueIDMap_.end())
                control->setReproducer(found->second);
        }
        if (const auto &id = control->getLabelId()) {
            auto found = uniqueIDMap_.find(&*id);
            if (found != uniqueIDMap_.end())
                control->setLabelElement(found->second->getElement());
            else
                log(store::LogLevel::ERROR, u"xmldc: Could not find label ID");
        }
    }
    return root_;
}

// Reads the mirror's element at this moment, so the element must be final before the call. If two
// mirrors share an ID, the first one entered stays in the ID table, yet both appear in the other
// two.
void XMLDocumentConverter::enter(ControllableNodeConverter *converter) {
    elementMap_.emplace(converter->getElement(), converter);
    converterMap_.emplace(converter, converter->getElement());
    uniqueIDMap_.emplace(&converter->getUniqueID(), converter);
}

void XMLDocumentConverter::registerConverter(ControllableNodeConverter *converter) {
    enter(converter);
    for (const auto &entry : converter->getElementMap())
        elementMap_.insert(entry);
    for (const auto &entry : converter->getConverterMap())
        converterMap_.insert(entry);
    for (const auto &entry : converter->getUniqueIDMap())
        uniqueIDMap_.insert(entry);
}

// Converts the inserted node in a document of its own, copies the result into this one, then ties
// it to its label and reproducer. Returns null when nothing was converted or when the node is no
// form control.
ControllableNodeConverter *XMLDocumentConverter::insertSubtree(jobject javaNode) {
    auto graft = std::make_unique<XMLDocumentConverter>(getEnv(), javaNode, javaDocumentRef_.get());
    graft->releaseClass();
    Node *first = graft->getConverted()->getFirstChild();
    if (!first)
        return nullptr;
    Node *merged = mergeSubtree(first, *graft);
    // Runs after the whole subtree is merged, so that a label placed after its control is already
    // in the table.
    resolveLabels(merged);
    ControllableNodeConverter *result = nullptr;
    if (auto found = elementMap_.find(static_cast<Element *>(merged)); found != elementMap_.end())
        result = found->second;
    if (result && result->getReproducerId()) {
        auto reproducer = uniqueIDMap_.find(&*result->getReproducerId());
        if (reproducer != uniqueIDMap_.end()) {
            result->setReproducer(reproducer->second);
            // Only a reproducer that belongs to this page's tables gets the copy as its last
            // child.
            if (converterMap_.count(reproducer->second))
                reproducer->second->getElement()->appendChild(merged);
        }
    }
    // The grafted mirrors' alternatives still point into the graft's own document: it stays.
    grafted_.push_back(std::move(graft));
    return result;
}

// Copies one node at a time and recurses for the children, so that each mirror can be moved from
// the old element to its copy on the way. The source tree is left as it was, which keeps the child
// count valid through the loop.
Node *XMLDocumentConverter::mergeSubtree(Node *node, XMLDocumentConverter &source) {
    log(store::LogLevel::DEBUG5, u"Checking: " + nameOf(node));
    Node *imported = document_->importNode(node, 0);
    if (!imported)
        throw JNIException(JNIException::ATTRIBUTE_FAILED, u"Failed to add attribute!");
    auto found = source.elementMap_.find(static_cast<Element *>(node));
    if (found != source.elementMap_.end()) {
        ControllableNodeConverter *control = found->second;
        // Must precede registerConverter, which enters the mirror under its current element; the
        // other way round the tables would point into the graft's document.
        control->setElement(static_cast<Element *>(imported));
        log(store::LogLevel::DEBUG5, u"merging: " + nameOf(node) + u", id=" + control->getUniqueID());
        registerConverter(control);
    }
    const uint32_t count = node->numChildNodes();
    if (count > 0)
        log(store::LogLevel::DEBUG5, u"Has " + platform::toUtf16(std::to_string(count)) + u" children");
    for (uint32_t i = 0; i < count; ++i) {
        log(store::LogLevel::DEBUG5, u"attempting merging #" + platform::toUtf16(std::to_string(i)) + u" ");
        imported->appendChild(mergeSubtree(node->getChildNode(i), source));
    }
    return imported;
}

// The graft had set label elements in its own document, and these are replaced by the copies. A
// label that the graft could not find may also be found now among the page's controls. One still
// missing keeps its earlier value.
void XMLDocumentConverter::resolveLabels(Node *node) {
    auto found = elementMap_.find(static_cast<Element *>(node));
    if (found != elementMap_.end()) {
        if (const auto &id = found->second->getLabelId()) {
            auto label = uniqueIDMap_.find(&*id);
            if (label != uniqueIDMap_.end())
                found->second->setLabelElement(label->second->getElement());
        }
    }
    for (Node *child = node->getFirstChild(); child; child = child->getNextSibling())
        resolveLabels(child);
}

} // namespace sarnet
