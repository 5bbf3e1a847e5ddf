// One output file of the class generator: its text is made in memory and reaches its place only
// when the whole generation succeeded, so a failure never leaves a partial file behind.
#pragma once

#include <string>
#include <string_view>

namespace quillgen {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // Removes the temporary file unless it was placed.
    ~OutputFile();

    // Composes directory/base.extension and makes a temporary file beside it. On failure writes
    // "Failed to compose output file path" or "Failed to open output file PATH" on standard output.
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

    // Writes the text into the temporary file and closes it.
    bool commit();
    // Moves the committed temporary file to the path, replacing what was there.
    bool place();

private:
    std::string bare_, path_, temp_;
    int fd_ = -1;
    std::string text_;
};

} // namespace quillgen
