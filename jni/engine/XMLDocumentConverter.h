// A whole Java page (or instance) converted into a new quillxml document, with the page's tables
// that tie converted elements to the mirrors of the form controls: by element, by mirror and by
// unique ID. It owns the document and every converter of the walk, and grafts subtrees the engine
// inserts later (a new repeat row) under the node that reproduces them.
#pragma once

#include "jni/engine/ControllableNodeConverter.h"
#include "jni/engine/JNIHelpers.h"
#include "jni/engine/NodeConverter.h"

#include "quillxml/lpxcpp.h"

#include <memory>
#include <vector>

namespace sarnet {

class XMLDocumentConverter : public NodeConverter {
public:
    // Converts the whole Java document.
    XMLDocumentConverter(JNIEnv *env, jobject javaDocument);
    // Converts the subtree of node, a node of javaDocument.
    XMLDocumentConverter(JNIEnv *env, jobject node, jobject javaDocument);
    ~XMLDocumentConverter() override;

    // The converted document, its root appended on the first call that finds it empty.
    Document *getConverted();
    ElementMap &getElementMap() { return elementMap_; }
    ConverterMap &getControllableNodeConverterMap() { return converterMap_; }
    UniqueIDMap &getUniqueIDMap() { return uniqueIDMap_; }

    // The walk over the Java document, then the link step.
    void convert() override;
    Node *convertDocument();
    // Enters a mirror and the mirrors of its alternatives into the page's maps; never replaces.
    void registerConverter(ControllableNodeConverter *converter);
    // Converts a Java node the engine inserted and grafts it as the last child of its reproducer's
    // element; the mirror of the grafted node, or null.
    ControllableNodeConverter *insertSubtree(jobject javaNode);
    // A copy of a node of source's document in this document, with the mirrors moved over.
    Node *mergeSubtree(Node *node, XMLDocumentConverter &source);
    void resolveLabels(Node *node);

private:
    void start(jobject subtreeRoot);
    void enter(ControllableNodeConverter *converter);

    GlobalRef javaDocumentRef_;
    XMLParser parser_{};
    Document *document_ = nullptr;
    Node *root_ = nullptr;
    ElementMap elementMap_;
    ConverterMap converterMap_;
    UniqueIDMap uniqueIDMap_;
    std::vector<std::unique_ptr<NodeConverter>> owned_;
    // What grafted subtrees brought along: their converters and the documents their alternatives'
    // elements live in, kept until the page goes.
    std::vector<std::unique_ptr<XMLDocumentConverter>> grafted_;
    jobject subtreeRoot_ = nullptr;
};

} // namespace sarnet
