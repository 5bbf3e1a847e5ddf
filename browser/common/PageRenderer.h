// THE RENDER SEAM. The front door (protocol handler, XAD and XForms MIME filters) hands every form
// page to this one interface and serves what it writes. The Connector implements it for the process
// (getConnector, which the client library's entry points hand to the module); tests of the front
// door put renderers of their own in its place.
#pragma once

#include "store/io/Stream.h"

#include <string>

namespace browser {

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    // Writes the page for the form at url, as UTF-16 text, into out. appName: the application the
    // page belongs to (the address itself when none is known). Failures are Exceptions; the caller
    // shows them as an error page.
    virtual void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) = 0;
    // The form at docUrl filled with the data of the queued post postName.
    virtual void renderPosted(const std::u16string &docUrl, const std::u16string &postName,
                              const std::u16string &appName, store::Stream &out) = 0;
};

} // namespace browser
