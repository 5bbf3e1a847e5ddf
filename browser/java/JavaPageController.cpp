// The Java engine's pages copied into the renderer's DOM, their nodes over the control mirrors, and
// the questions to the user.
#include "browser/java/JavaPageController.h"

#include "browser/java/MirrorNode.h"
#include "platform/Text.h"
#include "store/Exception.h"

#include <xercesc/dom/DOMCDATASection.hpp>
#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/PlatformUtils.hpp>

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace browser {

namespace {

constexpr const char16_t *XMLNS_NAMESPACE = u"http://www.w3.org/2000/xmlns/";
constexpr const char16_t *XFORMS_NAMESPACE = u"http://www.w3.org/2002/xforms";

std::u16string text(const lpxtext *value) {
    return value ? platform::toUtf16(reinterpret_cast<const char *>(value)) : std::u16string();
}

// The page's nodes: one over each copied element of a mirror, a hidden one for every other XForms
// element (the model, help, hint and alert texts), none for the rest. Made on first request.
class MirrorNodeFactory : public ControllableNodeFactory {
public:
    void record(DOMNode *copy, sarnet::ControllableNode *mirror) {
        mirrors_[copy] = mirror;
        copies_[mirror] = copy;
    }

    ControllableNode *getControllableNode(DOMNode *node) override {
        if (ControllableNode *made = findControllableNode(node))
            return made;
        if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
            return nullptr;
        auto mirror = mirrors_.find(node);
        sarnet::ControllableNode *javaNode = mirror == mirrors_.end() ? nullptr : mirror->second;
        if (javaNode && MirrorNode::typeOf(javaNode->getXFormsType()) == 0)
            return nullptr; // a control the page cannot show: written as the renderer writes those
        if (!javaNode &&
            !(node->getNamespaceURI() && std::u16string_view(node->getNamespaceURI()) == XFORMS_NAMESPACE))
            return nullptr;
        auto made = std::make_unique<MirrorNode>(javaNode, node);
        made->setLookup([this](sarnet::ControllableNode *target) { return nodeOf(target); });
        MirrorNode *result = made.get();
        nodes_[node] = std::move(made);
        return result;
    }
    ControllableNode *findControllableNode(const DOMNode *node) override {
        auto found = nodes_.find(node);
        return found == nodes_.end() ? nullptr : found->second.get();
    }
    std::string readLinkedDocument(const std::u16string &) override {
        // The Java-engine build's pages read no form style sheet.
        throw store::Exception(0, u"No linked documents in the Java-engine build");
    }

    void detachAll() {
        for (auto &[node, made] : nodes_)
            made->detach();
        copies_.clear();
        mirrors_.clear();
    }

    MirrorNode *nodeOf(sarnet::ControllableNode *mirror) {
        auto copy = copies_.find(mirror);
        return copy == copies_.end() ? nullptr
                                     : dynamic_cast<MirrorNode *>(getControllableNode(copy->second));
    }

private:
    std::map<const DOMNode *, sarnet::ControllableNode *> mirrors_;
    std::map<sarnet::ControllableNode *, DOMNode *> copies_;
    std::map<const DOMNode *, std::unique_ptr<MirrorNode>> nodes_;
};

DOMNode *copyNode(Node *node, DOMDocument *document, sarnet::RenderCallback callback,
                  MirrorNodeFactory &factory) {
    switch (node->getType()) {
    case LPX_ELEMENT_NODE: {
        auto *element = static_cast<Element *>(node);
        const std::u16string uri = text(element->getNamespace());
        const std::u16string name = text(element->getName());
        DOMElement *copy = uri.empty() ? document->createElement(name.c_str())
                                       : document->createElementNS(uri.c_str(), name.c_str());
        if (NamedNodeMap *attributes = element->getAttributes())
            for (uint32_t i = 0; i < attributes->getLength(); ++i) {
                Node *attribute = attributes->item(i);
                const std::u16string attributeName = text(attribute->getName());
                const std::u16string value = text(attribute->getValue());
                std::u16string attributeUri = text(attribute->getNamespace());
                if (attributeName == u"xmlns" || attributeName.starts_with(u"xmlns:"))
                    attributeUri = XMLNS_NAMESPACE;
                if (attributeUri.empty())
                    copy->setAttribute(attributeName.c_str(), value.c_str());
                else
                    copy->setAttributeNS(attributeUri.c_str(), attributeName.c_str(), value.c_str());
            }
        if (callback)
            if (sarnet::ControllableNode *mirror = callback(element))
                factory.record(copy, mirror);
        for (Node *child = node->getFirstChild(); child; child = child->getNextSibling())
            if (DOMNode *childCopy = copyNode(child, document, callback, factory))
                copy->appendChild(childCopy);
        return copy;
    }
    case LPX_TEXT_NODE:
        return document->createTextNode(text(node->getValue()).c_str());
    case LPX_CDATA_NODE:
        return document->createCDATASection(text(node->getValue()).c_str());
    case LPX_COMMENT_NODE:
        return document->createComment(text(node->getValue()).c_str());
    default:
        // Processing instructions and entity references have nothing to show.
        return nullptr;
    }
}

} // namespace

JavaPageController::JavaPageController(JavaBrowserController &controller) : controller_(controller) {
    xercesc::XMLPlatformUtils::Initialize();
}

JavaPageController::~JavaPageController() {
    // The runtime states' nodes point into the copies.
    for (const auto &[browserId, page] : pages_)
        controller_.removeBrowser(browserId);
    pages_.clear();
    xercesc::XMLPlatformUtils::Terminate();
}

int32_t JavaPageController::render(Node *root, store::Stream &out) {
    Node *element = root;
    while (element && element->getType() != LPX_ELEMENT_NODE)
        element = element->getNextSibling();
    if (!element)
        throw store::Exception(0, u"The page has no element to render");
    xercesc::DOMImplementation *implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
    std::unique_ptr<DOMDocument, DocumentRelease> document(implementation->createDocument());
    auto factory = std::make_unique<MirrorNodeFactory>();
    document->appendChild(copyNode(element, document.get(), callback_, *factory));
    RuntimeState *state = controller_.render(document->getDocumentElement(), std::move(factory), out);
    pages_[state->browserId] = std::move(document);
    return state->browserId;
}

void JavaPageController::forgetBrowser(int32_t browserId) {
    // The page stays shown (its event object holds its runtime state), but none of its nodes is
    // found or reaches its mirror any more.
    if (RuntimeState *state = controller_.getRuntimeState(browserId); state && state->renderingProcessor) {
        if (auto *factory = dynamic_cast<MirrorNodeFactory *>(&state->renderingProcessor->getNodeFactory()))
            factory->detachAll();
        state->renderingProcessor->reset();
    }
    // Copies of pages whose runtime state is gone have no more readers.
    for (auto it = pages_.begin(); it != pages_.end();)
        it = controller_.getRuntimeState(it->first) ? std::next(it) : pages_.erase(it);
}

DOMDocument *JavaPageController::pageDocument(int32_t browserId) const {
    auto found = pages_.find(browserId);
    return found == pages_.end() ? nullptr : found->second.get();
}

RuntimeState *JavaPageController::shown(int32_t browserId) const {
    RuntimeState *state = controller_.getRuntimeState(browserId);
    if (!state)
        throw BrowserControllerException::of(BrowserControllerException::NO_RUNTIME_STATE);
    return state;
}

void JavaPageController::alert(int32_t browserId, const std::u16string &text) {
    controller_.alert(shown(browserId), text);
}

bool JavaPageController::confirmMessage(int32_t browserId, const std::u16string &question) {
    return controller_.confirmMessage(shown(browserId), question);
}

bool JavaPageController::prompt(int32_t browserId, const std::u16string &text, std::u16string &answer) {
    return controller_.prompt(shown(browserId), text, answer);
}

} // namespace browser
