// The Java runtime check, and the registrations run by full paths through the installed
// registration program.
#include "installer/JavaCheck.h"

#include "installer/SetupException.h"
#include "installer/testing/SetupFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_LOCAL_MACHINE;
using testsupport::readFile;

// Checks how setup finds a Java runtime and how it runs the registration program. The runtime
// tests steer checkJvm through a probe and registry values, then look at the setup state and the
// message boxes. The registration tests put a recording program where the installed one belongs,
// so that its log shows the arguments, working folder and library path a child received. State
// carries over between calls within a test.
const std::u16string JRE = u"Software\\JavaSoft\\Java Runtime Environment";

class JavaCheckTest : public installer::test::SetupFixture {};

TEST(JavaRuntimeDirectoryTest, TheDirectoryEndsBeforeTheLibrarysName) {
    struct Case {
        // The UNC case loses its leading pair because empty fields are dropped, which also folds
        // the doubled backslashes of the fifth case. There the walk stops at jvm.dll, so "after"
        // is ignored. other.dll is not a library name the walk knows, so the last case keeps it as
        // if it were a folder.
        std::u16string runtimeLib, directory;
    } cases[] = {
        {u"C:\\J\\bin\\hotspot\\jvm.dll", u"C:\\J\\bin\\hotspot\\"},
        {u"C:\\J\\bin\\JVM.DLL", u"C:\\J\\bin\\"},
        {u"J:\\lib\\server\\libjvm.so", u"J:\\lib\\server\\"},
        {u"\\\\server\\share\\jre\\bin\\jvm.dll", u"server\\share\\jre\\bin\\"},
        {u"C:\\\\J\\\\bin\\\\jvm.dll\\after", u"C:\\J\\bin\\"},
        {u"C:\\J\\bin\\other.dll", u"C:\\J\\bin\\other.dll\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(installer::javaRuntimeDirectory(c.runtimeLib), c.directory)
            << platform::toUtf8(c.runtimeLib);
}

// The probe is asked first, and its success returns before any registry lookup. javaDir therefore
// stays empty, and prepareJava would leave both PATHs alone.
TEST_F(JavaCheckTest, ALoadableRuntimeNeedsNoRegistry) {
    probe.loads = true;
    EXPECT_TRUE(installer::checkJvm(state));
    EXPECT_TRUE(state.jvmFound);
    EXPECT_EQ(state.javaDir, u"");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\JavaSoft"));
}

TEST_F(JavaCheckTest, WithoutACurrentVersionTheInstallStopsWithItsMessage) {
    for (bool empty : {false, true}) {
        // The first pass has no key and the second an empty version; checkJvm takes both as no
        // runtime. Writing the value creates the key, which is why the last check expects the key
        // on the second pass only.
        if (empty)
            setString(HKEY_LOCAL_MACHINE, JRE, u"currentVersion", u"");
        boxes.clear();
        EXPECT_FALSE(installer::checkJvm(state));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "JVM runtime not fount.\nPlease install JDK 1.3 later verion!");
        EXPECT_EQ(boxes[0].caption, "Tarvex Halden Brevanta");
        EXPECT_EQ(boxes[0].type, platform::MB_OK);
        // Looking for the runtime leaves no empty keys behind.
        EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, u"Software\\JavaSoft"), empty);
    }
}

TEST_F(JavaCheckTest, TheRegistryNamesTheRuntimeOrItsMissingLibraryStopsSetup) {
    setString(HKEY_LOCAL_MACHINE, JRE, u"currentVersion", u"17");
    try {
        installer::checkJvm(state);
        FAIL() << "nothing thrown";
    } catch (const installer::SetupException &e) {
        EXPECT_EQ(e.getCode(), installer::NO_RUNTIME_LIBRARY);
        EXPECT_EQ(e.getMessage(), u"Please install JDK 1.3 later verion!");
    }
    setString(HKEY_LOCAL_MACHINE, JRE + u"\\17", u"RuntimeLib", u"C:\\Java\\17\\lib\\server\\libjvm.so");
    EXPECT_TRUE(installer::checkJvm(state));
    // A true result with jvmFound still false means the directory came from the registry, which is
    // what makes prepareJava extend the PATHs.
    EXPECT_FALSE(state.jvmFound);
    EXPECT_EQ(state.javaDir, u"C:\\Java\\17\\lib\\server\\");
    EXPECT_EQ(probe.calls, 2);
}

class RegistrationTest : public JavaCheckTest {
protected:
    // Must stay above bin, which is built from it: members are initialised in declaration order.
    fs::path dir = useInstallDir();
    fs::path log = machine.setupDir() / "calls.log";
    std::string bin = (dir / "bin").string();
    void recorder(int exitCode = 0) {
        testsupport::writeRecordingProgram(dir / "bin" / "regsvr", log, exitCode);
    }
};

TEST_F(RegistrationTest, ComponentsAreRegisteredByFullPathsWithTheRuntimeInTheLibraryPath) {
    recorder();
    testsupport::writeFile("mscomct2.ocx", "control");
    // The folder has to exist, or registerComponents leaves the child's working folder and library
    // path as they are.
    fs::create_directories(machine.host("C:\\Java\\17\\lib\\server"));
    state.javaDir = u"C:\\Java\\17\\lib\\server\\";
    // Only /opt/lib survives for the client library: the empty entry between the colons and the
    // relative one are dropped. The control's run passes no options and inherits the text
    // unchanged.
    testsupport::ScopedEnv loader("LD_LIBRARY_PATH", "/opt/lib::relative");
    installer::registerComponents(state);
    const std::string system = machine.host("C:\\Windows\\system32").string();
    const std::string java = machine.host("C:\\Java\\17\\lib\\server").string() + "/";
    EXPECT_EQ(readFile(machine.host("C:\\Windows\\system32\\mscomct2.ocx")), "control");
    EXPECT_EQ(readFile(log),
              "[" + bin + "/regsvr] [" + system + "/mscomct2.ocx] cwd=" + machine.setupDir().string() +
                  " LD_LIBRARY_PATH=/opt/lib::relative\n"
                  "[" +
                  bin + "/regsvr] [" + bin + "/libvelto.so] cwd=" + java.substr(0, java.size() - 1) +
                  " LD_LIBRARY_PATH=" + java + ":/opt/lib\n");

    fs::remove(log);
    installer::unregisterClientLibrary(state);
    const std::string unregistration = "[" + bin + "/regsvr] [-u] [" + bin + "/libvelto.so] cwd=";
    EXPECT_EQ(readFile(log).substr(0, unregistration.size()), unregistration);
}

TEST_F(RegistrationTest, WithoutACalendarControlOnlyTheLibraryIsRegistered) {
    recorder();
    state.jvmFound = true;
    installer::registerComponents(state);
    EXPECT_EQ(readFile(log), "[" + bin + "/regsvr] [" + bin +
                                 "/libvelto.so] cwd=" + machine.setupDir().string() + " LD_LIBRARY_PATH=" +
                                 (std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "") +
                                 "\n");
    EXPECT_FALSE(fs::exists(machine.host("C:\\Windows\\system32\\mscomct2.ocx")));
}

TEST_F(RegistrationTest, AFailedOrImpossibleRegistrationIsAnError) {
    // With 1 the program runs and fails; -1 removes the program, so that it cannot be started.
    // Either way runAndWait returns something other than 0, which counts as a failed registration.
    for (int exitCode : {1, -1}) {
        if (exitCode >= 0)
            recorder(exitCode);
        else
            fs::remove(dir / "bin" / "regsvr");
        try {
            installer::registerComponents(state);
            ADD_FAILURE() << exitCode << ": nothing thrown";
        } catch (const installer::SetupException &e) {
            EXPECT_EQ(e.getCode(), installer::REGISTRATION_FAILED);
            EXPECT_EQ(platform::toUtf8(e.getMessage()),
                      "Registration failed: C:\\Program Files\\Tarvex\\Client\\bin\\libvelto.so");
        }
        EXPECT_FALSE(installer::unregisterClientLibrary(state));
    }
}

} // namespace
