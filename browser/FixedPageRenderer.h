// The stand-in behind the render seam until the Connector exists: a fixed page naming the form
// and its application, so the front door can be driven and tested end to end.
#pragma once

#include "browser/PageRenderer.h"

namespace browser {

class FixedPageRenderer : public PageRenderer {
public:
    void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) override;
    void renderPosted(const std::u16string &docUrl, const std::u16string &postName,
                      const std::u16string &appName, store::Stream &out) override;
};

} // namespace browser
