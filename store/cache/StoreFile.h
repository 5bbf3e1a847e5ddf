// New files of the local store that a program holds until a record names them, and the sweep that
// removes what killed or crashed programs left behind in the store folder.
#pragma once

#include <cstddef>
#include <string>

namespace store {

// A new file in the install folder's store/, named prefix + unique part + ".tmp". It is locked from
// the moment it appears until this object goes, so that no sweep takes it for a dead program's
// leftover while it is being written or before a record names it. Destroyed without keep(), the
// file is removed again.
class NewStoreFile {
public:
    // Throws FileStreamException 3 when the store folder cannot take a new file.
    explicit NewStoreFile(const std::u16string &prefix);
    ~NewStoreFile();
    NewStoreFile(const NewStoreFile &) = delete;
    NewStoreFile &operator=(const NewStoreFile &) = delete;

    const std::u16string &path() const { return path_; }
    // The file stays when this object goes (a record names it now); only the lock goes.
    void keep() { kept_ = true; }

private:
    int lock_ = -1;
    std::u16string path_;
    bool kept_ = false;
};

// Removes from the store folder the files of programs that ended without cleaning up: temporary
// files ("t...tmp") and store files ("m...tmp") that no cache record names, as long as no running
// program holds them. Sweeps each store folder once per process; later calls return at once.
void sweepStore();
// The sweep itself, every time it is called; the number of files removed.
size_t sweepStoreNow();

} // namespace store
