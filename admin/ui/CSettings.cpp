// The settings pages over the registry helpers, the XDG autostart entry that starts the admin
// program at login, and the removal of every locally kept document.
#include "admin/ui/CSettings.h"

#include "admin/base/CKovaApp.h"
#include "admin/base/RegistryText.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "store/registry/InstallPath.h"
#include "store/registry/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace admin {

namespace {

// Moves settings between the registry and the page members, and carries out the two actions that
// reach beyond it: the login entry and the deletion of local files. Showing a page for the first
// time runs its OnInitDialog, which fills the members and keeps a copy of them; OnOK compares
// against that copy and writes only the differences. The login entry is a file, so its state is
// whether that file exists. Deleting local files empties four registry lists and then the store
// folder, entry by entry, stopping quietly at a failure.
const std::u16string ROOT(store::REGISTRY_ROOT);
// This and the paths below are built from ROOT, so ROOT must stay defined above them: constants at
// namespace scope in one source file are initialised in the order of their definitions.
const std::u16string NETWORK = ROOT + u"\\Network";
const std::u16string SYNC = ROOT + u"\\Sync";
const std::u16string PUSH = ROOT + u"\\Push";
const std::u16string LOG = ROOT + u"\\Log";

// Any non-zero number counts as true. A stored 2 is shown as set and stays 2 until the user
// changes the flag, because OnOK compares flags and not the stored numbers.
bool readFlag(const std::u16string &path, const std::u16string &name, bool defaultValue) {
    return CKovaApp::getRegistryDword(path, name, defaultValue ? 1 : 0) != 0;
}

void writeFlag(const std::u16string &path, const std::u16string &name, bool value) {
    CKovaApp::setRegistryDword(path, name, value ? 1 : 0);
}

// The casts to and from uint32_t keep the bits, so a negative choice survives the round trip: -1
// is stored as 0xFFFFFFFF and read back as -1. The number is not checked against the options, so
// the page may hold one that selects none.
int32_t readChoice(const std::u16string &path, const std::u16string &name, int32_t defaultValue) {
    return static_cast<int32_t>(CKovaApp::getRegistryDword(path, name, static_cast<uint32_t>(defaultValue)));
}

void writeChoice(const std::u16string &path, const std::u16string &name, int32_t value) {
    CKovaApp::setRegistryDword(path, name, static_cast<uint32_t>(value));
}

// ---- start on login

std::optional<std::string> ownExecutable() {
    // The link names the running program's file on Linux. The overload with an error code is used
    // so that an unreadable link gives no entry instead of an exception.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path.string();
}

} // namespace

// Works in two passes that must stay in this order: the first quotes the path for the command
// line, the second escapes the result as a desktop-entry string. A $ in the path becomes \$ and
// then \\$ in the file; a backslash becomes two and then four. A % is doubled in the first pass
// and left alone by the second.
std::optional<std::string> CSettings_General::startOnLoginEntry(const std::string &program) {
    std::string quoted = "\"";
    for (char c : program) {
        // A line break would end the Exec line and turn the rest of the path into further lines of
        // the entry, so such a path is refused and not escaped.
        if (c == '\n' || c == '\r' || c == '\0')
            return std::nullopt;
        // Inside the quotes of Exec these four are escaped; "%" starts a field code.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The value is a desktop-entry string, whose own escape character is the backslash as well.
    std::string exec;
    for (char c : quoted)
        exec += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The /h stands outside the quotes, so the program receives it as a separate argument and not
    // as part of its path.
    return "[Desktop Entry]\nType=Application\nName=Tarvex Brevanta\nComment=Tarvex Brevanta\nExec=" + exec +
           " /h\nTerminal=false\n";
}

namespace {

// Writes text as the file at path unless a file is already there; the file appears whole or not at all.
void createExclusively(const std::string &path, const std::string &text) {
    std::filesystem::path target(path);
    std::error_code error;
    // The error is not looked at here: if the folder could not be made, creating the temporary
    // file in it fails and the function returns there.
    std::filesystem::create_directories(target.parent_path(), error);
    // The temporary file lies in the target's own folder because a hard link cannot cross file
    // systems.
    std::string temp = (target.parent_path() / ".tarvex-autostart-XXXXXX").string();
    // mkostemp replaces the X characters inside temp itself, so from here on temp holds the real
    // name that link and unlink need.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    // mkostemp creates the file for its owner only; fchmod gives it 0644 whatever the umask is. A
    // short write counts as a failure, so a cut-off entry is never linked into place.
    bool written =
        fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that it runs even after a failed write, and its own error also
    // prevents the link.
    written = close(fd) == 0 && written;
    // link never replaces an existing entry, unlike rename.
    if (written)
        link(temp.c_str(), path.c_str());
    // Runs on success and on failure. After a successful link the file keeps its other name, so
    // only the temporary name goes.
    unlink(temp.c_str());
}

// ---- delete files

bool isDirectory(const std::string &path) {
    // stat follows symbolic links, so a store folder that is a link to a directory counts as one.
    // The entries inside the store are examined without following.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads errno itself, so it has to be called before anything else can overwrite the error of the
// call that failed.
[[noreturn]] void failRemoving(const std::string &name) {
    throw std::system_error(errno, std::generic_category(), "cannot remove " + name);
}

// Removes every entry of the open folder, sub-folders with their contents. Entries are examined and
// removed relative to the folder and never through a symbolic link: a link is removed itself.
void emptyFolder(int folder) {
    // All names are collected before anything is removed, because it is unspecified how readdir
    // treats entries that change while it runs. It also closes the directory stream before the
    // recursion, so each level keeps only one descriptor open.
    std::vector<std::string> names;
    {
        // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and
        // folder stays usable for the calls below. The duplicate shares the read position, which
        // means that folder must not have been read from before.
        int copy = dup(folder);
        DIR *dir = copy < 0 ? nullptr : fdopendir(copy);
        if (!dir) {
            if (copy >= 0)
                close(copy);
            failRemoving(".");
        }
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    for (const auto &name : names) {
        struct stat info {};
        // Without AT_SYMLINK_NOFOLLOW a link to a directory would look like a directory and be
        // descended into. This way it takes the plain unlinkat branch and its target is left
        // alone.
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            failRemoving(name);
        if (S_ISDIR(info.st_mode)) {
            // The entry may have changed since it was examined; O_NOFOLLOW makes the open fail if
            // it is a link by now, so the recursion cannot leave the store.
            platform::UniqueFd sub(
                openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid())
                failRemoving(name);
            emptyFolder(sub.get());
            // AT_REMOVEDIR works only on an empty directory, so the recursion has to come first.
            if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                failRemoving(name);
        } else if (unlinkat(folder, name.c_str(), 0) != 0) {
            failRemoving(name);
        }
    }
}

// Removes the first entry (named by first) until none is left, or until one cannot be removed (it
// would come first again); a registry failure ends the loop.
template <class First, class Remove> void drain(First first, Remove remove) {
    // An empty optional equals no name, so the first entry is never mistaken for a repeat. With
    // entries a and b the loop removes a, then b, and ends when first throws. If a is still there
    // after its removal, it comes up again, equals last and ends the loop.
    std::optional<std::u16string> last;
    for (;;) {
        std::u16string name;
        try {
            first(name);
            if (last == name)
                return;
            remove(name);
        } catch (const store::RegistryException &) {
            return;
        }
        last = name;
    }
}

// Deletes every sub-key and value of a key, which stays.
void emptyKey(const std::u16string &path) {
    store::Registry key(platform::HKEY_LOCAL_MACHINE, path, true);
    // The index stays 0 because each removal makes the next sub-key the first one; counting up
    // would skip entries. Each sub-key is emptied by recursion before it is deleted.
    drain([&](std::u16string &name) { key.enumKey(0, name); },
          [&](const std::u16string &name) {
              emptyKey(path + u"\\" + name);
              key.deleteKey(name);
          });
    drain(
        [&](std::u16string &name) {
            // Only the name is wanted, so no data buffer is passed and the size is zero.
            uint32_t size = 0;
            key.enumValue(0, name, nullptr, size);
        },
        [&](const std::u16string &name) { key.deleteValue(name); });
}

} // namespace

// ---- General

std::string CSettings_General::startOnLoginPath() {
    // XDG_CONFIG_HOME counts only when absolute; otherwise HOME is tried with .config added. With
    // XDG_CONFIG_HOME unset and HOME=/home/u the folder is /home/u/.config. A relative or empty
    // value is treated like a missing one, so the result never depends on the current directory.
    std::string folder;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (config && config[0] == '/')
        folder = config;
    else if (home && home[0] == '/')
        folder = std::string(home) + "/.config";
    else
        return "";
    return folder + "/autostart/Tarvex Brevanta.desktop";
}

bool CSettings_General::setStartOnLogin(bool query, bool create) {
    std::string path = startOnLoginPath();
    if (path.empty())
        return false;
    struct stat info {};
    // lstat sees the entry itself, so a link whose target is missing still counts as existing.
    // That agrees with link, which would not replace it either.
    bool exists = lstat(path.c_str(), &info) == 0;
    if (query)
        return exists;
    if (!create) {
        unlink(path.c_str());
    } else if (!exists) {
        auto program = ownExecutable();
        std::optional<std::string> entry = program ? startOnLoginEntry(*program) : std::nullopt;
        if (entry)
            createExclusively(path, *entry);
    }
    // After a create or delete the result is false whatever happened; to learn the outcome, call
    // again with query set.
    return false;
}

void CSettings_General::OnInitDialog() {
    startOnLogin = setStartOnLogin(true, false);
    promptOnDelete = readFlag(ROOT, u"promptOnDelete", true);
    // Taken after all members are filled, since OnOK treats any difference from this copy as a
    // change by the user.
    read_ = {startOnLogin, promptOnDelete};
}

// Changes are measured from what OnInitDialog read, not from the registry as it is now. A value
// changed and changed back is not written, and another program's change to an untouched value
// survives.
void CSettings_General::OnOK() {
    if (startOnLogin != read_.startOnLogin)
        setStartOnLogin(false, startOnLogin);
    if (promptOnDelete != read_.promptOnDelete)
        writeFlag(ROOT, u"promptOnDelete", promptOnDelete);
}

// ---- Offline

void CSettings_Offline::OnInitDialog() {
    instanceReadOnly = readFlag(ROOT, u"instanceReadOnly", false);
    // This flag lives under the Network key while the page's other values lie directly under ROOT;
    // OnOK has to write it to the same place.
    repostOnResume = readFlag(NETWORK, u"repostOnResume", true);
    xadBackgroundDownload = readFlag(ROOT, u"xadBackgroundDownload", false);
    xadIgnoreVersion = readFlag(ROOT, u"xadIgnoreVersion", false);
    postMode = readChoice(ROOT, u"postMode", 1);
    read_ = {instanceReadOnly, repostOnResume, xadBackgroundDownload, xadIgnoreVersion, postMode};
}

void CSettings_Offline::OnOK() {
    if (instanceReadOnly != read_.instanceReadOnly)
        writeFlag(ROOT, u"instanceReadOnly", instanceReadOnly);
    if (repostOnResume != read_.repostOnResume)
        writeFlag(NETWORK, u"repostOnResume", repostOnResume);
    if (xadBackgroundDownload != read_.xadBackgroundDownload)
        writeFlag(ROOT, u"xadBackgroundDownload", xadBackgroundDownload);
    if (xadIgnoreVersion != read_.xadIgnoreVersion)
        writeFlag(ROOT, u"xadIgnoreVersion", xadIgnoreVersion);
    if (postMode != read_.postMode)
        writeChoice(ROOT, u"postMode", postMode);
}

void CSettings_Offline::OnDeleteFiles() {
    const std::u16string caption = u"Delete Local Files";
    if (prompt_.messageBox(u"Are you sure you want to delete all local files?", caption,
                           UserPrompt::Buttons::YES_NO,
                           UserPrompt::Icon::QUESTION) != UserPrompt::Answer::YES)
        return;
    // Without an absolute install folder the store would be looked for relative to wherever the
    // program happens to run; nothing is deleted unless the store folder is really there.
    std::string install;
    // getInstallPath reports a missing install folder by throwing. Catching that here sends the
    // case to the same refusal as a relative path.
    try {
        install = platform::toUtf8(store::getInstallPath(true));
    } catch (const store::Exception &) {
        // No install folder recorded: install stays empty and nothing is deleted below.
    }
    // The name is appended without a separator, so install has to end in a slash by now: /opt/x/
    // gives /opt/x/store.
    const std::string folder = install + "store";
    if (install.empty() || install[0] != '/' || !isDirectory(folder)) {
        prompt_.messageBox(
            u"Cannot delete the local files: the install folder is not an absolute path with a "
            u"store folder.",
            caption, UserPrompt::Buttons::OK, UserPrompt::Icon::ERROR);
        return;
    }
    // The registry lists are emptied before the store, so a file system failure comes after the
    // registry part has run. The four keys themselves and the store folder stay, only their
    // contents go.
    try {
        for (const char16_t *list : {u"AppList", u"DeployList", u"FileMapping", u"PostList"})
            emptyKey(ROOT + u"\\" + list);
        // The folder is opened once and everything is removed relative to this descriptor, so
        // renaming a folder on the path meanwhile does not redirect the deletion.
        platform::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            failRemoving(folder);
        emptyFolder(fd.get());
    } catch (const store::Exception &) {
        // What was deleted stays deleted; the rest is left as it was.
    } catch (const std::system_error &) {
        // Likewise when a file system call fails: what was deleted stays deleted.
    }
    // Also runs after a failure part-way, because some entries may be gone and the caller's lists
    // out of date. It is not reached when the user declines or the folder is refused.
    if (afterDeleteFiles_)
        afterDeleteFiles_();
}

// ---- Sync

void CSettings_Sync::OnInitDialog() {
    disableSync = readFlag(SYNC, u"disableSync", false);
    readDisableSync_ = disableSync;
}

void CSettings_Sync::OnOK() {
    if (disableSync != readDisableSync_)
        writeFlag(SYNC, u"disableSync", disableSync);
}

// ---- Push

uint32_t CSettings_Push::intervalOf(const std::u16string &text) {
    // Reads the text leniently: blanks and a sign are skipped, and reading stops at the first
    // character that is not a digit. " 30" gives 30 and "12abc" gives 12, while "abc" leaves 0 and
    // ends up as 60.
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    int64_t value = 0;
    // The bound on value stops the loop once the number is too large, so a long row of digits
    // cannot overflow: for "99999" it stops at 9999, which the range check turns into 60. The
    // largest value that can arise is 1024 * 10 + 9 = 10249.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value <= 1024; ++i)
        value = value * 10 + (text[i] - u'0');
    if (negative || value < 10 || value > 1024)
        return 60;
    return static_cast<uint32_t>(value);
}

void CSettings_Push::OnInitDialog() {
    pushMode = readChoice(PUSH, u"pushMode", 1);
    pushServer = CKovaApp::getRegistryString(PUSH, u"pushServer", u"");
    // Shown as stored, without the range rule: a stored 5 appears as "5" and stays 5 unless the
    // user edits the text.
    reconnectInterval = decimalText(CKovaApp::getRegistryDword(PUSH, u"reconnectInterval", 60));
    read_ = {pushMode, pushServer, reconnectInterval};
    // Must follow the reading of pushMode; otherwise the server fields would keep their default,
    // enabled, even when push is stored as disabled.
    OnModeChanged();
}

void CSettings_Push::OnOK() {
    if (pushMode != read_.pushMode)
        writeChoice(PUSH, u"pushMode", pushMode);
    if (pushServer != read_.pushServer)
        CKovaApp::setRegistryString(PUSH, u"pushServer", pushServer);
    // The texts are compared, not the numbers. Changing "60" to "abc" counts as a change and
    // stores 60, while the member keeps the text as typed.
    if (reconnectInterval != read_.reconnectInterval)
        CKovaApp::setRegistryDword(PUSH, u"reconnectInterval", intervalOf(reconnectInterval));
}

// ---- Logging

void CSettings_Logging::OnInitDialog() {
    level = readChoice(LOG, u"level", 1);
    filename = CKovaApp::getRegistryString(LOG, u"filename", u"");
    read_ = {level, filename};
}

void CSettings_Logging::OnOK() {
    if (level != read_.level)
        writeChoice(LOG, u"level", level);
    if (filename != read_.filename)
        CKovaApp::setRegistryString(LOG, u"filename", filename);
}

void CSettings_Logging::OnBrowse(const std::u16string &folder, const std::u16string &file) {
    // An empty folder gives the file name alone, and testing for it first keeps back() from being
    // called on an empty string. A folder ending in a slash, such as "/", gets no second one.
    filename = folder.empty() || folder.back() == u'/' ? folder + file : folder + u"/" + file;
}

// ---- the sheet

CSettings::CSettings(UserPrompt &prompt, std::u16string caption, int firstPage,
                     std::function<void()> afterDeleteFiles)
    : caption(std::move(caption)),
      offline(prompt, std::move(afterDeleteFiles)), pages_{&general, &offline, &sync, &push, &logging},
      firstPage_(firstPage) {}

void CSettings::showPage(int index) {
    CSettingsPage &shown = page(index);
    // Values are read on the first visit only, so edits on a page survive switching to another tab
    // and back. page() checks the index and throws for a bad one before anything has changed.
    if (!shown.shown) {
        shown.shown = true;
        shown.OnInitDialog();
    }
    active_ = index;
}

void CSettings::OnOK() {
    // A page that was never shown still holds built-in defaults in its members and its copy, which
    // say nothing about the registry, so it is passed over.
    for (CSettingsPage *each : pages_)
        if (each->shown)
            each->OnOK();
}

} // namespace admin
