// The fixture of the installer's tests: a sandbox machine, a setup state with a Java probe the test
// answers, message boxes answered from a list and recorded, and small registry helpers.
#pragma once

#include "installer/SetupState.h"
#include "platform/Text.h"
#include "platform/WinShell.h"
#include "store/registry/Registry.h"
#include "tests/support/Process.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <string>
#include <vector>

namespace installer::test {

class FakeJavaProbe : public platform::JavaProbe {
public:
    bool loads = false;
    int calls = 0;
    bool loadJvm() override {
        ++calls;
        return loads;
    }
};

// One message box as it was shown.
struct ShownBox {
    std::string text;
    std::string caption;
    unsigned type;
};

class SetupFixture : public ::testing::Test {
protected:
    SetupFixture() {
        state.javaProbe = &probe;
        previous_ = platform::setMessageBoxHandler(
            [this](std::u16string_view text, std::u16string_view caption, unsigned type) {
                boxes.push_back({platform::toUtf8(text), platform::toUtf8(caption), type});
                if (answers.empty())
                    return type == platform::MB_OKCANCEL ? platform::IDCANCEL : platform::IDOK;
                int answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    ~SetupFixture() override { platform::setMessageBoxHandler(std::move(previous_)); }

    // The installation directory used by most tests, made on the drive, and set in the state.
    std::filesystem::path
    useInstallDir(const std::string &windowsPath = "C:\\Program Files\\Tarvex\\Client") {
        state.installDir = platform::toUtf16(windowsPath);
        std::filesystem::path host = machine.host(windowsPath);
        std::filesystem::create_directories(host);
        return host;
    }

    // Writes velto.inf into the setup folder and opens it as the install does.
    void useInf(const std::string &text) {
        testsupport::writeFile(machine.setupDir() / "velto.inf", text);
        ASSERT_TRUE(state.inf.open(u"velto.inf"));
    }

    static void setString(platform::HKEY root, const std::u16string &key, const std::u16string &name,
                          const std::u16string &value, uint32_t type = platform::REG_SZ) {
        store::Registry(root, key).writeString(name, value, type);
    }
    // The value's text, or "<missing>"; its type too when asked.
    static std::string getString(platform::HKEY root, const std::u16string &key, const std::u16string &name,
                                 uint32_t *type = nullptr) {
        platform::HKEY h;
        if (platform::regOpenKey(root, key, &h) != platform::ERROR_SUCCESS)
            return "<no key>";
        store::Registry r(root, key);
        platform::regCloseKey(h);
        std::u16string value;
        if (!r.readString(name, value, type))
            return "<missing>";
        return platform::toUtf8(value);
    }
    static bool keyExists(platform::HKEY root, const std::u16string &key) {
        platform::HKEY h;
        if (platform::regOpenKey(root, key, &h) != platform::ERROR_SUCCESS)
            return false;
        platform::regCloseKey(h);
        return true;
    }
    // tvx-reg's dump of a key, "" when it does not exist.
    static std::string dump(const std::string &key) {
        return testsupport::runProgram(testsupport::toolPath("tvx-reg"), {"dump", key}).output;
    }

    // Makes every DELETE, UPDATE or INSERT (operation) of a key or value (table "keys" or "vals")
    // with this name fail, as missing access rights would.
    void failOn(const char *operation, const char *table, const std::u16string &name) {
        std::string hex;
        for (char16_t c : name) {
            char b[8];
            std::snprintf(b, sizeof b, "%02X%02X", c & 0xFF, c >> 8);
            hex += b;
        }
        // A first registry call makes the file and its tables.
        store::Registry(platform::HKEY_CURRENT_USER, u"Environment");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(machine.registry().path().c_str(), &db), SQLITE_OK);
        const char *row = std::string(operation) == "INSERT" ? "new" : "old";
        std::string sql = std::string("CREATE TRIGGER fail_") + operation + table + hex + " BEFORE " +
                          operation + " ON " + table + " WHEN " + row + ".name = X'" + hex +
                          "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    testsupport::TempMachine machine;
    // Setup runs in its setup folder.
    testsupport::ScopedCurrentPath inSetup{machine.setupDir()};
    FakeJavaProbe probe;
    SetupState state;
    std::deque<int> answers;
    std::vector<ShownBox> boxes;

private:
    platform::MessageBoxHandler previous_;
};

} // namespace installer::test
