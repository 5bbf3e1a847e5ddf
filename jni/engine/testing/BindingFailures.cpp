// The connector's start-up failures, each in a process of its own (a failed binding leaves its
// virtual machine behind): the error reaches the caller, no connector is published, and the
// process goes on, also when the machine itself cannot start.
#include "jni/engine/JNIConnector.h"
#include "jni/engine/JavaVMProbe.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include "platform/Text.h"
#include "store/registry/Registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace sarnet::testing {
namespace {

struct Failure {
    int32_t code;
    std::u16string message;
};

// Constructs a connector on the browser thread: the failure it raised, or none.
std::optional<Failure> construct(JNIConnector *&made) {
    std::optional<Failure> failure;
    SarnetTestEnvironment::instance().onBrowserThread([&] {
        try {
            made = new JNIConnector;
        } catch (const store::Exception &e) {
            failure = Failure{e.getCode(), e.getMessage()};
        }
    });
    return failure;
}

jsize createdVMs() {
    JavaVM *vm = nullptr;
    jsize count = 0;
    JNI_GetCreatedJavaVMs(&vm, 1, &count);
    return count;
}

JNIConnector *kept = nullptr;

TEST(SarnetBinding, MissingClassPath) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    env.configure(nullptr, true);
    const size_t mark = env.mark();
    auto failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, -1);
    EXPECT_EQ(failure->message, u"Registry entry for CLASSPATH not set");
    EXPECT_NE(env.since(mark).find(",1,Registry entry for CLASSPATH not set"), std::string::npos);
    EXPECT_EQ(createdVMs(), 0);
    EXPECT_EQ(getJNIConnector(), nullptr);
}

// The machine did not start: 100 for the caller, no machine and no connector in the process, and
// the log says why.
void expectNoMachine(const std::optional<Failure> &failure, const std::string &log, const char *why) {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 100);
    EXPECT_EQ(failure->message.rfind(u"Can't create Java VM: ", 0), 0u) << platform::toUtf8(failure->message);
    EXPECT_EQ(createdVMs(), 0);
    EXPECT_EQ(getJNIConnector(), nullptr);
    EXPECT_NE(log.find(",2,jniconn:  Can't create Java VM"), std::string::npos);
    EXPECT_NE(log.find(why), std::string::npos) << log;
}

// The machine reads its class path once, at its start: a class path naming a missing file starts
// no machine (one started without the file would never find the engine), the error names the file,
// and once the class path is mended the next construction starts the machine and binds.
TEST(SarnetBinding, ClassPathNamingAMissingFileThenMended) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    const std::string nowhere = env.installDir() + "no-such.jar";
    const std::string classPath = SarnetTestEnvironment::engineClassPath() + ":" + nowhere;
    env.configure(&classPath, true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failure = construct(kept);
        ASSERT_NO_FATAL_FAILURE(expectNoMachine(failure, env.log(), nowhere.c_str()));
        EXPECT_EQ(failure->message, u"Can't create Java VM: the class path names a missing file: " +
                                        platform::toUtf16(nowhere));
    }
    EXPECT_NE(env.log().find(",2,jniconn:  The Java class path names a missing file: " + nowhere),
              std::string::npos);

    const std::string engine = SarnetTestEnvironment::engineClassPath();
    env.configure(&engine, true);
    EXPECT_FALSE(construct(kept));
    EXPECT_EQ(getJNIConnector(), kept);
    EXPECT_EQ(createdVMs(), 1);
}

// An option the machine does not know, from an options file JAVA_TOOL_OPTIONS names: no machine is
// started in the process (a failed start would leave it able to start only one without its class
// path), the error names the option, and once the file is mended the next construction starts it
// (an unknown option in JDK_JAVA_OPTIONS, which the start in the process never reads, is no cause).
TEST(SarnetBinding, UnknownOptionThenMended) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    const std::string file = env.installDir() + "vm-options";
    const auto write = [&](const char *text) {
        std::ofstream out(file, std::ios::trunc);
        out << text;
    };
    write("-XX:+NoSuchOptionOfTheMachine\n");
    setenv("JAVA_TOOL_OPTIONS", ("-Xcheck:jni -XX:VMOptionsFile=" + file).c_str(), 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failure = construct(kept);
        ASSERT_NO_FATAL_FAILURE(expectNoMachine(failure, env.log(), "NoSuchOptionOfTheMachine"));
        EXPECT_NE(failure->message.find(u"NoSuchOptionOfTheMachine"), std::u16string::npos)
            << platform::toUtf8(failure->message);
    }
    write("-Xss1m\n");
    // Read by the launcher alone, never by the start in the process: the trial leaves it out.
    setenv("JDK_JAVA_OPTIONS", "-XX:+NoSuchOptionOfTheLauncher", 1);
    EXPECT_FALSE(construct(kept));
    EXPECT_EQ(getJNIConnector(), kept);
    EXPECT_EQ(createdVMs(), 1);
}

// A class path whose files are all there but hold no engine starts the machine, and the binding
// fails; the machine keeps that class path, so once it is mended the error says that the program
// must be restarted, and with which class path.
TEST(SarnetBinding, ClassPathWithoutTheEngineThenMended) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    const std::string driverOnly = SARNET_DRIVER_JAR;
    env.configure(&driverOnly, true);
    auto failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 102);
    EXPECT_EQ(failure->message, u"Can't initialize tarvex.velto.connector.JNIException!");
    EXPECT_EQ(createdVMs(), 1);

    const std::string engine = SarnetTestEnvironment::engineClassPath();
    env.configure(&engine, true);
    failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 102);
    EXPECT_EQ(failure->message,
              u"Can't initialize tarvex.velto.connector.JNIException! (the Java VM keeps the "
              u"class path it started with, " +
                  platform::toUtf16(driverOnly) + u"; restart the program to use " +
                  platform::toUtf16(engine) + u")");
    EXPECT_EQ(getJNIConnector(), nullptr);
    EXPECT_NE(env.log().find(",2,jniconn:  The Java VM keeps the class path it started with: " + driverOnly),
              std::string::npos);
}

// Without the install folder the machine has no library path: the engine's class cannot load this
// library, and the log says why.
TEST(SarnetBinding, NoLibraryPath) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    const std::string engine = SarnetTestEnvironment::engineClassPath();
    env.configure(&engine, false);
    auto failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 102);
    EXPECT_EQ(failure->message, u"Missing Java class:  JNIConnector");
    const std::string log = env.log();
    EXPECT_NE(log.find(",5,Registry entry for Java library path not set"), std::string::npos);
    EXPECT_NE(log.find(",5,Trying to start JVM without java library path set"), std::string::npos);
    EXPECT_NE(log.find(",2,jniconn:  Failed to find JNIConnector"), std::string::npos);
    EXPECT_NE(log.find(",2,JAVA: Throwable: no sarnet in java.library.path"), std::string::npos);
}

TEST(SarnetBinding, MissingPostResult) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    const std::string incomplete = std::string(SARNET_INCOMPLETE_JAR) + ":" + SARNET_DRIVER_JAR;
    env.configure(&incomplete, true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failure = construct(kept);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, 102);
        EXPECT_EQ(failure->message, u"Missing Java class:  PostResult");
        EXPECT_EQ(getJNIConnector(), nullptr);
    }
    EXPECT_EQ(createdVMs(), 1);
    EXPECT_NE(env.log().find("jniconn:  Failed to find PostResult"), std::string::npos);
}

// The engine's first construction throws (a system property given to the machine says so): 114;
// the next construction binds on the same machine and succeeds.
TEST(SarnetBinding, ThrowingPeerThenRetry) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    auto failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 114);
    EXPECT_EQ(failure->message, u"Couldn't create JNIConnector object");
    EXPECT_EQ(getJNIConnector(), nullptr);
    const std::string log = env.log();
    EXPECT_NE(log.find("jniconn: Couldn't create JNIConnector object"), std::string::npos);
    EXPECT_NE(log.find("JAVA: Throwable: scripted construction failure"), std::string::npos);

    EXPECT_FALSE(construct(kept));
    EXPECT_EQ(getJNIConnector(), kept);
    EXPECT_EQ(createdVMs(), 1);
    EXPECT_NE(env.log().find("jniconn:  Using the Java VM started before"), std::string::npos);
}

// A machine that cannot start would end the process it starts in: its start is tried in a child
// process first, the caller gets 100 and the process goes on, and once the cause is gone a later
// construction starts the machine. The test's environment gives the machine too small a heap.
TEST(SarnetBinding, MachineThatCannotStartThenRetry) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    ASSERT_STREQ(std::getenv("JAVA_TOOL_OPTIONS"), "-Xmx1k");
    auto failure = construct(kept);
    expectNoMachine(failure, env.log(), "Too small maximum heap");
    EXPECT_EQ(failure->message, u"Can't create Java VM: Too small maximum heap");

    setenv("JAVA_TOOL_OPTIONS", "-Xcheck:jni", 1);
    EXPECT_FALSE(construct(kept));
    EXPECT_EQ(getJNIConnector(), kept);
    EXPECT_EQ(createdVMs(), 1);
}

// A start that passes its trial and fails in the process all the same (here the trial's launcher
// always starts): the runtime would then start a second machine in the process without its class
// path, so none is started again; every later construction, also once the cause is gone, says that
// the program must be restarted.
TEST(SarnetBinding, StartFailedInTheProcessAsksForARestart) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    useJavaLauncher("/bin/true");
    setenv("JAVA_TOOL_OPTIONS", "-Xcheck:jni -XX:+NoSuchOptionOfTheMachine", 1);
    auto failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 100);
    const std::u16string restart = failure->message;
    EXPECT_EQ(restart.rfind(u"Can't create Java VM: its start failed in this process", 0), 0u)
        << platform::toUtf8(restart);
    EXPECT_NE(restart.find(u"restart the program"), std::u16string::npos);

    setenv("JAVA_TOOL_OPTIONS", "-Xcheck:jni", 1);
    failure = construct(kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 100);
    EXPECT_EQ(failure->message, restart);
    EXPECT_EQ(createdVMs(), 0);
    EXPECT_EQ(getJNIConnector(), nullptr);
    EXPECT_NE(env.log().find(",2,jniconn:  Can't create Java VM"), std::string::npos);
}

// With vmDebug the debugger agent needs 127.0.0.1:4000; when something else holds it the machine
// cannot start, and the process goes on.
TEST(SarnetBinding, DebuggerPortTaken) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(4000);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound here, or already held by another program: taken either way.
    if (::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        ASSERT_EQ(0, ::listen(holder, 1));
    else
        ASSERT_EQ(EADDRINUSE, errno);
    store::Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT) + u"\\JNIConnector",
                    true)
        .setBoolValue(u"vmDebug", true);
    auto failure = construct(kept);
    ::close(holder);
    expectNoMachine(failure, env.log(), "bind failed");
}

} // namespace
} // namespace sarnet::testing
