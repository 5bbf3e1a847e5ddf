// PATH rules, and the environment at install and removal in both locations.
#include "installer/Environment.h"

#include "installer/JavaCheck.h"
#include "installer/SetupException.h"
#include "installer/testing/SetupFixture.h"

#include <optional>

namespace {

using namespace installer;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using Text = std::optional<std::u16string>;

// Checks the PATH rules on plain strings, then runs install and removal against a temporary
// registry and compares what is left in the user's and the system's environment. The fixture's
// read and write pick the registry root from the key and use an optional text, so that a missing
// value and an empty one stay distinct. Table tests create a Fresh in each round, because both the
// registry and the found flags in the state would otherwise carry over from the previous case. The
// install helper repeats the order of the real steps, on which several expected values depend.
const std::u16string USER(USER_ENVIRONMENT.key);
const std::u16string SYSTEM(SYSTEM_ENVIRONMENT.key);
const std::u16string B = u"C:\\T\\bin";
// Ends in a backslash while B does not; since entries are compared literally, the cases with and
// without a trailing backslash tell the two forms apart.
const std::u16string J = u"C:\\J\\";

// A trailing backslash or a leading blank makes a different entry, while a difference in case
// alone does not. Removing the only entry leaves an empty string, not ";".
TEST(PathRulesTest, EntriesMatchingAndRemoval) {
    EXPECT_EQ(pathEntries(u";a;;b;"), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_TRUE(pathEntries(u";;").empty());
    EXPECT_TRUE(pathHasEntry(u"x;c:\\t\\BIN", B));
    EXPECT_FALSE(pathHasEntry(u"C:\\T\\bin\\", B));
    EXPECT_FALSE(pathHasEntry(u" C:\\T\\bin", B));
    struct Case {
        std::u16string path, without;
    } cases[] = {
        {u"A;;c:\\t\\Bin;C", u"A;C;"}, {u"A;D", u"A;D;"}, {B, u""}, {B + u";A", u"A;"},
        {u";" + B + u";;", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pathWithout(c.path, B), c.without) << platform::toUtf8(c.path);
}

class EnvironmentTest : public test::SetupFixture {
protected:
    EnvironmentTest() {
        state.installDir = u"C:\\T";
        state.nlsDir = u"C:\\T\\nlsdata";
        state.mesgDir = u"C:\\T\\mesg";
    }

    // getString reports absence with marker texts; they become nullopt here, so an expected empty
    // string cannot be met by a missing value.
    static Text read(const std::u16string &key, const std::u16string &name, uint32_t *type = nullptr) {
        platform::HKEY root = key == USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        std::string v = getString(root, key, name, type);
        if (v == "<missing>" || v == "<no key>")
            return std::nullopt;
        return platform::toUtf16(v);
    }
    // An empty optional writes nothing and so leaves the value missing, while u"" stores an empty
    // string.
    static void write(const std::u16string &key, const std::u16string &name, const Text &value,
                      uint32_t type = platform::REG_SZ) {
        if (value)
            setString(key == USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, key, name, *value, type);
    }
    // A machine of its own for one case of a table: an empty registry and a new state.
    struct Fresh {
        explicit Fresh(EnvironmentTest &t) : test(t) {
            test.state = SetupState();
            test.state.installDir = u"C:\\T";
            test.state.nlsDir = u"C:\\T\\nlsdata";
            test.state.mesgDir = u"C:\\T\\mesg";
        }
        EnvironmentTest &test;
        testsupport::TempRegistry registry;
    };

    // The install's environment steps in the driver's order.
    void install(bool jvmLoads) {
        state.jvmFound = jvmLoads;
        state.javaDir = jvmLoads ? u"" : J;
        // The Java steps come first, so on a machine without PATH it is their default that gets
        // written; the later steps then find a PATH that exists.
        if (!jvmLoads) {
            addJavaToUserPath(state);
            addJavaToSystemPath(state);
        }
        // System before user: the user's step must see the flags that this one raises.
        setSystemEnvironment(state, B);
        setUserPath(state, B);
    }
};

// For a missing system PATH with Java from the registry, addJavaToSystemPath stores ";" and the
// Windows directories, then appends ";" and J. setSystemEnvironment puts B and ";" in front, which
// gives the double ";" after B. In the user's default B is already present, so it stays behind the
// Windows directories.
TEST_F(EnvironmentTest, PathAtInstall) {
    const std::u16string WS = u"C:\\Windows;C:\\Windows\\system32";
    struct Case {
        const char *what;
        bool jvmLoads;
        Text user, system;
        std::u16string userAfter, systemAfter;
    } cases[] = {
        {"no PATH, runtime loads", true, {}, {}, WS + u";C:\\T\\bin", B + u";" + WS},
        {"no PATH, runtime from the registry",
         false,
         {},
         {},
         WS + u";C:\\T\\bin;" + J,
         B + u";;" + WS + u";" + J},
        {"empty PATH", true, u"", u"", B + u";", B + u";"},
        {"empty PATH, runtime from the registry", false, u"", u"", B + u";;" + J, B + u";;" + J},
        {"B in another case", true, u"X;c:\\t\\BIN", u"c:\\t\\bin", u"X;c:\\t\\BIN", u"c:\\t\\bin"},
        {"B with a trailing backslash", true, u"C:\\T\\bin\\", u"Y", B + u";C:\\T\\bin\\", B + u";Y"},
        {"J without its backslash", false, u"C:\\J;" + B, u"C:\\J\\;" + B, u"C:\\J;" + B + u";" + J,
         u"C:\\J\\;" + B},
    };
    for (const auto &c : cases) {
        Fresh run(*this);
        write(USER, u"PATH", c.user);
        write(SYSTEM, u"PATH", c.system);
        install(c.jvmLoads);
        EXPECT_EQ(read(USER, u"PATH"), c.userAfter) << c.what;
        EXPECT_EQ(read(SYSTEM, u"PATH"), c.systemAfter) << c.what;
        // A second install over the first changes no PATH.
        state.systemNlsFound = state.systemMesgFound = state.userNlsFound = state.userMesgFound = false;
        // Each directory is now an entry in exactly the form that is searched for, so neither is
        // added again, even where the first run added J beside C:\J.
        install(c.jvmLoads);
        EXPECT_EQ(read(USER, u"PATH"), c.userAfter) << c.what << ", again";
        EXPECT_EQ(read(SYSTEM, u"PATH"), c.systemAfter) << c.what << ", again";
    }
}

// With a value in the user's environment only, the system still gets its own, because its step
// runs before the user's flag is raised. With one in the system only, the flag is already up when
// the user's step runs, and the user gets none.
TEST_F(EnvironmentTest, DirectoryVariablesGoWhereNeitherLocationHadThem) {
    struct Case {
        const char *what;
        Text systemBefore, userBefore;
        Text systemAfter, userAfter;
    } cases[] = {
        {"in neither", {}, {}, u"C:\\T\\nlsdata", u"C:\\T\\nlsdata"},
        {"in the system only", u"S", {}, u"S", {}},
        {"in the user's only", {}, u"U", u"C:\\T\\nlsdata", u"U"},
        {"in both", u"S", u"U", u"S", u"U"},
    };
    for (const auto &c : cases) {
        Fresh run(*this);
        write(SYSTEM, u"TVX_NLS33", c.systemBefore);
        write(USER, u"TVX_NLS33", c.userBefore);
        // Set in every round for the user alone, so the second directory variable is checked
        // independently of the first.
        write(USER, u"TVX_XML_MESG", u"M");
        write(USER, u"VeltoHome", u"old");
        install(true);
        EXPECT_EQ(read(SYSTEM, u"TVX_NLS33"), c.systemAfter) << c.what;
        EXPECT_EQ(read(USER, u"TVX_NLS33"), c.userAfter) << c.what;
        EXPECT_EQ(read(SYSTEM, u"TVX_XML_MESG"), u"C:\\T\\mesg") << c.what;
        EXPECT_EQ(read(USER, u"TVX_XML_MESG"), u"M") << c.what;
        EXPECT_EQ(read(SYSTEM, u"VeltoHome"), u"C:\\T") << c.what;
        EXPECT_EQ(read(USER, u"VeltoHome"), u"C:\\T") << c.what;
    }
    // Without the setup information file's sections the directories are empty, and so are the
    // variables written.
    Fresh run(*this);
    state.nlsDir.clear();
    install(true);
    EXPECT_EQ(read(SYSTEM, u"TVX_NLS33"), u"");
}

TEST_F(EnvironmentTest, APathOfAnyLengthKeepsItsEntriesAndType) {
    std::u16string longPath;
    // Each piece is 21 characters long, so the loop ends after 72 pieces with 1512 characters. The
    // letter follows the current length, which makes neighbouring entries differ.
    while (longPath.size() < 1500)
        longPath += u"%SystemRoot%\\folder" + std::u16string(1, char16_t(u'a' + longPath.size() % 26)) + u";";
    // Windows expands %SystemRoot% only in a value of type REG_EXPAND_SZ, so a rewrite as REG_SZ
    // would break these entries.
    write(SYSTEM, u"PATH", longPath, platform::REG_EXPAND_SZ);
    write(USER, u"PATH", u"A", platform::REG_EXPAND_SZ);
    install(false);
    uint32_t type = 0;
    // longPath ends in ";" itself, so the install leaves two in a row before J.
    EXPECT_EQ(read(SYSTEM, u"PATH", &type), B + u";" + longPath + u";" + J);
    EXPECT_EQ(type, platform::REG_EXPAND_SZ);
    EXPECT_EQ(read(USER, u"PATH", &type), B + u";A;" + J);
    EXPECT_EQ(type, platform::REG_EXPAND_SZ);

    removeEnvironment(state, USER_ENVIRONMENT, B);
    removeEnvironment(state, SYSTEM_ENVIRONMENT, B);
    // Removal rebuilds PATH from its entries, so B is gone and the double ";" before J has become
    // a single one.
    EXPECT_EQ(read(SYSTEM, u"PATH", &type), longPath + J + u";");
    EXPECT_EQ(type, platform::REG_EXPAND_SZ);
    EXPECT_EQ(read(USER, u"PATH"), u"A;" + J + u";") << "the Java entry stays";
}

TEST_F(EnvironmentTest, APathThatIsNoStringIsNeverReplaced) {
    store::Registry(HKEY_CURRENT_USER, USER).setLongValue(u"PATH", 7);
    // Succeeds, since the number was stored under the user's key only.
    setSystemEnvironment(state, B);
    try {
        setUserPath(state, B);
        FAIL() << "nothing thrown";
    } catch (const SetupException &e) {
        EXPECT_EQ(e.getCode(), ENVIRONMENT_UNREADABLE);
    }
    EXPECT_EQ(store::Registry(HKEY_CURRENT_USER, USER).readLong(u"PATH"), 7);
    // At removal it is left alone and the other values still go.
    removeEnvironment(state, USER_ENVIRONMENT, B);
    EXPECT_EQ(store::Registry(HKEY_CURRENT_USER, USER).readLong(u"PATH"), 7);
    // An unreadable PATH is skipped silently; only a failed write is reported as a problem.
    EXPECT_TRUE(state.problems.empty());
}

// A PATH of ";" has no entries and is left as it is, and a missing one is not created. The first
// directory variable goes although its case differs from the state's, while the second names
// another directory and stays.
TEST_F(EnvironmentTest, PathAndVariablesAtRemoval) {
    struct Case {
        Text path, after;
    } cases[] = {
        {u"A;;c:\\t\\BIN;C", u"A;C;"}, {u"A;D", u"A;D;"}, {B, u""}, {u"", u""}, {u";", u";"}, {{}, {}},
    };
    for (const auto &c : cases) {
        Fresh run(*this);
        write(USER, u"PATH", c.path);
        write(USER, u"TVX_NLS33", u"c:\\t\\NLSDATA");
        write(USER, u"TVX_XML_MESG", u"C:\\Other\\mesg");
        write(USER, u"VeltoHome", u"C:\\T");
        removeEnvironment(state, USER_ENVIRONMENT, B);
        EXPECT_EQ(read(USER, u"PATH"), c.after);
        EXPECT_EQ(read(USER, u"TVX_NLS33"), std::nullopt);
        EXPECT_EQ(read(USER, u"TVX_XML_MESG"), u"C:\\Other\\mesg");
        EXPECT_EQ(read(USER, u"VeltoHome"), std::nullopt);
        // Nothing left to take: nothing fails.
        removeEnvironment(state, USER_ENVIRONMENT, B);
        EXPECT_TRUE(state.problems.empty());
    }
}

TEST_F(EnvironmentTest, APathThatCannotBeWrittenAtRemovalKeepsItsEntries) {
    write(SYSTEM, u"PATH", u"A;" + B);
    write(SYSTEM, u"VeltoHome", u"C:\\T");
    // Set up after both values are written, so that only the removal's write of PATH fails.
    failOn("UPDATE", "vals", u"PATH");
    removeEnvironment(state, SYSTEM_ENVIRONMENT, B);
    EXPECT_EQ(read(SYSTEM, u"PATH"), u"A;" + B);
    EXPECT_EQ(read(SYSTEM, u"VeltoHome"), std::nullopt) << "the other steps still ran";
    // Stops the test when the count is wrong, so the index below stays in range. The two directory
    // variables are missing here and add no problem of their own.
    ASSERT_EQ(state.problems.size(), 1u);
    EXPECT_NE(state.problems[0].find(u"PATH"), std::u16string::npos);
}

} // namespace
