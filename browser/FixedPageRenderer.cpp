// The fixed page, and getConnector until the Connector defines it.
#include "browser/FixedPageRenderer.h"

#include "store/LocalPages.h"

namespace browser {

namespace {

// The text goes into the markup unchanged, so callers must escape the parts that come from
// outside.
void writePage(store::Stream &out, const std::u16string &what) {
    out.writeString(u"<html><head><title>Form page</title></head><body><p>" + what + u"</p></body></html>\n");
}

} // namespace

void FixedPageRenderer::render(const std::u16string &url, const std::u16string &appName, store::Stream &out) {
    writePage(out, u"Form " + store::escapeHtml(url) + u" of application " + store::escapeHtml(appName));
}

void FixedPageRenderer::renderPosted(const std::u16string &docUrl, const std::u16string &postName,
                                     const std::u16string &appName, store::Stream &out) {
    // Only the name of the post is shown; the posted data itself is not read here.
    writePage(out, u"Form " + store::escapeHtml(docUrl) + u" of application " + store::escapeHtml(appName) +
                       u" with the data of post " + store::escapeHtml(postName));
}

PageRenderer &getConnector() {
    // Created at the first call and shared by all later ones. Callers get a reference and must not
    // delete it.
    static FixedPageRenderer renderer;
    return renderer;
}

} // namespace browser
