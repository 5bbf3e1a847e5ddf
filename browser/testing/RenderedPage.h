// Test fixtures of the rendering: a form page run by the engine and rendered into annotated HTML,
// that HTML loaded into the page DOM, a canonical text of a parsed tree for golden comparisons,
// and the process log captured in a file.
#pragma once

#include "browser/headless/LivePage.h"
#include "browser/live/BrowserController.h"
#include "browser/render/ControllableNode.h"
#include "platform/Text.h"
#include "platform/dom/ScriptedWindow.h"
#include "store/io/BufferedStream.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"
#include "tests/support/TempRegistry.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/host/MemoryHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>

namespace browser::testing {

// The first element (in document order) below node whose id attribute is id, or none.
inline xercesc::DOMElement *findEngineElement(xercesc::DOMNode *node, const std::u16string &id) {
    for (xercesc::DOMNode *c = node->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() != xercesc::DOMNode::ELEMENT_NODE)
            continue;
        auto *e = static_cast<xercesc::DOMElement *>(c);
        if (std::u16string(e->getAttribute(u"id")) == id)
            return e;
        if (auto *found = findEngineElement(e, id))
            return found;
    }
    return nullptr;
}

// The node of the live page's engine element with the id attribute, or none.
inline ControllableNode *nodeOf(LivePage &page, const std::u16string &id) {
    return page.nodes().getControllableNode(
        findEngineElement(page.engine().getDocument()->getDocumentElement(), id));
}

// The process log of the test program, in a file of its own at the most detailed level. Made on the
// first call, which must come before anything logs (a test environment makes it at start-up).
class ProcessLog {
public:
    static ProcessLog &instance() {
        static ProcessLog log;
        return log;
    }
    // The log's text so far, as UTF-8.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string wide;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        return platform::toUtf8(wide);
    }
    size_t mark() const { return text().size(); }
    // Whether the log gained a line holding text since the mark.
    bool loggedSince(size_t mark, const std::string &line) const {
        return text().find(line, mark) != std::string::npos;
    }

private:
    ProcessLog() : path_((dir_ / "process.log").string()) {
        store::Registry settings(platform::HKEY_LOCAL_MACHINE,
                                 std::u16string(store::REGISTRY_ROOT) + u"\\Log", true);
        settings.setStringValue(u"filename", platform::toUtf16(path_));
        settings.setLongValue(u"level", 8);
        // The process log reads its settings once: now, before a test's own registry hides them.
        store::Log::instance();
    }
    testsupport::TempRegistry registry_;
    testsupport::TempDir dir_;
    std::string path_;
};

class ProcessLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ProcessLog::instance(); }
};

// A form page: the body given, in a page with a model whose one instance is the data given (which
// declares its own namespace: inside the page, XHTML would be its default).
inline std::string formPage(const std::string &body, const std::string &data = "<data xmlns=''/>",
                            const std::string &modelExtra = "", const std::string &head = "") {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
           "xmlns:ev='http://www.w3.org/2001/xml-events' xmlns:style='urn:tarvex:hlbw-internal:style.1.0'>"
           "<head>" +
           head + "<xf:model id='m'><xf:instance>" + data + "</xf:instance>" + modelExtra +
           "</xf:model></head><body>" + body + "</body></html>";
}

// Serves linked documents from memory.
class MemoryNodeFactory : public ListNodeFactory {
public:
    MemoryNodeFactory(ControllableNodeList &list, std::map<std::u16string, std::string> documents)
        : ListNodeFactory(list), documents_(std::move(documents)) {}
    std::string readLinkedDocument(const std::u16string &href) override {
        auto it = documents_.find(href);
        if (it == documents_.end())
            throw store::DocumentStreamException(1, u"not found");
        return it->second;
    }

private:
    std::map<std::u16string, std::string> documents_;
};

// A page run by the engine and rendered once.
class RenderedPage {
public:
    explicit RenderedPage(const std::string &xhtml, std::map<std::u16string, std::string> linked = {})
        : host_(1) {
        host_.addDocument(u"file:///form.xhtml", xhtml);
        processor_ = std::make_unique<xforms::XFormsProcessor>(u"file:///form.xhtml", &host_);
        processor_->start();
        state_ = controller_.render(processor_->getDocument()->getDocumentElement(),
                                    std::make_unique<MemoryNodeFactory>(nodes_, std::move(linked)), out_);
        html_ = textOf(out_);
        window_.page().load(html_);
    }
    ~RenderedPage() {
        // The controller's processor points at the nodes; the nodes at the engine's document.
        controller_.removeAllBrowsers();
        nodes_.clear();
    }

    // The stream's text; a trailing zero terminator is dropped.
    static std::u16string textOf(store::BufferedStream &stream) {
        const uint32_t size = stream.size();
        stream.rewind();
        const unsigned char *bytes = size ? stream.getData() : nullptr;
        std::u16string text;
        for (uint32_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
        if (!text.empty() && text.back() == 0)
            text.pop_back();
        return text;
    }

    const std::u16string &html() const { return html_; }
    std::string utf8() const { return platform::toUtf8(html_); }
    platform::dom::HtmlDocument &page() { return window_.page(); }
    platform::dom::Element *body() { return window_.page().body(); }
    RuntimeState *state() const { return state_; }
    NormalIERenderingProcessor &renderer() const { return *state_->renderingProcessor; }
    xforms::XFormsProcessor &engine() const { return *processor_; }
    ControllableNodeList &nodes() { return nodes_; }
    BrowserController &controller() { return controller_; }
    // The engine's first DOM element (in document order) with the id attribute.
    xercesc::DOMElement *engineElement(const std::u16string &id) const {
        return findEngineElement(processor_->getDocument()->getDocumentElement(), id);
    }
    ControllableNode *nodeOf(const std::u16string &id) {
        return nodes_.getControllableNode(engineElement(id));
    }

    // Page elements carrying the _xid.
    std::vector<platform::dom::Element *> byXid(const std::u16string &xid) {
        std::vector<platform::dom::Element *> found;
        for (platform::dom::Element *e : page().documentElement()->all())
            if (e->getAttribute(u"_xid") == xid)
                found.push_back(e);
        return found;
    }
    // The page's own content: the body's nodes after the help menu and the hint box.
    std::string content() {
        std::string text;
        bool after = false;
        for (platform::dom::Node *n = body()->firstChild(); n; n = n->nextSibling()) {
            if (after)
                text += canonical(*n);
            if (auto *e = n->asElement(); e && e->getAttribute(u"id") == u"tarv_hm")
                after = true;
        }
        return text;
    }

    // A parsed tree as text: one line per element (attributes sorted) and per text (trimmed);
    // white space between elements is left out, so that only the structure and the values count.
    static std::string canonical(platform::dom::Node &node, int depth = 0) {
        std::string indent(2 * depth, ' ');
        if (node.nodeType() == platform::dom::NodeType::TEXT) {
            std::string text = platform::toUtf8(node.nodeValue());
            const auto begin = text.find_first_not_of(" \t\r\n");
            if (begin == std::string::npos)
                return {};
            const auto end = text.find_last_not_of(" \t\r\n");
            return indent + "\"" + text.substr(begin, end - begin + 1) + "\"\n";
        }
        platform::dom::Element *e = node.asElement();
        if (!e)
            return {};
        auto *html = static_cast<platform::dom::HtmlNode *>(e);
        std::vector<std::string> attributes;
        for (const auto &[name, value] : html->attributes())
            attributes.push_back(platform::toUtf8(name) + "=" + platform::toUtf8(value));
        if (auto style = e->getAttribute(u"style"))
            attributes.push_back("style=" + platform::toUtf8(*style));
        std::sort(attributes.begin(), attributes.end());
        std::string text = indent + platform::toUtf8(html->localName());
        for (const auto &a : attributes)
            text += " " + a;
        text += "\n";
        for (platform::dom::Node *c = node.firstChild(); c; c = c->nextSibling())
            text += canonical(*c, depth + 1);
        return text;
    }

    // Compares the page's content with the golden file of browser/testdata; with TVX_UPDATE_GOLDENS
    // set, writes the file instead.
    void expectGolden(const std::string &name) { expectGolden(name, content()); }
    // The same for a text of the page's tree other than its content.
    void expectGolden(const std::string &name, const std::string &actual) {
        const std::string path = testsupport::sourcePath("browser/testdata/" + name + ".txt");
        if (std::getenv("TVX_UPDATE_GOLDENS")) {
            std::ofstream(path, std::ios::binary) << actual;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "missing golden " << path;
        std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected) << "golden " << name << "; rendered:\n" << utf8();
    }

private:
    xforms::MemoryHost host_;
    std::unique_ptr<xforms::XFormsProcessor> processor_;
    ControllableNodeList nodes_;
    BrowserController controller_;
    store::BufferedStream out_;
    RuntimeState *state_ = nullptr;
    std::u16string html_;
    platform::dom::ScriptedWindow window_;
};

} // namespace browser::testing
