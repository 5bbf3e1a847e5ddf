// A wrapper's hold on its DOM node: found through the node while attached, and neither found nor
// called by the DOM (copies, release) once detached, also when attached again later.
#include "xforms/model/InstanceNode.h"

#include "xforms/common/XFormsRuntime.h"
#include "xforms/host/MemoryHost.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>

namespace xforms {
namespace {

using namespace xercesc;

class InstanceNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        initializeXFormsRuntime();
        document_ = DOMImplementationRegistry::getDOMImplementation(u"Core")->createDocument(
            nullptr, u"order", nullptr);
        item_ = document_->createElement(u"item");
        item_->appendChild(document_->createTextNode(u"3"));
        document_->getDocumentElement()->appendChild(item_);
    }
    void TearDown() override {
        if (document_)
            document_->release();
    }
    bool handlerCalled() { return host_.hasLog(u"DOMUserDataHandler::handle called to process request"); }

    MemoryHost host_;
    DOMDocument *document_ = nullptr;
    DOMElement *item_ = nullptr;
};

TEST_F(InstanceNodeTest, DetachedNodeShowsNoWrapperAndTheDomNoLongerCallsIt) {
    InstanceNode wrapper(nullptr, item_, &host_);
    wrapper.attach(item_);
    ASSERT_EQ(InstanceNode::fromNode(item_), &wrapper);
    EXPECT_EQ(wrapper.getValue(), u"3");

    wrapper.detach();
    EXPECT_EQ(InstanceNode::fromNode(item_), nullptr);
    DOMNode *copy = item_->cloneNode(true);
    EXPECT_EQ(InstanceNode::fromNode(copy), nullptr);
    copy->release();
    document_->release();
    document_ = nullptr;
    EXPECT_FALSE(handlerCalled());
}

TEST_F(InstanceNodeTest, NodeDetachedFromOneWrapperTakesAnother) {
    InstanceNode first(nullptr, item_, &host_);
    first.attach(item_);
    first.detach();
    InstanceNode second(nullptr, item_, &host_);
    second.attach(item_);
    EXPECT_EQ(InstanceNode::fromNode(item_), &second);
    // A wrapper that no longer holds the node leaves the new one in place.
    first.detach();
    EXPECT_EQ(InstanceNode::fromNode(item_), &second);
    second.detach();
    EXPECT_EQ(InstanceNode::fromNode(item_), nullptr);
}

} // namespace
} // namespace xforms
