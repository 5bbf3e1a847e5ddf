// Work done ahead of time, to be used later only if nothing it depended on has changed. While a
// ReadOnlyThread lives on a thread, the platform refuses that thread's registry writes, network
// calls and files opened for writing, and notes the files it reads and whether it read the clock;
// unchanged() then tells, from any thread, whether the state the work read still stands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class ReadOnlyThread {
public:
    // Begins on the calling thread, which must have none already (one that has keeps it, and this
    // scope then notes nothing but refuses all); takes the registry's change mark.
    ReadOnlyThread();
    // Ends on the thread that began it, if end() did not; what it noted stays for unchanged().
    ~ReadOnlyThread();
    // Ends the scope on the thread that began it: the thread may change things again, and what the
    // scope noted stays for unchanged().
    void end();
    ReadOnlyThread(const ReadOnlyThread &) = delete;
    ReadOnlyThread &operator=(const ReadOnlyThread &) = delete;

    // The scope of the calling thread while it lives, else none.
    static ReadOnlyThread *current();

    // A step the thread may not take, which the caller then refuses: the first reason is kept.
    // always: the same work would take that step whenever it is done (an action it is written to
    // take), not only in the state it found this time (a copy that had expired).
    void refuse(const std::string &what, bool always = false);
    // Refuses what on the calling thread when it is read-only; true when it was refused.
    static bool refuses(const std::string &what, bool always = false);
    bool refused() const { return !refusal_.empty(); }
    // Refused a step the work takes whenever it is done, or read the clock.
    bool refusedAlways() const { return always_ || readClock_; }
    const std::string &refusal() const { return refusal_; }

    // A file the thread read, by its open descriptor: the same file must still be at path, with the
    // same size and modification time, for the work to stand.
    static void noteFileRead(const std::string &path, int descriptor);
    // The work read the time of day, so it holds only for its moment.
    static void noteClockRead();
    bool readClock() const { return readClock_; }
    // A condition the work rests on beyond the registry and its files (a copy that expires, an
    // answer of the network's state), asked again by unchanged().
    static void noteCheck(std::function<bool()> stillHolds);

    // Nothing refused, no clock read, the registry unchanged since the scope began (no process has
    // committed a change), every file read still the one read and every noted check still holding.
    bool unchanged() const;

private:
    struct FileRead {
        std::string path;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    };

    std::array<std::int64_t, 3> registryMark_{};
    bool registryMarked_ = false;
    std::vector<FileRead> files_;
    std::vector<std::function<bool()>> checks_;
    bool readClock_ = false;
    bool always_ = false;
    std::string refusal_;
};

} // namespace platform
