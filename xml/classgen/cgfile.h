// One output file of the class generator: its text is made in memory and reaches its place only
// when the whole generation succeeded, so a failure never leaves a partial file behind, and the
// file has no name in the folder until it is placed, so a generation killed on the way leaves
// nothing either.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

namespace quillgen {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // Removes what was made for the file unless it was placed.
    ~OutputFile();

    // Composes directory/base.extension and opens a file without a name in the folder (where the
    // file system has none, checks that a file can be made there). On failure writes "Failed to
    // compose output file path" or "Failed to open output file PATH" on standard output.
    bool open(const std::string &directory, const std::string &base, const char *extension);
    // The bare name (base.extension) and the full path.
    const std::string &bareName() const { return bare_; }
    const std::string &path() const { return path_; }

    // Appends a line and its line feed.
    void line(std::string_view text) {
        text_ += text;
        text_ += '\n';
    }
    std::string &text() { return text_; }

    // Writes the text into the file made for it.
    bool commit();
    // Gives the committed file its path, replacing what was there.
    bool place();

private:
    bool writeAll(int fd);
    // Makes a named temporary file beside the path and writes the text into it.
    bool commitNamed();
    // Links the nameless file under a name; an error number, or 0.
    int link(const std::string &name);

    std::string bare_, path_, directory_;
    std::string temp_; // a named temporary file, when one was made
    int fd_ = -1;
    bool nameless_ = false; // fd_ is a file without a name
    std::string text_;
};

// Holds back the signals that end a process from outside (interrupt, terminate, hang-up ...) on
// the calling thread while it lives; those that arrive meanwhile are delivered when it ends. The
// files of one generation are placed under it, so that they come into the folder together.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

private:
    sigset_t previous_;
};

} // namespace quillgen
