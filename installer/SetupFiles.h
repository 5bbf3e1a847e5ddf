// The file side of setup: the readers of the setup information file's sections, directories made
// and removed, files copied and deleted, and the program's own removal command. Paths are Windows
// paths, mapped to this machine's folders on use.
#pragma once

#include "installer/SetupState.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace installer {

// The host path of a Windows path; SetupException PATH_NOT_MAPPED when it has none.
std::string hostPathOf(std::u16string_view windowsPath);

// Each reports whether it succeeded; nothing is thrown.
bool createDirectory(std::u16string_view path);
// Removes an empty directory only.
bool removeDirectory(std::u16string_view path);
bool deleteFile(std::u16string_view path);

// Deletes file only when it lies inside folder, both taken as they are on disk (links and ".."
// resolved), so a recorded path can never reach outside the folder. A folder that is itself a link
// deletes nothing; a link inside the folder is deleted itself, never what it points at.
bool deleteFileInside(std::u16string_view file, std::u16string_view folder);

// Copies source to destination: the source is opened for reading only, so a missing source fails
// before the destination is touched; a source that is the destination itself is refused
// (COPY_ONTO_ITSELF). The copy is written beside the destination and renamed over it once
// complete, keeping the source's permission bits, so the destination is either the old file or the
// whole new one. Failures are FileStreamExceptions.
void copyFile(SetupState &state, const std::u16string &source, const std::u16string &destination);

// Copies written beside their destinations (as copyFile writes them) and renamed over them together
// by commit; those not committed when the object goes are removed, leaving their destinations as
// they were. The files a commit replaces are kept aside until finish: an object that goes unfinished
// (a later step failed) puts them back and removes the files that were new.
class StagedCopies {
public:
    StagedCopies() = default;
    ~StagedCopies();
    StagedCopies(const StagedCopies &) = delete;
    StagedCopies &operator=(const StagedCopies &) = delete;

    // Copies source beside destination, with copyFile's checks and failures.
    void add(SetupState &state, const std::u16string &source, const std::u16string &destination);
    // Renames every copy over its destination, in the order they were added.
    void commit();
    // The copies stay: the files they replaced go.
    void finish();

private:
    struct Placed {
        std::string destination;
        std::string backup; // the file replaced, kept aside; empty when there was none
    };
    std::vector<std::pair<std::string, std::string>> staged_; // copy, destination (host paths)
    std::vector<Placed> placed_;
};

void readInfSection(SetupState &state, std::string_view header);
void createInfDirectories(SetupState &state, std::string_view header);
void copySectionFiles(SetupState &state, std::string_view header);
void stageSectionFiles(SetupState &state, std::string_view header, StagedCopies &copies);
void copyInfFiles(SetupState &state);
// The same, the copies left in copies until it is finished.
void copyInfFiles(SetupState &state, StagedCopies &copies);
void readNlsSection(SetupState &state, std::string_view header);
void readMesgSection(SetupState &state, std::string_view header);
void writeUninstallString(SetupState &state);
void runInfUninstall(SetupState &state);
void deleteSectionFiles(SetupState &state, std::string_view header);
void removeInfDirectories(SetupState &state, std::string_view header);

} // namespace installer
