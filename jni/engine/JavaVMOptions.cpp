// The registry settings of the bridge's virtual machine and the option list made from them.
#include "jni/engine/JavaVMOptions.h"

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"

namespace sarnet {

namespace {

const std::u16string connectorKey = std::u16string(store::REGISTRY_ROOT) + u"\\JNIConnector";

} // namespace

JavaVMSettings readJavaVMSettings() {
    JavaVMSettings settings;
    try {
        store::Registry key(platform::HKEY_LOCAL_MACHINE, connectorKey, true, false);
        key.getStringValue(u"classpath", settings.classPath);
        // No debugger agent unless asked for.
        settings.vmDebug = key.readBool(u"vmDebug", false);
    } catch (const store::Exception &) {
        store::Log::instance().write(store::LogLevel::FATAL, u"Registry entry for CLASSPATH not set");
        throw store::Exception(NO_CLASS_PATH, u"Registry entry for CLASSPATH not set");
    }
    // Without a path the option list reports it, and the start goes on without a library path.
    settings.installPath =
        store::Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT), true, false)
            .findStringValue(u"path");
    return settings;
}

JavaVMOptionList buildJavaVMOptions(const JavaVMSettings &settings) {
    JavaVMOptionList list;
    list.options.push_back("-Djava.class.path=" + platform::toUtf8(settings.classPath));
    if (settings.installPath) {
        list.options.push_back("-Djava.library.path=" + platform::toUtf8(*settings.installPath) + "/bin");
    } else {
        list.logLines.emplace_back(store::LogLevel::DEBUG2, u"Registry entry for Java library path not set");
        list.logLines.emplace_back(store::LogLevel::DEBUG2,
                                   u"Trying to start JVM without java library path set");
    }
    if (settings.vmDebug) {
        // The agent runs whatever a connected debugger sends, so it listens on the loopback
        // interface only; and start-up waits for that debugger, which the log says.
        list.options.push_back("-Xdebug");
        list.options.push_back("-Xnoagent");
        list.options.push_back("-Xrunjdwp:transport=dt_socket,server=y,suspend=y,address=127.0.0.1:4000");
        list.options.push_back("-Djava.compiler=NONE");
        list.logLines.emplace_back(store::LogLevel::FATAL,
                                   u"jniconn:  Java VM waits for a debugger on 127.0.0.1:4000");
    }
    return list;
}

} // namespace sarnet
