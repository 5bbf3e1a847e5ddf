// Sections of the setup information file, directories, copies and deletions, the removal command.
#include "installer/SetupFiles.h"

#include "installer/JavaCheck.h"
#include "installer/SetupException.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "store/base/Exception.h"
#include "store/io/FileStream.h"
#include "store/registry/Registry.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace installer {

namespace fs = std::filesystem;
using platform::toUtf16;
using platform::toUtf8;

namespace {

// Largest piece read and written at once.
constexpr uint32_t COPY_BUFFER = 1000000;

// Whether path lies in base or below it, component by component.
bool within(const fs::path &path, const fs::path &base) {
    auto p = path.begin();
    // Comparing whole components keeps "/a/bc" out of "/a/b", which a comparison of the leading
    // characters would let in. A path that ends before the base does is not inside.
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty())
            continue; // the empty last component of a trailing "/"
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

// Follows the links in the part of the path that exists and works out "." and ".." in the rest, so
// that two results can be compared by their components.
std::optional<fs::path> resolved(const std::string &host) {
    std::error_code error;
    fs::path p = fs::weakly_canonical(fs::absolute(host, error), error);
    if (error)
        return std::nullopt;
    return p;
}

} // namespace

std::string hostPathOf(std::u16string_view windowsPath) {
    std::optional<std::string> host = platform::hostPath(windowsPath);
    if (!host || host->empty())
        throw SetupException(PATH_NOT_MAPPED, windowsPath);
    return *host;
}

// Makes one level only, and answers false for a directory that is already there;
// createInfDirectories ignores the answer, so a reinstall goes on.
bool createDirectory(std::u16string_view path) {
    std::optional<std::string> host = platform::hostPath(path);
    return host && !host->empty() && ::mkdir(host->c_str(), 0755) == 0;
}

bool removeDirectory(std::u16string_view path) {
    std::optional<std::string> host = platform::hostPath(path);
    return host && !host->empty() && ::rmdir(host->c_str()) == 0;
}

bool deleteFile(std::u16string_view path) {
    std::optional<std::string> host = platform::hostPath(path);
    return host && !host->empty() && ::unlink(host->c_str()) == 0;
}

// Only the parent is resolved and compared, and the last name is joined to it again at the end. A
// file "..\victim.txt" therefore fails by its real parent, while a link inside the folder is
// itself deleted, not what it points to.
bool deleteFileInside(std::u16string_view file, std::u16string_view folder) {
    std::optional<std::string> hostFile = platform::hostPath(file);
    std::optional<std::string> hostFolder = platform::hostPath(folder);
    if (!hostFile || !hostFolder || hostFile->empty() || hostFolder->empty() || (*hostFile)[0] != '/')
        return false;
    const fs::path name = fs::path(*hostFile).filename();
    if (name.empty() || name == "." || name == "..")
        return false;
    // The folder itself must be the folder, not a link to another one: whatever the records name,
    // the files deleted are those in the installation.
    std::string folderPath = *hostFolder;
    // lstat follows a link whose path ends in "/", so the slashes go first; a lone "/" stays.
    while (folderPath.size() > 1 && folderPath.back() == '/')
        folderPath.pop_back();
    struct stat folderStat {};
    if (::lstat(folderPath.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return false;
    std::optional<fs::path> parent = resolved(fs::path(*hostFile).parent_path().string());
    std::optional<fs::path> base = resolved(folderPath);
    if (!parent || !base || !within(*parent, *base))
        return false;
    return ::unlink((*parent / name).c_str()) == 0;
}

static std::string stageCopy(SetupState &state, const std::u16string &source,
                             const std::u16string &destination) {
    state.activity = u"Copying " + source + u" to " + destination;
    const std::string from = hostPathOf(source);
    const std::string to = hostPathOf(destination);

    store::FileStream in(store::FileStream::Mode::ReadOnly);
    in.setName(toUtf16(from));
    struct stat sourceStat {};
    if (::fstat(in.open(), &sourceStat) != 0)
        throw store::FileStreamException(store::FileStreamException::OPEN_FAILED, u"Failed to open a file");
    struct stat destinationStat {};
    // Device and inode reveal the same file under another spelling or through a link.
    if (::stat(to.c_str(), &destinationStat) == 0 && destinationStat.st_dev == sourceStat.st_dev &&
        destinationStat.st_ino == sourceStat.st_ino)
        throw SetupException(COPY_ONTO_ITSELF, destination);

    // In the same directory, so that the rename in commit stays on one file system and need not
    // copy.
    const std::string partial = to + ".veltoinst-" + std::to_string(::getpid());
    store::FileStream out;
    out.setName(toUtf16(partial));
    try {
        out.open();
        // A file of that name left by an earlier run that stopped is emptied first.
        if (::fchmod(out.truncate(), sourceStat.st_mode & 07777) != 0)
            throw store::FileStreamException(store::FileStreamException::WRITE_FAILED, u"Failed to write");
        const uint32_t size = in.size();
        // A source of 2,500,000 bytes gets a buffer of 1,000,000 and, if each read delivers all it
        // can, takes three rounds, the last of 500,000. An empty one gets no buffer and skips the
        // loop, leaving an empty copy.
        std::vector<char> buffer(std::min(size, COPY_BUFFER));
        uint32_t copied = 0;
        while (copied < size) {
            uint32_t count = uint32_t(buffer.size());
            in.read(buffer.data(), count);
            // Ends the loop when the source got shorter after its size was taken.
            if (count == 0)
                break;
            out.writeFully(buffer.data(), count);
            copied += count;
        }
        out.commit();
        out.close();
        in.close();
    } catch (...) {
        // StagedCopies::add has not recorded the copy yet, so the destructor does not know it and
        // it must be deleted here.
        out.close();
        ::unlink(partial.c_str());
        throw;
    }
    return partial;
}

void copyFile(SetupState &state, const std::u16string &source, const std::u16string &destination) {
    StagedCopies copy;
    copy.add(state, source, destination);
    copy.commit();
    copy.finish();
}

StagedCopies::~StagedCopies() {
    // Copies that commit did not put in place; what stood at their destinations is still there.
    for (const auto &[partial, destination] : staged_)
        ::unlink(partial.c_str());
    // Not finished: the files replaced come back, newest first, and new ones go.
    for (auto placed = placed_.rbegin(); placed != placed_.rend(); ++placed) {
        if (placed->backup.empty())
            ::unlink(placed->destination.c_str());
        else
            std::rename(placed->backup.c_str(), placed->destination.c_str());
    }
}

void StagedCopies::add(SetupState &state, const std::u16string &source, const std::u16string &destination) {
    const std::string to = hostPathOf(destination);
    std::string partial = stageCopy(state, source, destination);
    staged_.emplace_back(std::move(partial), to);
}

void StagedCopies::commit() {
    while (!staged_.empty()) {
        const auto &[partial, destination] = staged_.front();
        Placed placed{destination, {}};
        struct stat existing {};
        // lstat also finds a link whose target is gone, and the link itself is moved aside.
        if (::lstat(destination.c_str(), &existing) == 0) {
            placed.backup = destination + ".veltoinst-old-" + std::to_string(::getpid());
            if (std::rename(destination.c_str(), placed.backup.c_str()) != 0)
                throw store::FileStreamException(store::FileStreamException::WRITE_FAILED,
                                                 u"Failed to write");
        }
        if (std::rename(partial.c_str(), destination.c_str()) != 0) {
            // This file is not in placed_ yet, so the destructor would not bring it back.
            if (!placed.backup.empty())
                std::rename(placed.backup.c_str(), destination.c_str());
            throw store::FileStreamException(store::FileStreamException::WRITE_FAILED, u"Failed to write");
        }
        // Only now may the entry change lists: from here on the destructor must undo the rename
        // instead of deleting the staged copy. The erase comes last because partial and
        // destination refer to the entry.
        placed_.push_back(std::move(placed));
        staged_.erase(staged_.begin());
    }
}

// Ends the chance to undo: the backups go, and the emptied list leaves the destructor nothing to
// put back.
void StagedCopies::finish() {
    for (const Placed &placed : placed_)
        if (!placed.backup.empty())
            ::unlink(placed.backup.c_str());
    placed_.clear();
}

// Each entry overwrites the one before, so "First" and "Second" leave "Second".
void readInfSection(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) { state.projectName = toUtf16(entry); });
}

void createInfDirectories(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        createDirectory(state.installDir + u"\\" + toUtf16(entry));
    });
}

void copySectionFiles(SetupState &state, std::string_view header) {
    StagedCopies copies;
    stageSectionFiles(state, header, copies);
    copies.commit();
    copies.finish();
}

void stageSectionFiles(SetupState &state, std::string_view header, StagedCopies &copies) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        // With true, an entry without a second field throws INF_ENTRY_INCOMPLETE. The first field,
        // the source, is used as it stands; the second is taken below the installation directory.
        InfEntry e = splitEntry(entry, true);
        copies.add(state, e.first, state.installDir + u"\\" + e.second);
    });
}

void copyInfFiles(SetupState &state) {
    StagedCopies copies;
    copyInfFiles(state, copies);
    copies.finish();
}

void copyInfFiles(SetupState &state, StagedCopies &copies) {
    createInfDirectories(state, "[DIRECTORY.VELTO]");
    // Every file is copied beside its destination first: a copy that fails leaves each file of the
    // previous installation as it was.
    stageSectionFiles(state, "[ADD.VELTO]", copies);
    stageSectionFiles(state, "[UNinstall.VELTO]", copies);
    // The removal opens this copy in the installation directory to learn what to delete.
    copies.add(state, state.inf.path(), state.installDir + u"\\" + state.inf.path());
    copies.commit();
}

void readNlsSection(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        state.nlsDir = state.installDir + u"\\" + splitEntry(entry, false).second;
        // A default, which readMesgSection replaces if its section has an entry; that method must
        // therefore run after this one.
        state.mesgDir = state.installDir + u"\\mesg";
    });
}

void readMesgSection(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        state.mesgDir = state.installDir + u"\\" + splitEntry(entry, false).second;
    });
}

void writeUninstallString(SetupState &state) {
    store::Registry key(platform::HKEY_LOCAL_MACHINE, std::u16string(UNINSTALL_KEY));
    // The "/u" in the second field makes the next runSetup a removal. This overwrites the
    // package's command, from which storeInstallDir must have read the installation directory by
    // then.
    key.setStringValue(UNINSTALL_VALUE, state.binDir() + u"\\" + std::u16string(SETUP_PROGRAM) + u";/u;");
}

void runInfUninstall(SetupState &state) {
    // The setup package's own removal program; whether it ran, and how, does not change the removal.
    runAndWait(u"msinfhlp.exe ;uninstall; ;" + state.installDir + u"\\" + std::u16string(PRODUCT_DATA_FILE) +
               u";");
}

void deleteSectionFiles(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        // Takes the second field, the destination that stageSectionFiles used. A file that is
        // already gone or lies outside is passed over.
        deleteFileInside(state.installDir + u"\\" + splitEntry(entry, true).second, state.installDir);
    });
}

void removeInfDirectories(SetupState &state, std::string_view header) {
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        removeDirectory(state.installDir + u"\\" + toUtf16(entry));
    });
}

} // namespace installer
