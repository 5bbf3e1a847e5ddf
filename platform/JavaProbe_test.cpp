// The Java probe finds OpenJDK's virtual machine library through JAVA_HOME, and nothing without it.
#include "platform/JavaProbe.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The failing case must come first: a loaded libjvm stays in the process, and a later dlopen of
// "libjvm.so" would find it whatever JAVA_HOME says.
TEST(JavaProbeTest, LoadsTheVirtualMachineLibraryFromJavaHomeOnly) {
    // Absolute, because loadJvm ignores a JAVA_HOME that does not start with a slash.
    const char *jdk = "/usr/lib/jvm/java-17-openjdk-amd64";
    platform::SystemJavaProbe probe;
    {
        testsupport::ScopedEnv home("JAVA_HOME", "/nonexistent/jdk");
        testsupport::ScopedEnv loader("LD_LIBRARY_PATH", nullptr);
        EXPECT_FALSE(probe.loadJvm()) << "libjvm.so is off the loader's default search";
    }
    ASSERT_TRUE(std::filesystem::exists(std::string(jdk) + "/lib/server/libjvm.so"))
        << "openjdk-17-jdk-headless is not installed";
    testsupport::ScopedEnv home("JAVA_HOME", jdk);
    EXPECT_TRUE(probe.loadJvm());
}

} // namespace
