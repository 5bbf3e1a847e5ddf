// Builds the mirror of one Java form control: the element through the node conversion, the state
// through the control's getters, and the DOM subtrees of its alternatives, whose mirrors it keeps in
// maps of its own for the page to take over.
#pragma once

#include "jni/engine/ControllableNode.h"
#include "jni/engine/NodeConverter.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {

class ControllableNodeConverter;

// Wide strings by their UTF-16 code units, compared unsigned; a prefix comes first.
struct TStringLess {
    bool operator()(const std::u16string *a, const std::u16string *b) const { return *a < *b; }
};

using ElementMap = std::map<Element *, ControllableNodeConverter *>;
using ConverterMap = std::map<ControllableNodeConverter *, Element *>;
using UniqueIDMap = std::map<const std::u16string *, ControllableNodeConverter *, TStringLess>;

class ControllableNodeConverter : public NodeConverter, public ControllableNode {
public:
    ControllableNodeConverter(JNIEnv *env, jobject node, Document *target, jobject javaDocument);
    ~ControllableNodeConverter() override;

    void convert() override;
    // Converts the subtree of a Java node into the target document; the root, or null.
    Node *walkSubtree(jobject node);
    // The unique ID of another Java control (a local reference, or null).
    jstring getUniqueIDOf(jobject control);

    const std::optional<std::u16string> &getReproducerId() const { return reproducerId_; }
    const std::optional<std::u16string> &getLabelId() const { return labelId_; }
    void setReproducer(ControllableNodeConverter *converter) { reproducerNode_ = converter; }

    ElementMap &getElementMap() { return elementMap_; }
    ConverterMap &getConverterMap() { return converterMap_; }
    UniqueIDMap &getUniqueIDMap() { return uniqueIDMap_; }

private:
    ElementMap elementMap_;
    ConverterMap converterMap_;
    UniqueIDMap uniqueIDMap_;
    std::optional<std::u16string> reproducerId_;
    std::optional<std::u16string> labelId_;
    // The converters of the alternatives' walks, owned here for as long as the page's maps point
    // at them.
    std::vector<std::unique_ptr<NodeConverter>> owned_;
};

} // namespace sarnet
