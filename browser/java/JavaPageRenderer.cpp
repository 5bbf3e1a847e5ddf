// Form pages through the Java engine.
#include "browser/java/JavaPageRenderer.h"

#include "jni/engine/JNIConnector.h"

namespace browser {

sarnet::JNIConnector &JavaPageRenderer::connector() {
    if (sarnet::JNIConnector *running = sarnet::getJNIConnector())
        return *running;
    // Never destroyed: the virtual machine lives as long as the process.
    return *new sarnet::JNIConnector();
}

void JavaPageRenderer::render(const std::u16string &url, const std::u16string &appName, store::Stream &out) {
    connector().parseDocument(url, appName, &out, false);
}

void JavaPageRenderer::renderPosted(const std::u16string &docUrl, const std::u16string &postName,
                                    const std::u16string &appName, store::Stream &out) {
    connector().parseDocumentInstance(docUrl, postName, appName, &out);
}

} // namespace browser
