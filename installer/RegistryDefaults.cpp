// Registry defaults, the depth-first deletion of the settings tree, and the removal of cached
// files and the log.
#include "installer/RegistryDefaults.h"

#include "installer/InfFile.h"
#include "installer/SetupFiles.h"
#include "installer/SetupText.h"
#include "platform/Text.h"
#include "store/registry/Registry.h"

#include <set>

namespace installer {

using platform::HKEY_LOCAL_MACHINE;
using platform::toUtf16;
using store::Registry;
using store::RegistryException;

namespace {

const std::u16string ROOT(store::REGISTRY_ROOT);

Registry settings(std::u16string_view below = {}) {
    return Registry(HKEY_LOCAL_MACHINE, below.empty() ? ROOT : ROOT + u"\\" + std::u16string(below));
}

std::u16string hostText(std::u16string_view windowsPath) {
    return toUtf16(hostPathOf(windowsPath));
}

// Key paths compared as the registry compares names.
struct Caseless {
    bool operator()(const std::u16string &a, const std::u16string &b) const {
        std::u16string x = a, y = b;
        for (auto *s : {&x, &y})
            for (char16_t &c : *s)
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c - u'A' + u'a');
        return x < y;
    }
};
using KeySet = std::set<std::u16string, Caseless>;

// The first sub-key of key that has not been given up on; false when there is none.
bool firstSubKey(const Registry &key, const std::u16string &path, const KeySet &givenUp,
                 std::u16string &name) {
    for (uint32_t i = 0;; ++i) {
        try {
            key.enumKey(i, name);
        } catch (const RegistryException &) {
            return false;
        }
        if (!givenUp.count(path + u"\\" + name))
            return true;
    }
}

// Deletes every value of key that can be deleted.
void deleteValues(Registry &key) {
    std::u16string name;
    for (uint32_t i = 0;;) {
        uint32_t size = 0;
        try {
            key.enumValue(i, name, nullptr, size);
        } catch (const RegistryException &) {
            return;
        }
        try {
            key.deleteValue(name);
        } catch (const RegistryException &) {
            ++i; // stays: the next value is at the next index
        }
    }
}

} // namespace

void writeInstallPath(SetupState &state) {
    settings().setStringValue(u"path", hostText(state.installDir) + u"/");
}

void writeNetworkDefaults(SetupState &) {
    settings(u"Network").setLongValue(u"forceOffline", 0);
}

void writeLogDefaults(SetupState &state) {
    Registry log = settings(u"Log");
    log.setStringValue(u"filename", hostText(state.installDir + u"\\LOG\\velto.htm"));
    log.setLongValue(u"level", 6);
}

void writeClasspath(SetupState &state) {
    settings(u"JNIConnector");
    addClasspathEntries(state, "[CLASSPATH.VELTO]");
}

void addClasspathEntries(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        const std::u16string path = hostText(state.installDir + u"\\" + splitEntry(entry, true).second);
        Registry key = settings(u"JNIConnector");
        std::u16string value;
        bool readable = false;
        try {
            readable = key.readString(u"classpath", value);
        } catch (const RegistryException &) {
            // An unreadable classpath counts as none and is written anew.
        }
        if (!readable) {
            value = path + u";";
        } else {
            for (const std::u16string &part : splitFields(value, u";"))
                if (sameText(part, path))
                    return;
            value += path + u";";
        }
        key.setStringValue(u"classpath", value);
    });
}

void deleteSettingsTree(SetupState &) {
    KeySet givenUp;
    for (;;) {
        std::u16string cursor = ROOT;
        Registry key;
        try {
            key.open(HKEY_LOCAL_MACHINE, cursor, true);
        } catch (const RegistryException &) {
            break;
        }
        std::u16string name;
        if (!firstSubKey(key, cursor, givenUp, name))
            break;
        bool descended = false;
        bool openFailed = false;
        // Down the first sub-keys until a key has none left.
        while (firstSubKey(key, cursor, givenUp, name)) {
            try {
                key.deleteKey(name);
                continue;
            } catch (const RegistryException &) {
                // Not deletable yet: its own sub-keys go first, below.
            }
            cursor += u"\\" + name;
            try {
                key.open(HKEY_LOCAL_MACHINE, cursor, true);
            } catch (const RegistryException &) {
                openFailed = true;
                break;
            }
            descended = true;
            // A key whose deletion failed although it has no sub-keys will fail again: give up
            // on it, so that the next pass does not come back to it.
            std::u16string any;
            try {
                key.enumKey(0, any);
            } catch (const RegistryException &) {
                givenUp.insert(cursor);
            }
        }
        if (openFailed)
            break;
        deleteValues(key);
        // A key left with only given-up sub-keys can never be deleted either.
        std::u16string any;
        if (descended && !givenUp.count(cursor)) {
            try {
                key.enumKey(0, any);
                givenUp.insert(cursor);
            } catch (const RegistryException &) {
                // No sub-key is left: the next pass deletes the key itself.
            }
        }
    }
    Registry(HKEY_LOCAL_MACHINE, u"Software\\Tarvex").deleteKey(u"Xforms");
}

void removeCachedFiles(SetupState &state) {
    const std::u16string store = state.installDir + u"\\store";
    Registry mapping = settings(u"FileMapping");
    std::u16string name;
    for (uint32_t i = 0;; ++i) {
        std::u16string source;
        try {
            mapping.enumKey(i, name);
            settings(u"FileMapping\\" + name).getStringValue(u"source", source);
        } catch (const RegistryException &) {
            return;
        }
        deleteFileInside(source, store);
    }
}

void deleteLogFile(SetupState &state) {
    const std::u16string folder = state.installDir + u"\\LOG";
    std::u16string filename;
    try {
        settings(u"Log").getStringValue(u"filename", filename);
    } catch (const RegistryException &) {
        return; // no log was configured: nothing to delete, and the removal goes on
    }
    deleteFileInside(filename, folder);
    // The log's XML companion is part of the log.
    deleteFileInside(filename + u".xml", folder);
}

void removeInstallDir(SetupState &) {
    Registry(HKEY_LOCAL_MACHINE, std::u16string(PRODUCT_KEY)).deleteValue(INSTALL_DIR_VALUE);
}

} // namespace installer
