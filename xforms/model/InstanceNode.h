// The engine's record of one element or attribute of instance data: the model item properties that
// binds attached to it, the states computed from them, its text value, the form elements bound to
// it and the notifications still to be sent. It hangs on its DOM node as user data and is that
// entry's handler, so the DOM reports clones and deletions of the node to it.
#pragma once

#include "xforms/common/FlatMap.h"
#include "xforms/model/ModelItemProperty.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMUserDataHandler.hpp>

namespace xforms {

class BlockArena;
class HostPlatformInterface;
class XFEInstance;
class XFEInstanceBindable;
class XXPathResult;

class InstanceNode : public xercesc::DOMUserDataHandler {
public:
    static constexpr const char16_t *USER_DATA_KEY = u"instance-data-key";

    // Reads the node's text; an element without a text child gets an empty one. The wrapper and its
    // records are in the C library's heap.
    InstanceNode(XFEInstance *instance, xercesc::DOMNode *node, HostPlatformInterface *host)
        : InstanceNode(nullptr, instance, node, host) {}
    // The same in the instance's arena, with its records (in the C library's heap for no instance).
    static std::unique_ptr<InstanceNode> create(XFEInstance *instance, xercesc::DOMNode *node,
                                                HostPlatformInterface *host);
    ~InstanceNode() override;
    InstanceNode &operator=(const InstanceNode &) = delete;
    // Gives the wrapper's memory back to where it came from.
    void operator delete(InstanceNode *node, std::destroying_delete_t);
    static void operator delete(void *block) { ::operator delete(block); }

    // The wrapper attached to a DOM node, or none.
    static InstanceNode *fromNode(const xercesc::DOMNode *node);
    // Attaches this wrapper to node (its node from now on) as user data with itself as handler.
    void attach(xercesc::DOMNode *node);
    // Takes this wrapper off its node: fromNode finds none there and the DOM no longer calls it.
    void detach();

    uint32_t getSerialNumber() const { return serial_; }
    XFEInstance *getInstance() const { return instance_; }
    xercesc::DOMNode *getNode() const { return node_; }
    void setNode(xercesc::DOMNode *node) { node_ = node; }

private:
    // A record in the wrapper's list, which is kept in code order.
    struct PropertyEntry {
        ModelItemProperty record;
        PropertyEntry *next;
    };

public:
    // The records as (code, record) pairs, in code order.
    class PropertyRecords {
    public:
        class const_iterator {
        public:
            explicit const_iterator(const PropertyEntry *entry) : entry_(entry) {}
            std::pair<int32_t, const ModelItemProperty *> operator*() const {
                return {entry_->record.getCode(), &entry_->record};
            }
            const_iterator &operator++() {
                entry_ = entry_->next;
                return *this;
            }
            bool operator==(const const_iterator &other) const { return entry_ == other.entry_; }
            bool operator!=(const const_iterator &other) const { return entry_ != other.entry_; }

        private:
            const PropertyEntry *entry_;
        };

        explicit PropertyRecords(const PropertyEntry *first) : first_(first) {}
        const_iterator begin() const { return const_iterator(first_); }
        const_iterator end() const { return const_iterator(nullptr); }
        bool empty() const { return !first_; }

    private:
        const PropertyEntry *first_;
    };
    PropertyRecords getProperties() const { return PropertyRecords(properties_); }

    // Keeps a copy of the record when accepted: a second record of a code other than text is
    // refused. A text record replaces the previous one. The copy of a bind's record on a wrapper of
    // an instance shares the instance's copy of the text.
    bool addModelItemProperty(const ModelItemProperty &record);
    ModelItemProperty *getModelItemProperty(int32_t code) const;

    // The value is plain text as XPath sees it; markup escaping happens only when a document is
    // written out. The flag is kept for callers that distinguish raw and display text: both agree.
    const std::u16string &getValue(bool decoded = true) const;
    // A value set by a control or an action.
    void setValue(const std::u16string &text);
    // The result of the node's calculate expression.
    void setComputedValue(const XXPathResult &result);

    // Readonly and relevant pass down the data tree: a node is readonly when its own expression or
    // any ancestor makes it so, and relevant only when it and every ancestor are relevant.
    void setReadonly(bool value, bool inherited);
    void setRelevant(bool value, bool inherited);
    void setRequired(bool value);
    void setConstraintValid(bool value);
    void setSchemaValid(bool value);
    bool isValid() const { return schemaValid_ && constraintValid_; }
    bool isReadonly() const { return readonly_; }
    bool isReadonlyChanged() const { return readonlyChanged_; }
    bool isRequired() const { return required_; }
    bool isRequiredChanged() const { return requiredChanged_; }
    bool isRelevant() const { return relevant_; }
    bool isRelevantChanged() const { return relevantChanged_; }
    bool isConstraintValid() const { return constraintValid_; }
    bool isSchemaValid() const { return schemaValid_; }
    bool isValidityChanged() const { return validityChanged_; }

    void addBoundElement(XFEInstanceBindable *element);
    void removeBoundElement(XFEInstanceBindable *element);
    bool hasBoundElements() const { return !boundElements_.empty(); }
    bool needsRefresh() const { return valueChanged_ || bindingsChanged_; }
    void clearRefreshFlags() { valueChanged_ = bindingsChanged_ = false; }

    void refreshBoundElements();
    void notifyBoundElements(const std::u16string &name);
    void dispatchValidityEvent();
    void dispatchReadonlyEvent();
    void dispatchRequiredEvent();
    void dispatchRelevanceEvent();
    void dispatchValueChangedEvent();
    // Whether a notification pass still has something to send for this node.
    bool hasPendingNotifications() const;

    void handle(DOMOperationType operation, const XMLCh *key, void *data, const xercesc::DOMNode *src,
                xercesc::DOMNode *dst) override;

    // The text of a data node: an attribute's value, an element's first text child (created empty
    // when missing), a text node's data; empty for anything else.
    static std::u16string readNodeText(xercesc::DOMNode *node);
    // Writes text into a data node the same way.
    static void writeNodeText(xercesc::DOMNode *node, const std::u16string &text);

private:
    InstanceNode(BlockArena *arena, XFEInstance *instance, xercesc::DOMNode *node,
                 HostPlatformInterface *host);
    // The clone of source for a copied DOM node: new serial number, copied records and states.
    InstanceNode(BlockArena *arena, const InstanceNode &source);
    // A new wrapper in the memory of instance (the C library's heap for none); arena for the ctor.
    template <class... Args> static InstanceNode *make(XFEInstance *instance, Args &&...args);
    PropertyEntry *newEntry(const ModelItemProperty &record);
    void deleteEntry(PropertyEntry *entry);
    void storeNewValue(const std::u16string &text);
    void queueNotifications();
    void queueRefresh();
    void pushDown(bool readonly);
    // Lists the wrapper with its instance, once, when it has come to hold memory outside the
    // instance's arena (holds says whether the change just made gave it some): a closing page
    // deletes only the listed wrappers one by one and leaves the others to the arena.
    void noteHeapMemory(bool holds);

    uint32_t serial_;
    // One bit each: every data node has a wrapper, so its size counts once per node.
    bool valueChanged_ : 1 = true;
    bool schemaValid_ : 1 = true;
    bool validityChanged_ : 1 = true;
    bool valueEventArmed_ : 1 = false;
    bool bindingsChanged_ : 1 = false;
    // Own results and the state passed down from the parent, kept apart so that whichever is
    // computed first, the combination is the same.
    bool readonly_ : 1 = false;
    bool readonlyOwnSet_ : 1 = false;
    bool readonlyOwn_ : 1 = false;
    bool readonlyInherited_ : 1 = false;
    bool readonlyChanged_ : 1 = true;
    bool required_ : 1 = false;
    bool requiredChanged_ : 1 = true;
    bool relevant_ : 1 = true;
    bool relevantOwnSet_ : 1 = false;
    bool relevantOwn_ : 1 = true;
    bool relevantInherited_ : 1 = true;
    bool relevantChanged_ : 1 = true;
    bool constraintValid_ : 1 = true;
    // Listed with the instance as holding memory outside its arena.
    bool heapListed_ : 1 = false;
    // Where the wrapper and its records are; null for the C library's heap.
    BlockArena *arena_;
    XFEInstance *instance_;
    xercesc::DOMNode *node_;
    HostPlatformInterface *host_;
    PropertyEntry *properties_ = nullptr;
    std::u16string value_;
    // By element id.
    FlatMap<XFEInstanceBindable *> boundElements_;
};

} // namespace xforms
