// Read access to the XForms attributes of an element object's DOM element. One rule for every
// attribute: the XForms-namespace attribute if present and not empty, else the unqualified one if
// not empty, else no value (an empty attribute counts as absent).
#pragma once

#include <string>

#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

// The rule above for an attribute of namespace ns (XML Events attributes follow it too); empty means
// no value.
std::u16string readAttributeByRule(const xercesc::DOMElement *element, const char16_t *ns,
                                   const char16_t *localName);
std::u16string readXFormsAttribute(const xercesc::DOMElement *element, const char16_t *localName);

class AttrCollectionCommon {
public:
    explicit AttrCollectionCommon(const xercesc::DOMElement *element) : attrElement_(element) {}
    virtual ~AttrCollectionCommon() = default;
    // The element's `id` attribute (element objects call their numeric id getId; see XFE).
    std::u16string getId() const { return readXFormsAttribute(attrElement_, u"id"); }

protected:
    const xercesc::DOMElement *attrElement_;
};

class AttrCollectionSingleNodeBind {
public:
    explicit AttrCollectionSingleNodeBind(const xercesc::DOMElement *element) : attrElement_(element) {}
    virtual ~AttrCollectionSingleNodeBind() = default;
    std::u16string getBind() const { return readXFormsAttribute(attrElement_, u"bind"); }
    std::u16string getRef() const { return readXFormsAttribute(attrElement_, u"ref"); }
    std::u16string getModel() const { return readXFormsAttribute(attrElement_, u"model"); }

private:
    const xercesc::DOMElement *attrElement_;
};

class AttrCollectionNodesetBind {
public:
    explicit AttrCollectionNodesetBind(const xercesc::DOMElement *element) : attrElement_(element) {}
    virtual ~AttrCollectionNodesetBind() = default;
    std::u16string getBind() const { return read(u"bind"); }
    std::u16string getNodeset() const { return read(u"nodeset"); }
    std::u16string getModel() const { return read(u"model"); }

protected:
    // A repeat also answers with the names of its attribute form (repeat-nodeset, repeat-bind ...)
    // when the plain name gives no value.
    void answerWithRepeatNames(bool on) { repeatNames_ = on; }
    std::u16string read(const char16_t *name) const {
        std::u16string value = readXFormsAttribute(attrElement_, name);
        if (value.empty() && repeatNames_)
            value = readXFormsAttribute(attrElement_, (u"repeat-" + std::u16string(name)).c_str());
        return value;
    }

private:
    const xercesc::DOMElement *attrElement_;
    bool repeatNames_ = false;
};

// The linking attribute `src` (instances, labels, schemas loaded from a URL).
class AttrCollectionLinking {
public:
    explicit AttrCollectionLinking(const xercesc::DOMElement *element) : attrElement_(element) {}
    virtual ~AttrCollectionLinking() = default;
    std::u16string getSrc() const { return readXFormsAttribute(attrElement_, u"src"); }

private:
    const xercesc::DOMElement *attrElement_;
};

// Controls read their presentation attributes themselves.
class AttrCollectionUICommon {
public:
    virtual ~AttrCollectionUICommon() = default;
};

} // namespace xforms
