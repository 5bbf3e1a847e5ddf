// The render seam of the Java-engine build: the protocol handler's form pages go to the Java engine
// through the process's connector, which the first page starts and the process keeps.
#pragma once

#include "browser/common/PageRenderer.h"

namespace sarnet {
class JNIConnector;
}

namespace browser {

class JavaPageRenderer : public PageRenderer {
public:
    void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) override;
    void renderPosted(const std::u16string &docUrl, const std::u16string &postName,
                      const std::u16string &appName, store::Stream &out) override;

    // The process's connector, started on the first call; a failed start is thrown (JNIException,
    // store::Exception) and tried again on the next call.
    static sarnet::JNIConnector &connector();
};

} // namespace browser
