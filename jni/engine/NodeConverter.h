// Converts one node of the Java engine's DOM into a node of a quillxml document and remembers the
// Java identity of the node and of its parent, so that the nodes of a whole walk can then be linked
// into one tree. Also the iterators and the linking step the walkers share.
#pragma once

#include "jni/engine/JNIConverter.h"
#include "jni/engine/JNIHelpers.h"
#include "store/log/LogLevel.h"

#include "quillxml/lpxcpp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sarnet {

class NodeConverter : public JNIConverter {
public:
    static constexpr int16_t CONTROL_NODE = 130;

    // One node, created in target (converted at once when convertNow is set); javaDocument is the
    // document the walk iterates over.
    NodeConverter(JNIEnv *env, jobject node, Document *target, jobject javaDocument, int16_t type,
                  bool convertNow);
    // A whole document or subtree walk: the held object's type is read; the target, the conversion
    // and the hashes are left to the caller.
    NodeConverter(JNIEnv *env, jobject object, jobject javaDocument);
    ~NodeConverter() override;

    // Creates the converted node by the node type.
    void convert() override;

    Node *getNativeNode() const { return converted_; }
    int16_t getNodeType() const { return type_; }
    int32_t getHash() const { return hash_; }
    // Reads the node's hashCode and its parent's (an attribute's owner element's).
    void computeHashes();

    static int16_t getNodeTypeOf(JNIEnv *env, jobject node);

    // Java node iterators (local references) over the held document, or over the subtree of node
    // in the walk's document; null when the engine gives none.
    jobject documentIterator();
    jobject subtreeIterator(jobject node);

    // Attaches every recorded node to its parent's converted node (attributes to their owner
    // elements) and returns the last node whose parent the walk did not convert.
    Node *linkConvertedNodes();

protected:
    // The log lines of a walk over a Java node iterator.
    struct WalkLogs {
        store::LogLevel level;
        const char16_t *noIterator;
        const char16_t *noNextNode; // null: not logged
        const char16_t *noPreviousNode;
        const char16_t *iteratorException;
    };
    // Takes the iterator (deleting its reference) and makes one converter per node it delivers, a
    // ControllableNodeConverter for a form control, in the iterator's order; made receives each.
    // A Java JNIException out of the iterator ends the walk as a native one; any other throwable is
    // logged and the walk goes on (ending when the iterator fails twice in a row).
    void walk(jobject iterator, const WalkLogs &logs,
              const std::function<void(std::unique_ptr<NodeConverter>)> &made);
    // Enters a converter the walk made into the bookkeeping of the link step.
    void recordConverter(NodeConverter *converter);
    const std::vector<NodeConverter *> &getWalk() const { return walk_; }

    Document *target_ = nullptr;
    jobject javaDocument_;
    Node *converted_ = nullptr;
    int16_t type_;

private:
    // The method's string saved in the target document as UTF-8, or null for null or a missing
    // method (after the log line).
    const lpxtext *readString(const char *method, const char16_t *missingLog);
    const lpxtext *save(const char *text);
    jobject callIterator(const char *signature, const jvalue *args, int count);
    NodeConverter *findParent(const NodeConverter &child) const;

    int32_t hash_ = 0;
    int32_t parentHash_ = 0;
    // Hash codes collide, so the parent is told apart by identity among the nodes of its hash.
    GlobalRef javaNode_;
    GlobalRef javaParent_;
    std::unordered_map<int32_t, std::vector<NodeConverter *>> byHash_;
    std::vector<NodeConverter *> walk_;
};

} // namespace sarnet
