// Renderers for the front door's tests: one that counts what it is asked to render (and when), one
// that fails as the form renderer would.
#pragma once

#include "browser/common/ConnectorException.h"
#include "browser/common/PageRenderer.h"

#include <functional>
#include <string>
#include <vector>

namespace browser {

class CountingRenderer : public PageRenderer {
public:
    struct Call {
        std::u16string url, appName, postName;
    };

    // Called at each rendering, before the page is written (to note what the test wants to know).
    std::function<void()> onRender;

    void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) override {
        note({url, appName, {}});
        out.writeString(u"<p>rendered</p>");
    }
    void renderPosted(const std::u16string &docUrl, const std::u16string &postName,
                      const std::u16string &appName, store::Stream &out) override {
        note({docUrl, appName, postName});
        out.writeString(u"<p>rendered with a post</p>");
    }

    std::vector<Call> calls;

private:
    void note(Call call) {
        if (onRender)
            onRender();
        calls.push_back(std::move(call));
    }
};

// Fails every rendering after writing part of a page; connector: a ConnectorException, else a
// plain Exception of another component.
class FailingRenderer : public PageRenderer {
public:
    FailingRenderer(bool connector, std::u16string message)
        : connector_(connector), message_(std::move(message)) {}

    void render(const std::u16string &, const std::u16string &, store::Stream &out) override { fail(out); }
    void renderPosted(const std::u16string &, const std::u16string &, const std::u16string &,
                      store::Stream &out) override {
        fail(out);
    }

private:
    void fail(store::Stream &out) {
        out.writeString(u"<html><body>half a page");
        if (connector_)
            throw ConnectorException(ConnectorException::PAGE_FAILED, message_);
        throw store::Exception(7, message_);
    }
    bool connector_;
    std::u16string message_;
};

} // namespace browser
