// The virtual machine's option list as a pure function of the settings, and the settings as the
// registry gives them.
#include "jni/engine/JavaVMOptions.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarnet {
namespace {

using Lines = std::vector<std::pair<store::LogLevel, std::u16string>>;

// Compares exact values at both ends of the settings' way. The first test hands hand-made settings
// to buildJavaVMOptions and compares the options and log lines as whole vectors, so order and
// wording count as much as content. The second writes the registry through the shared test
// environment and lets readJavaVMSettings fetch it, once with a class path and once with none.
TEST(JavaVMOptions, ListByTheSettings) {
    struct Case {
        const char *name;
        JavaVMSettings settings;
        std::vector<std::string> options;
        Lines log;
    };
    const Case cases[] = {
        {"debug with a library path",
         {u"/opt/engine.jar:/opt/\u00e9.jar", u"/opt/tarvex", true},
         {"-Djava.class.path=/opt/engine.jar:/opt/\xc3\xa9.jar", "-Djava.library.path=/opt/tarvex/bin",
          "-Xdebug", "-Xnoagent", "-Xrunjdwp:transport=dt_socket,server=y,suspend=y,address=127.0.0.1:4000",
          "-Djava.compiler=NONE"},
         {{store::LogLevel::FATAL, u"jniconn:  Java VM waits for a debugger on 127.0.0.1:4000"}}},
        {"class path alone",
         {u"/opt/engine.jar", std::nullopt, false},
         {"-Djava.class.path=/opt/engine.jar"},
         {{store::LogLevel::DEBUG2, u"Registry entry for Java library path not set"},
          {store::LogLevel::DEBUG2, u"Trying to start JVM without java library path set"}}},
        {"library path, no debugger",
         {u"a.jar", u"/x", false},
         {"-Djava.class.path=a.jar", "-Djava.library.path=/x/bin"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JavaVMOptionList list = buildJavaVMOptions(c.settings);
        EXPECT_EQ(list.options, c.options);
        EXPECT_EQ(list.logLines, c.log);
        // The first case reaches the bound exactly: one class path, one library path and four
        // debugger options make six.
        EXPECT_LE(list.options.size(), 6u);
    }
}

TEST(JavaVMOptions, SettingsFromTheRegistry) {
    testing::SarnetTestEnvironment &env = testing::SarnetTestEnvironment::instance();
    const std::string classPath = "/x/engine.jar";
    env.configure(&classPath, false);
    JavaVMSettings settings = readJavaVMSettings();
    EXPECT_EQ(settings.classPath, u"/x/engine.jar");
    EXPECT_FALSE(settings.installPath);
    EXPECT_FALSE(settings.vmDebug);

    // With a null class path the read has to log and throw. The mark is taken after configure, so
    // the search below covers what was logged by the read and not by the set-up.
    env.configure(nullptr, true);
    const size_t mark = env.mark();
    try {
        readJavaVMSettings();
        ADD_FAILURE() << "no exception";
    } catch (const store::Exception &e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(e.getMessage(), u"Registry entry for CLASSPATH not set");
    }
    EXPECT_NE(env.since(mark).find(",1,Registry entry for CLASSPATH not set"), std::string::npos);
    // The environment is one shared instance, so the engine's own class path goes back for
    // whatever runs next.
    const std::string engine = testing::SarnetTestEnvironment::engineClassPath();
    env.configure(&engine, true);
}

} // namespace
} // namespace sarnet
