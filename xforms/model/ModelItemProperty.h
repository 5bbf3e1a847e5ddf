// One model item property of one instance node: the bind that attached it, its code and its
// expression (the XPath text, the type name for a type, the node's value for a text record).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace xforms {

class XFEBind;

enum PropertyCode : int32_t {
    PROPERTY_TEXT = 0,
    PROPERTY_TYPE = 1,
    PROPERTY_READONLY = 2,
    PROPERTY_REQUIRED = 3,
    PROPERTY_RELEVANT = 4,
    PROPERTY_CALCULATE = 5,
    PROPERTY_CONSTRAINT = 6,
    PROPERTY_P3PTYPE = 7,
};

// "text", "type" ... "p3ptype"; empty for any other code.
const char16_t *propertyCodeName(int32_t code);

class ModelItemProperty {
public:
    ModelItemProperty(XFEBind *bind, int32_t code, std::u16string expression)
        : bind_(bind), code_(code), own_(std::move(expression)) {}
    // A record whose text is held elsewhere for at least as long as the record (the records a bind
    // gives the nodes of one instance share one copy of its text).
    ModelItemProperty(XFEBind *bind, int32_t code, const std::u16string *shared)
        : bind_(bind), code_(code), shared_(shared) {}
    ModelItemProperty(const ModelItemProperty &) = default;
    ModelItemProperty &operator=(const ModelItemProperty &) = default;

    XFEBind *getBind() const { return bind_; }
    int32_t getCode() const { return code_; }
    const std::u16string &getExpression() const { return shared_ ? *shared_ : own_; }
    // Whether the record's own copy of its text is in the C library's heap (too long to be kept
    // inside the string itself).
    bool ownsHeapText() const { return own_.capacity() > std::u16string().capacity(); }
    void setExpression(const std::u16string &expression) {
        shared_ = nullptr;
        own_ = expression;
    }

private:
    XFEBind *bind_;
    int32_t code_;
    const std::u16string *shared_ = nullptr;
    std::u16string own_;
};

} // namespace xforms
