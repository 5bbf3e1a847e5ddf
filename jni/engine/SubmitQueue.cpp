// The bridge's submit manager: the Xerces-C page services are never asked for, since the bridge
// submits without spidering.
#include "jni/engine/SubmitQueue.h"

#include "store/posts/PostInfoList.h"

namespace sarnet {

namespace {

class NoPageServices : public store::PageServices {
public:
    std::unique_ptr<store::PageLinkRewriter> makeLinkRewriter() override { refuse(); }
    std::unique_ptr<xercesc::DefaultHandler> makeEntityHandler(store::PageLinkRewriter &) override {
        refuse();
    }
    std::unique_ptr<store::PageScanner> makePageScanner() override { refuse(); }
    bool findRegisteredForm(const std::u16string &, const std::u16string &, const std::u16string &,
                            bool) override {
        return false;
    }
    void serializeDocument(store::Stream &, xercesc::DOMDocument *) override { refuse(); }

private:
    [[noreturn]] static void refuse() {
        throw store::Exception(store::Exception::GENERAL,
                               u"The Java engine bridge does not rewrite returned pages");
    }
};

NoPageServices services;

} // namespace

std::unique_ptr<store::InstanceSubmitManager> newSubmitManager() {
    return std::make_unique<store::InstanceSubmitManager>(services);
}

std::unique_ptr<store::quill::PostInfo> findQueuedPost(store::InstanceSubmitManager &queue,
                                                       const std::u16string &name) {
    std::unique_ptr<store::PostInfo> post;
    try {
        post.reset(queue.getQueuedPostInfo(name));
    } catch (const store::InstanceSubmitManagerException &) {
        return nullptr; // no post of that name (the queue has logged it)
    }
    return std::make_unique<store::quill::PostInfo>(*post);
}

} // namespace sarnet
